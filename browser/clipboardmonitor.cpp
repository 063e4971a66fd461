/*
 * Constructs the clipboard monitor as a plain QObject under the given parent.
 */
#include "clipboardmonitor.h"

ClipboardMonitor::ClipboardMonitor(QObject *parent)
    : QObject(parent)
{
}
