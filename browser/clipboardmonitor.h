#pragma once

#include <QObject>

// Watches the clipboard for links the user copies. While `enabled` is false, clipboard changes
// are ignored.
// PLACEHOLDER(browser): watching the clipboard; nothing here can be called yet, so nothing is
// logged.
class ClipboardMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ClipboardMonitor(QObject *parent = nullptr);

    // Written directly by the controller: off behind the first-run pledge, else the user's
    // playlist-detection preference.
    bool enabled = true;
};
