#include "testenv.h"

#include "app/appcontroller.h"
#include "app/sessionmarker.h"
#include "platform/desktop.h"
#include "stubhttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>

#include <memory>

using namespace qv::test;

namespace {

const QString kSent = QStringLiteral("Thanks! Your report was sent. 💙");
const QString kFailed
    = QStringLiteral("Couldn't send right now — please check your connection and try again.");

QString logPath()
{
    return appDataDir() + QStringLiteral("/qml_debug.txt");
}

// A log of `size` bytes whose lines are numbered, so the kept part can be recognised.
QByteArray numberedLog(int size)
{
    QByteArray log;
    for (int i = 0; log.size() < size; ++i)
        log += QByteArray::number(i).rightJustified(9, '0') + '\n';
    return log.left(size);
}

} // namespace

// The crash marker of an unclean end, the crash report page and the feedback relay (a loopback
// stand-in that can fail or never answer).
class TestCrashFeedback : public QObject
{
    Q_OBJECT

    StubHttpServer relay;

    std::unique_ptr<AppController> makeController(int feedbackTimeoutMs = 20000)
    {
        ControllerServices services = ControllerServices::headlessBuiltIn();
        services.feedbackRelay = QUrl(relay.url(QStringLiteral("/relay")));
        services.issuePage
            = QUrl(QStringLiteral("https://issues.example.invalid/quorvane/tarrowind/issues/new"));
        services.feedbackTimeoutMs = feedbackTimeoutMs;
        auto app = std::make_unique<AppController>(services);
        app->setDesktopServices(std::make_unique<qv::platform::RecordingDesktopServices>());
        return app;
    }

    // An instance whose previous run left the marker and `log`.
    std::unique_ptr<AppController> afterCrash(const QByteArray &log, int feedbackTimeoutMs = 20000)
    {
        writeAll(sessionMarkerPath(), "ZRW 1.3.4 (build 2026110201) started 2026-01-01T00:00:00\n");
        if (!log.isNull())
            writeAll(logPath(), log);
        auto app = makeController(feedbackTimeoutMs);
        app->initCrashGuard();
        return app;
    }

    QJsonObject postedReport() { return QJsonDocument::fromJson(relay.requests.last().body).object(); }

private slots:
    void initTestCase() { QVERIFY(relay.start()); }

    void init()
    {
        wipeAppData();
        QSettings().clear();
        relay.clear();
        relay.setRoute("/relay", 201, "{}");
    }

    void firstStartWritesTheMarker()
    {
        auto app = makeController();
        app->initCrashGuard();
        QVERIFY(!app->hasPendingCrash());
        QVERIFY(app->crashLogTail().isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^ZRW 1\\.3\\.4 \\(build 2026110201\\) started "
                                                  "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\n$"))
                    .match(QString::fromUtf8(readAll(sessionMarkerPath())))
                    .hasMatch());
        // The controller's end is a clean exit.
        app.reset();
        QVERIFY(!QFile::exists(sessionMarkerPath()));
    }

    void logTailCaptured_data()
    {
        QTest::addColumn<int>("logSize");
        QTest::addColumn<int>("kept");
        QTest::newRow("no log") << -1 << 0;
        QTest::newRow("5000 bytes, whole") << 5000 << 5000;
        QTest::newRow("20000 bytes, last 6000") << 20000 << 6000;
    }

    void logTailCaptured()
    {
        QFETCH(int, logSize);
        QFETCH(int, kept);
        const QByteArray log = logSize < 0 ? QByteArray() : numberedLog(logSize);
        auto app = afterCrash(logSize < 0 ? QByteArray() : log);
        QVERIFY(app->hasPendingCrash());
        QCOMPARE(app->crashLogTail().toUtf8(), log.right(kept));
        QVERIFY(readAll(sessionMarkerPath()).startsWith("ZRW 1.3.4 (build 2026110201) started 20"));
        QVERIFY(!readAll(sessionMarkerPath()).contains("2026-01-01T00:00:00"));

        app->dismissCrashReport();
        QVERIFY(!app->hasPendingCrash());
        QCOMPARE(app->crashLogTail().toUtf8(), log.right(kept)); // still there for a report
    }

    // The report page carries the title, the label and the body with the last 5000 characters of
    // the log, every character encoded so the log cannot break the address apart.
    void crashReportPage()
    {
        QByteArray log = numberedLog(5800);
        log.replace(0, 20, "a&b=c#d+e 100% ünï\n");
        auto app = afterCrash(log);
        app->submitCrashReport();
        QVERIFY(!app->hasPendingCrash());
        auto *desktop = static_cast<qv::platform::RecordingDesktopServices *>(app->desktopServices());
        QCOMPARE(desktop->calls.size(), 1);
        const QUrl page(desktop->calls.at(0).arguments.at(0));
        QCOMPARE(page.path(), QStringLiteral("/quorvane/tarrowind/issues/new"));
        const QUrlQuery query(page);
        QCOMPARE(query.queryItems().size(), 3);
        QCOMPARE(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded),
            QStringLiteral("Crash report — ZRW 1.3.4 (build 2026110201)"));
        QCOMPARE(query.queryItemValue(QStringLiteral("labels")), QStringLiteral("crash"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        QVERIFY(body.startsWith(
            QStringLiteral("**Tarrowind closed unexpectedly.**\n\n- Version: 1.3.4\n- Build: 2026110201\n")));
        const QString block = QStringLiteral("<details><summary>Last log</summary>\n\n```\n")
            + QString::fromUtf8(log).right(5000) + QStringLiteral("\n```\n</details>\n");
        QVERIFY(body.endsWith(block));
    }

    void crashReportWithoutLog()
    {
        auto app = afterCrash(QByteArray());
        app->submitCrashReport();
        auto *desktop = static_cast<qv::platform::RecordingDesktopServices *>(app->desktopServices());
        const QUrlQuery query((QUrl(desktop->calls.at(0).arguments.at(0))));
        QVERIFY(!query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                     .contains(QStringLiteral("Last log")));
    }

    // What the relay receives, and what the pending crash becomes.
    void feedbackPosted_data()
    {
        QTest::addColumn<bool>("isCrash");
        QTest::addColumn<int>("logSize");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<int>("logChars"); // 0: no log block
        QTest::newRow("plain feedback while a crash is pending")
            << false << 4500 << QStringLiteral("feedback") << 0;
        QTest::newRow("crash report, 4500-character log") << true << 4500 << QStringLiteral("crash") << 4000;
        QTest::newRow("crash report without a log") << true << -1 << QStringLiteral("crash") << 0;
    }

    void feedbackPosted()
    {
        QFETCH(bool, isCrash);
        QFETCH(int, logSize);
        QFETCH(QString, labels);
        QFETCH(int, logChars);
        const QByteArray log = logSize < 0 ? QByteArray() : numberedLog(logSize);
        auto app = afterCrash(log);
        QSignalSpy result(app.get(), &AppController::feedbackResult);
        app->submitFeedback(QStringLiteral("  \n It froze while merging \t"), isCrash);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { true, kSent }));
        QCOMPARE(app->hasPendingCrash(), !isCrash);

        const StubHttpServer::Request &request = relay.requests.last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Tarrowind (ZRW)"));
        const QJsonObject report = postedReport();
        QCOMPARE(request.body, QJsonDocument(report).toJson(QJsonDocument::Compact));
        QCOMPARE(report.keys(),
            (QStringList { QStringLiteral("body"), QStringLiteral("labels"), QStringLiteral("title") }));
        QCOMPARE(report.value(QStringLiteral("labels")).toString(), labels);
        QCOMPARE(report.value(QStringLiteral("title")).toString(),
            isCrash ? QStringLiteral("Crash report — ZRW 1.3.4 (build 2026110201)")
                    : QStringLiteral("Feedback — ZRW 1.3.4 (build 2026110201)"));
        const QString body = report.value(QStringLiteral("body")).toString();
        QVERIFY(body.startsWith(
            QStringLiteral("It froze while merging\n\n---\n- Version: 1.3.4\n- Build: 2026110201\n- OS: ")));
        QCOMPARE(body.contains(QStringLiteral("Last log")), logChars > 0);
        if (logChars > 0)
            QVERIFY(body.endsWith(QStringLiteral("```\n") + QString::fromUtf8(log).right(logChars)
                + QStringLiteral("\n```\n</details>\n")));
    }

    // A refusing relay and one that never answers both end in the failure message; the crash
    // stays pending.
    void feedbackFailure_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("no answer") << true;
    }

    void feedbackFailure()
    {
        QFETCH(bool, hang);
        if (hang)
            relay.setHang("/relay");
        else
            relay.setRoute("/relay", 500, "oops");
        auto app = afterCrash(numberedLog(100), 300);
        QSignalSpy result(app.get(), &AppController::feedbackResult);
        app->submitFeedback(QStringLiteral("x"), true);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { false, kFailed }));
        QVERIFY(app->hasPendingCrash());
    }

    // The test programs never reach beyond loopback, even through a built-in service address.
    void nonLoopbackAddressIsRefused()
    {
        auto app = makeController();
        QSettings().setValue(
            QStringLiteral("feedback/endpoint"), QStringLiteral("https://relay.example.invalid/v1"));
        QSignalSpy result(app.get(), &AppController::feedbackResult);
        QTest::ignoreMessage(
            QtWarningMsg, "[TestEnv] refused a request to a non-loopback host: relay.example.invalid");
        app->submitFeedback(QStringLiteral("a"), false);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { false, kFailed }));
    }

    void feedbackEndpointSetting()
    {
        relay.setRoute("/override", 200, "{}");
        auto app = makeController();
        QSignalSpy result(app.get(), &AppController::feedbackResult);
        QSettings().setValue(QStringLiteral("feedback/endpoint"), relay.url(QStringLiteral("/override")));
        app->submitFeedback(QStringLiteral("a"), false);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(relay.requests.last().path, QByteArray("/override"));
        QSettings().setValue(QStringLiteral("feedback/endpoint"), QString());
        app->submitFeedback(QStringLiteral("b"), false);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 2, 20000);
        QCOMPARE(relay.requests.last().path, QByteArray("/relay"));
    }
};

QV_TEST_GUI_MAIN(TestCrashFeedback)
#include "tst_crashfeedback.moc"
