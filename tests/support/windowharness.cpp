/*
 * Loads the program's main QML window for tests on the same objects the program uses. `load`
 * builds the theme, the controller and the clip controller, hands them to a fresh QML engine as
 * context properties, creates Main.qml and keeps its root as the window. QML warnings collect in
 * `warnings`, and a failed load leaves its reason in `error`. `item` finds items by object name.
 * `click` and `type` first scroll the target into view inside its nearest flickable, then send
 * real mouse or key events to the window, so every call needs a successful `load` first.
 */
#include "windowharness.h"

#include "app/appcontroller.h"
#include "browser/clipboardmonitor.h"
#include "browser/registryintegration.h"
#include "media/clipcontroller.h"
#include "tasklist/tasklistmodel.h"
#include "ui/thememanager.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

namespace qv::test {

WindowHarness::WindowHarness() = default;

// Tears down in the reverse of the order `load` builds things, so the window and engine go while
// the objects their context properties point at still exist.
WindowHarness::~WindowHarness()
{
    window.reset();
    engine.reset();
    clip.reset();
    app.reset();
    theme.reset();
}

bool WindowHarness::load(
    const ControllerServices &services, const std::function<void(AppController &)> &beforeLoad)
{
    theme = std::make_unique<ThemeManager>();
    app = std::make_unique<AppController>(services);
    // Runs once the controller exists but before any QML is created, so whatever it starts is
    // already in place when Main.qml is evaluated.
    if (beforeLoad)
        beforeLoad(*app);
    clip = std::make_unique<ClipController>();
    engine = std::make_unique<QQmlEngine>();
    // Connected before the component is created, so warnings raised during creation are collected
    // too.
    QObject::connect(engine.get(), &QQmlEngine::warnings, engine.get(), [this](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            warnings << e.toString();
    });
    // The context properties must be set before `create`, because Main.qml reads these names while
    // it is being built.
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("Theme"), theme.get());
    context->setContextProperty(QStringLiteral("App"), app.get());
    context->setContextProperty(QStringLiteral("TaskModel"), app->taskModel);
    context->setContextProperty(QStringLiteral("Clipboard"), app->clipboardMonitor);
    context->setContextProperty(QStringLiteral("Registry"), app->registry);
    context->setContextProperty(QStringLiteral("Clip"), clip.get());
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    QObject *root = component.create();
    if (!root) {
        error = component.errorString();
        return false;
    }
    window.reset(qobject_cast<QQuickWindow *>(root));
    if (!window) {
        error = QStringLiteral("the main window is not a window");
        // The root is not owned by any smart pointer when the cast fails, so it is deleted here.
        delete root;
        return false;
    }
    app->setQmlEngine(engine.get());
    app->afterQmlLoaded();
    // The result is whether the window gets exposed, not just whether it was created.
    return QTest::qWaitForWindowExposed(window.get());
}

// Searches depth first and checks `from` itself before its children, so it returns the first match
// in that order; `from` must not be null.
QQuickItem *findItemNamed(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    const QList<QQuickItem *> children = from->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItemNamed(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *WindowHarness::item(const QString &name) const
{
    if (!window)
        return nullptr;
    // The QObject-child search comes first; the visual-tree walk only runs when it finds nothing.
    if (auto *found = window->findChild<QQuickItem *>(name))
        return found;
    return findItemNamed(window->contentItem(), name);
}

void WindowHarness::scrollIntoView(QQuickItem *target)
{
    // Only the nearest Flickable ancestor is scrolled; the function returns after it, and does
    // nothing when there is none.
    for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        QQuickItem *content = p->property("contentItem").value<QQuickItem *>();
        if (!content)
            return;
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal room = p->height() - target->height();
        const qreal maxY = qMax<qreal>(0, p->property("contentHeight").toReal() - p->height());
        // Centres the target in the flickable, clamped to the valid range. For example, a top of
        // 900, a height of 400, a target of 40 and a contentHeight of 1000 give 900 − 180 = 720,
        // which is clamped to 600.
        p->setProperty("contentY", qBound<qreal>(0, top - room / 2, maxY));
        return;
    }
}

bool WindowHarness::click(QQuickItem *target)
{
    if (!target || !target->isVisible())
        return false;
    scrollIntoView(target);
    // Scene coordinates are the window's coordinates, so this is where the click lands.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    // True only means the click was sent, not that the target handled it.
    return true;
}

bool WindowHarness::type(QQuickItem *target, const QString &text, Qt::Key finalKey)
{
    if (!target || !target->isVisible())
        return false;
    scrollIntoView(target);
    // Key events reach only the focus item of an active window, so activation and the focus check
    // must succeed before typing.
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window.get()))
        return false;
    target->forceActiveFocus();
    if (!target->hasActiveFocus())
        return false;
    // Ctrl+A selects any existing text, so the typed text replaces it.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text)
        QTest::keyClick(window.get(), c.toLatin1());
    QTest::keyClick(window.get(), finalKey);
    return true;
}

} // namespace qv::test
