#pragma once

#include "app/controllerservices.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <functional>

#include <memory>

class AppController;
class ClipController;
class QQmlEngine;
class ThemeManager;

namespace qv::test {

// The item named `name` at or below `from` in the item tree (items a repeater makes are children
// of their visual parent only, so a search of QObject children misses them); null when none.
QQuickItem *findItemNamed(QQuickItem *from, const QString &name);

// The main window as the program loads it: the real theme, the real controller (built on the
// services a test gives, over whatever state the test left in its private home) and the real
// QML engine, with every QML warning noted. Tests reach items by object name and press them the
// way a user does.
class WindowHarness
{
public:
    WindowHarness();
    ~WindowHarness();

    // Builds the controller and loads the window; false (with the reason in `error`) when it fails.
    // `beforeLoad` runs on the controller before the window exists (a test starts its crash guard).
    bool load(const ControllerServices &services = ControllerServices::headlessBuiltIn(),
        const std::function<void(AppController &)> &beforeLoad = {});

    QQuickItem *item(const QString &name) const;
    // Scrolls the flickable named `flickName` (when there is one above `target`) so that `target`
    // is in view, then clicks its centre with the mouse.
    bool click(QQuickItem *target);
    bool click(const QString &name) { return click(item(name)); }
    // Gives `target` the keyboard focus and types `text` into it, then presses `finalKey`.
    bool type(QQuickItem *target, const QString &text, Qt::Key finalKey = Qt::Key_Return);

    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<AppController> app;
    std::unique_ptr<ClipController> clip;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QStringList warnings;
    QString error;

private:
    void scrollIntoView(QQuickItem *target);
};

} // namespace qv::test
