#include "testenv.h"

#include "app/trayicon.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

class TestTrayIcon : public QObject
{
    Q_OBJECT
private slots:
    // A click, a double click and a click on a balloon bring the window; the other ways of
    // activating the icon (the right button opens the menu) do not.
    void activation_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("shows");
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << 1;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 1;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << 0;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
    }

    void activation()
    {
        QFETCH(int, reason);
        QFETCH(int, shows);
        TrayIcon icon(true, nullptr);
        QVERIFY(icon.systemTrayIcon());
        QSignalSpy show(&icon, &TrayIcon::requestShow);
        QSignalSpy quit(&icon, &TrayIcon::requestQuit);
        emit icon.systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(show.size(), shows);
        QCOMPARE(quit.size(), 0);
    }

    void menuAndBalloon()
    {
        TrayIcon icon(true, nullptr);
        QSystemTrayIcon *tray = icon.systemTrayIcon();
        QCOMPARE(tray->toolTip(), QStringLiteral("Tarrowind"));
        QVERIFY(!tray->icon().isNull());
        QCOMPARE(tray->contextMenu(), icon.contextMenu());
        QStringList texts;
        QList<QAction *> actions = icon.contextMenu()->actions();
        for (QAction *action : actions)
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(
            texts, (QStringList { QStringLiteral("Show"), QStringLiteral("-"), QStringLiteral("Quit") }));

        QSignalSpy show(&icon, &TrayIcon::requestShow);
        QSignalSpy quit(&icon, &TrayIcon::requestQuit);
        actions.first()->trigger();
        QCOMPARE(show.size(), 1);
        actions.last()->trigger();
        QCOMPARE(quit.size(), 1);
        emit tray->messageClicked();
        QCOMPARE(show.size(), 2);

        icon.setToolTip(QStringLiteral("file.zip - 40%"));
        QCOMPARE(tray->toolTip(), QStringLiteral("file.zip - 40%"));
    }

    // Without a tray the object has neither icon nor menu and ignores every request.
    void withoutTray()
    {
        TrayIcon icon(false, nullptr);
        QVERIFY(!icon.systemTrayIcon());
        QVERIFY(!icon.contextMenu());
        icon.showMessage(QStringLiteral("Done"), QStringLiteral("file.zip"));
        icon.setToolTip(QStringLiteral("x"));
        // Under the offscreen platform the desktop has no tray either.
        TrayIcon asked(nullptr);
        QVERIFY(!asked.systemTrayIcon());
    }
};

QV_TEST_GUI_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
