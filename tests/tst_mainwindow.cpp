#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/clipboardmonitor.h"
#include "browser/registryintegration.h"
#include "media/clipcontroller.h"
#include "tasklist/tasklistmodel.h"
#include "ui/thememanager.h"
#include "windowharness.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

using qv::test::WindowHarness;

// Loads the real main window with the real QML engine, as the program does: a missing QML
// runtime module or a broken binding shows here, not first on a user's machine.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowHarness> harness;
    AppController *app = nullptr;
    QQuickWindow *window = nullptr;
    QQmlEngine *engine = nullptr;

    void load()
    {
        harness = std::make_unique<WindowHarness>();
        QVERIFY2(harness->load(), qPrintable(harness->error));
        app = harness->app.get();
        window = harness->window.get();
        engine = harness->engine.get();
    }

    QQuickItem *item(const char *name) const { return window->findChild<QQuickItem *>(QLatin1String(name)); }

private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    void init() { QSettings().clear(); }

    void cleanup()
    {
        const QStringList warnings = harness ? harness->warnings : QStringList();
        harness.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // A first start shows the window with the pledge above everything; Escape does not get
    // past it, Return on its button accepts and stores it.
    void pledgeOnFirstStart()
    {
        load();
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *overlay = item("pledgeOverlay");
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());

        window->requestActivate();
        QTRY_VERIFY(item("pledgeButton")->hasActiveFocus());
        // A page taking the focus beneath the pledge (its list, as it appears) hands it back.
        item("pageStack")->forceActiveFocus();
        QTRY_VERIFY(item("pledgeButton")->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!app->pledgeAccepted());
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(app->pledgeAccepted());
        QVERIFY(!overlay->isVisible());
        QVERIFY(QSettings().value(QStringLiteral("app/pledgeAccepted")).toBool());
    }

    // Accepted in an earlier run: no pledge screen.
    void pledgeAcceptedBefore()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        load();
        QVERIFY(!item("pledgeOverlay")->isVisible());
        QCOMPARE(item("versionText")->property("text").toString(), QStringLiteral("V 1.3.4"));
        QCOMPARE(item("statusText")->property("text").toString(), QStringLiteral("System Ready"));
    }

    // A request from the tray or a second start brings a hidden window back.
    void showRequestBringsTheWindowBack()
    {
        load();
        window->hide();
        QVERIFY(!window->isVisible());
        emit app->showRequested();
        QVERIFY(window->isVisible());
        window->showMinimized();
        emit app->showRequested();
        QCOMPARE(window->visibility(), QWindow::Windowed);
    }

    // At its normal size the window is locked to 1200 x 720 with the smallest text scale.
    // Maximising fills the available area of the screen the window is on and scales up;
    // restoring goes back to the saved place and the lock.
    void maximizeUsesTheScreensAvailableArea()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        load();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(1200, 720));
        QCOMPARE(window->minimumSize(), QSize(1200, 720));
        QCOMPARE(window->maximumSize(), QSize(1200, 720));
        QCOMPARE(window->property("scaleFactor").toReal(), 1.15);

        window->setPosition(140, 90);
        const QRect before = window->geometry();
        QMetaObject::invokeMethod(window, "toggleMaximize");
        QVERIFY(window->property("isMaximized").toBool());
        const QRect available = window->screen()->availableGeometry();
        QTRY_COMPARE(window->geometry(), available);
        const qreal expected
            = qMax(1.15, qMin(available.width() / (1200 * 0.95), available.height() / (720 * 0.95)));
        QCOMPARE(window->property("scaleFactor").toReal(), expected);

        // Dragging the title bar of the maximised window first restores it; a click alone does not.
        const QPoint titleSpace(window->width() / 2, 25);
        QTest::mouseClick(window, Qt::LeftButton, {}, titleSpace);
        QVERIFY(window->property("isMaximized").toBool());
        QTest::mousePress(window, Qt::LeftButton, {}, titleSpace);
        QTest::mouseMove(window, titleSpace + QPoint(30, 10));
        QTest::mouseRelease(window, Qt::LeftButton, {}, titleSpace + QPoint(30, 10));
        QVERIFY(!window->property("isMaximized").toBool());
        QTRY_COMPARE(window->geometry(), before);
        QCOMPARE(window->maximumSize(), QSize(1200, 720));

        // A double click on the title bar maximises.
        QTest::mouseDClick(window, Qt::LeftButton, {}, titleSpace);
        QVERIFY(window->property("isMaximized").toBool());
        QTRY_COMPARE(window->geometry(), available);
    }

    // The toolbar switches the page stack; the buttons of pages this build lacks are hidden.
    void toolbarSwitchesPages()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        load();
        QQuickItem *stack = item("pageStack");
        QVERIFY(stack);
        QCOMPARE(stack->property("currentIndex").toInt(), 0);
        QVERIFY(item("navHome")->isVisible());
        QVERIFY(item("navSettings")->isVisible());
        for (const char *hidden : { "navQueue", "navTorrent", "navClip" })
            QVERIFY2(!item(hidden)->isVisible(), hidden);

        window->setProperty("currentPage", 2);
        QCOMPARE(stack->property("currentIndex").toInt(), 2);
        QVERIFY(!item("navHome")->property("selected").toBool());
        QMetaObject::invokeMethod(item("navHome"), "clicked");
        QCOMPARE(window->property("currentPage").toInt(), 0);
        QCOMPARE(stack->property("currentIndex").toInt(), 0);
        QVERIFY(item("navHome")->property("selected").toBool());
    }

    // After an update the buttons of the features that came with it carry a NEW badge until the
    // feature is opened.
    void newBadgesUntilOpened()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        QSettings().setValue(QStringLiteral("meta/lastRunBuild"), 2026010100);
        load();
        app->initWhatsNew();
        for (const char *name : { "navQueue", "navTorrent", "navClip" })
            QVERIFY2(item(name)->property("showBadge").toBool(), name);
        QVERIFY(!item("navHome")->property("showBadge").toBool());
        QMetaObject::invokeMethod(item("navQueue"), "clicked");
        QCOMPARE(window->property("currentPage").toInt(), 2);
        QVERIFY(!item("navQueue")->property("showBadge").toBool());
        QVERIFY(QSettings().value(QStringLiteral("whatsnew/seen/stop-schedule")).toBool());
        QVERIFY(item("navTorrent")->property("showBadge").toBool());
        QMetaObject::invokeMethod(item("navTorrent"), "clicked");
        QVERIFY(!item("navTorrent")->property("showBadge").toBool());
        QCOMPARE(app->newFeatures(), QStringList { QStringLiteral("clip") });
    }

    // The bulk actions go through the category dialog; confirming with nothing ticked stops
    // every category.
    void stopAllAsksForCategories()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        load();
        QQuickItem *dialog = item("categoryDialog");
        QVERIFY(!dialog->isVisible());
        QMetaObject::invokeMethod(item("stopAllButton"), "clicked");
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->property("mode").toString(), QStringLiteral("stop"));
        QMetaObject::invokeMethod(item("categoryNext"), "clicked");
        QCOMPARE(dialog->property("currentStep").toInt(), 2);
        QMetaObject::invokeMethod(item("categoryConfirm"), "clicked");
        QTRY_VERIFY(!dialog->isVisible());
    }

    // The first poll names the window from the list. Active torrents add a second tray icon
    // only where there is a tray.
    void pollTitlesTheWindowAndShowsTheTorrentTray()
    {
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
        load();
        QTRY_COMPARE(window->title(), app->taskModel->getDynamicTitle(false));
        QObject *tray = window->findChild<QObject *>(QStringLiteral("torrentTray"));
        QVERIFY(tray);
        QVERIFY(!tray->property("active").toBool());
        window->setProperty("torrentActiveCount", 1);
        QCOMPARE(tray->property("active").toBool(), app->trayAvailable());
        window->setProperty("torrentActiveCount", 0);
        QVERIFY(!tray->property("active").toBool());
    }

    void closingWithoutTrayQuits_data()
    {
        QTest::addColumn<bool>("closeToTray");
        QTest::newRow("close to tray on") << true;
        QTest::newRow("close to tray off") << false;
    }

    // With no tray to come back from, closing the window quits the program even when
    // close-to-tray is on.
    void closingWithoutTrayQuits()
    {
        QFETCH(bool, closeToTray);
        load();
        QVERIFY(!app->trayAvailable());
        app->setCloseToTray(closeToTray);
        QSignalSpy quits(engine, &QQmlEngine::quit);
        window->close();
        QTRY_COMPARE(quits.size(), 1);
    }
};

QV_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
