/*
 * A QObject with only a parent-taking constructor and no state.
 */
#include "clipcontroller.h"

ClipController::ClipController(QObject *parent)
    : QObject(parent)
{
}
