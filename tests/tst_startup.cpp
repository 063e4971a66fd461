#include "testenv.h"

#include "app/startup.h"

#include <QFileOpenEvent>
#include <QSettings>
#include <QUrl>

namespace {

// Stands in for the controller: records what the forwarder hands to its argument handler.
class ArgumentSink : public QObject
{
    Q_OBJECT
public:
    QList<QStringList> received;

public slots:
    void onArgumentsReceived(const QStringList &args) { received.append(args); }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QSettings().clear();
        QSettings legacy(QStringLiteral("Quorvane"), QStringLiteral("Razidave Dovezir"));
        legacy.clear();
    }

    // The switches are exact and case-sensitive; everything else is passed on, in order.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("postInstall");
        QTest::addColumn<QStringList>("forwarded");

        QTest::newRow("none") << QStringList() << false << false << QStringList();
        QTest::newRow("tray") << QStringList { QStringLiteral("--tray") } << true << false << QStringList();
        QTest::newRow("silent and minimized")
            << QStringList { QStringLiteral("--silent"), QStringLiteral("--minimized") } << true << false
            << QStringList();
        QTest::newRow("capitals are no switch") << QStringList { QStringLiteral("--TRAY") } << false << false
                                                << QStringList { QStringLiteral("--TRAY") };
        QTest::newRow("post-install alone")
            << QStringList { QStringLiteral("--post-install") } << false << true << QStringList();
        QTest::newRow("mixed, order kept")
            << QStringList { QStringLiteral("magnet:?xt=urn:btih:abc"), QStringLiteral("--tray"),
                   QStringLiteral("/home/me/a.torrent"), QStringLiteral("--post-install"),
                   QStringLiteral("--other") }
            << true << true
            << QStringList { QStringLiteral("magnet:?xt=urn:btih:abc"), QStringLiteral("/home/me/a.torrent"),
                   QStringLiteral("--other") };
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hidden);
        QFETCH(bool, postInstall);
        QFETCH(QStringList, forwarded);
        const StartRequest request = parseStartArguments(arguments);
        QCOMPARE(request.startHidden, hidden);
        QCOMPARE(request.postInstall, postInstall);
        QCOMPARE(request.forwarded, forwarded);
    }

    // A test that starts the program asks for a headless run through the environment, read once
    // at start-up: the built-in services then run headless and without the local server.
    void servicesForThisRun_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::newRow("as a user starts it") << false;
        QTest::newRow("started by a test") << true;
    }
    void servicesForThisRun()
    {
        QFETCH(bool, headless);
        if (headless)
            qputenv("QV_HEADLESS_TEST", "1");
        else
            qunsetenv("QV_HEADLESS_TEST");
        const ControllerServices services = ::servicesForThisRun();
        qunsetenv("QV_HEADLESS_TEST");
        QCOMPARE(services.headless, headless);
        QVERIFY(services.listenPort == (headless ? std::nullopt : std::optional<quint16>(17832)));
        QCOMPARE(services.updateManifest, ControllerServices::builtIn().updateManifest);
    }

    // Keys of the former name are copied while the current settings lack them, at every start;
    // a key present in both keeps its current value.
    void legacySettingsMigration()
    {
        {
            QSettings legacy(QStringLiteral("Quorvane"), QStringLiteral("Razidave Dovezir"));
            legacy.setValue(QStringLiteral("app/language"), QStringLiteral("ar"));
            legacy.setValue(QStringLiteral("engine/segmentCount"), 4);
            legacy.setValue(QStringLiteral("paths/defaultSaveDir"), QStringLiteral("/old"));
        }
        QSettings().setValue(QStringLiteral("paths/defaultSaveDir"), QStringLiteral("/new"));

        migrateLegacySettings();
        QSettings current;
        QCOMPARE(current.value(QStringLiteral("app/language")).toString(), QStringLiteral("ar"));
        QCOMPARE(current.value(QStringLiteral("engine/segmentCount")).toInt(), 4);
        QCOMPARE(current.value(QStringLiteral("paths/defaultSaveDir")).toString(), QStringLiteral("/new"));

        // Again at the next start: a key the user removed since comes back from the old scope.
        current.remove(QStringLiteral("engine/segmentCount"));
        current.sync();
        migrateLegacySettings();
        QCOMPARE(QSettings().value(QStringLiteral("engine/segmentCount")).toInt(), 4);

        // Not once the installation has its own identity.
        QSettings().setValue(QStringLiteral("telemetry/uuid"), QStringLiteral("id-1"));
        QSettings().remove(QStringLiteral("app/language"));
        migrateLegacySettings();
        QVERIFY(!QSettings().contains(QStringLiteral("app/language")));
    }

    void postInstall()
    {
        runPostInstallTasks();
        QVERIFY(QSettings().value(QStringLiteral("onboarding/tutorialShown")).toBool());
    }

    // Open requests wait for the window in arrival order and then go together; later ones go
    // at once. Every file-open event is consumed, also an empty one.
    void fileOpenRequests()
    {
        FileOpenForwarder forwarder;
        qApp->installEventFilter(&forwarder);
        QFileOpenEvent file(QStringLiteral("/home/me/a.torrent"));
        QFileOpenEvent link(QUrl(QStringLiteral("quorvane://add?url=x")));
        QFileOpenEvent empty(QString {});
        QVERIFY(QCoreApplication::sendEvent(qApp, &file));
        QVERIFY(QCoreApplication::sendEvent(qApp, &link));
        QVERIFY(QCoreApplication::sendEvent(qApp, &empty));

        ArgumentSink sink;
        forwarder.setTarget(&sink);
        QVERIFY(sink.received.isEmpty()); // delivered from the event loop
        QTRY_COMPARE(sink.received.size(), 1);
        QCOMPARE(sink.received.at(0),
            (QStringList { QStringLiteral("/home/me/a.torrent"), QStringLiteral("quorvane://add?url=x") }));

        QFileOpenEvent later(QStringLiteral("/home/me/b.torrent"));
        QVERIFY(QCoreApplication::sendEvent(qApp, &later));
        QTRY_COMPARE(sink.received.size(), 2);
        QCOMPARE(sink.received.at(1), QStringList { QStringLiteral("/home/me/b.torrent") });
        qApp->removeEventFilter(&forwarder);
    }
};

QV_TEST_GUI_MAIN(TestStartup)
#include "tst_startup.moc"
