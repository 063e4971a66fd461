/*
 * Tests crash detection and feedback reporting. A session marker written at start and removed on a
 * clean end tells the next run that the previous one ended uncleanly; CrashGuard reads that marker
 * and the tail of the log, and FeedbackSender posts reports as JSON to a local HTTP relay run by
 * StubHttpServer. A successful crash-mode post settles the pending crash. Most tests build
 * CrashTopics, which wires the guard and the sender together alone, while the last test goes
 * through AppController. The relay is started once and its routes reset before each test, and
 * afterCrash fixes the order: marker and log first, then the guard starts.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "app/crashguard.h"
#include "app/feedbacksender.h"
#include "app/preferences.h"
#include "app/sessionmarker.h"
#include "controllerfixture.h"
#include "platform/desktop.h"
#include "stubhttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>

#include <memory>

using namespace qv::test;

namespace {

// A log of `size` bytes whose lines are numbered, so the kept part can be recognised.
QByteArray numberedLog(int size)
{
    QByteArray log;
    for (int i = 0; log.size() < size; ++i)
        log += QByteArray::number(i).rightJustified(9, '0') + '\n';
    return log.left(size);
}

// The crash guard and the feedback sender built alone, as the controller builds them.
struct CrashTopics
{
    // Members are initialised in declaration order, so prefs, network and desktop exist before
    // guard and feedback, which are given them; moving those fields below guard would hand over
    // unbuilt objects.
    explicit CrashTopics(const ControllerServices &services)
        : guard(desktop, services.issuePage)
        , feedback(prefs, guard, network, services)
    {
    }

    Preferences prefs;
    QNetworkAccessManager network;
    qv::platform::RecordingDesktopServices desktop;
    CrashGuard guard;
    FeedbackSender feedback;
};

} // namespace

// The crash marker of an unclean end, the crash report page and the feedback relay (a loopback
// stand-in that can fail or never answer): the crash guard and the feedback sender built alone,
// and once through the controller that forwards them to the window.
class TestCrashFeedback : public QObject
{
    Q_OBJECT

    StubHttpServer relay;

    // The default 20000 ms matches the 20-second waits of the tests; feedbackFailure passes 300 so
    // the no-answer row fails quickly.
    ControllerServices loopbackServices(int feedbackTimeoutMs = 20000)
    {
        ControllerServices services = ControllerServices::headlessBuiltIn();
        // A loopback address on the stub relay, so posts stay local and can be inspected through
        // relay.requests.
        services.feedbackRelay = QUrl(relay.url(QStringLiteral("/relay")));
        // Crash-report tests compare only this page's path, and a single desktop call must carry
        // the whole address.
        services.issuePage
            = QUrl(QStringLiteral("https://issues.example.invalid/quorvane/tarrowind/issues/new"));
        services.feedbackTimeoutMs = feedbackTimeoutMs;
        return services;
    }

    std::unique_ptr<CrashTopics> makeTopics(int feedbackTimeoutMs = 20000)
    {
        return std::make_unique<CrashTopics>(loopbackServices(feedbackTimeoutMs));
    }

    // The previous run left the marker and `log`.
    static void leaveCrash(const QByteArray &log)
    {
        // A marker with a fixed earlier start time; once the guard starts it rewrites the marker
        // with the current time, which logTailCaptured checks.
        writeAll(sessionMarkerPath(), "ZRW 1.3.4 (build 2026110201) started 2026-01-01T00:00:00\n");
        // A null array leaves the log file absent, giving the no-log cases.
        if (!log.isNull())
            writeAll(logFilePath(), log);
    }

    // A run after such a crash, with its crash guard started.
    std::unique_ptr<CrashTopics> afterCrash(const QByteArray &log, int feedbackTimeoutMs = 20000)
    {
        // The marker must exist before the guard starts, or the guard would treat this as a first
        // start.
        leaveCrash(log);
        auto topics = makeTopics(feedbackTimeoutMs);
        topics->guard.start();
        return topics;
    }

    // Reads only the last request, so a test that posts twice sees the later report.
    QJsonObject postedReport() { return QJsonDocument::fromJson(relay.requests.last().body).object(); }

private slots:
    // Started once for the whole class; routes and recorded requests are reset per test in init.
    void initTestCase() { QVERIFY(relay.start()); }

    void init()
    {
        wipeAppData();
        QSettings().clear();
        relay.clear();
        // The default route answers 201 with an empty object, which the sender counts as sent.
        relay.setRoute("/relay", 201, "{}");
    }

    void firstStartWritesTheMarker()
    {
        auto topics = makeTopics();
        CrashGuard &guard = topics->guard;
        // With no marker present, start writes a fresh one and reports no crash; endSession then
        // removes it.
        guard.start();
        QVERIFY(!guard.hasPendingCrash());
        QVERIFY(guard.logTail().isEmpty());
        // The pattern checks the marker's shape, with the time as digits, not its value.
        QVERIFY(QRegularExpression(QStringLiteral("^ZRW 1\\.3\\.4 \\(build 2026110201\\) started "
                                                  "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\n$"))
                    .match(QString::fromUtf8(readAll(sessionMarkerPath())))
                    .hasMatch());
        guard.endSession();
        QVERIFY(!QFile::exists(sessionMarkerPath()));
    }

    void logTailCaptured_data()
    {
        QTest::addColumn<int>("logSize");
        QTest::addColumn<int>("kept");
        // -1 means no log file at all; the guard keeps at most the last 6000 bytes, so the
        // 5000-byte log is kept whole.
        QTest::newRow("no log") << -1 << 0;
        QTest::newRow("5000 bytes, whole") << 5000 << 5000;
        QTest::newRow("20000 bytes, last 6000") << 20000 << 6000;
    }

    void logTailCaptured()
    {
        QFETCH(int, logSize);
        QFETCH(int, kept);
        const QByteArray log = logSize < 0 ? QByteArray() : numberedLog(logSize);
        auto topics = afterCrash(logSize < 0 ? QByteArray() : log);
        QVERIFY(topics->guard.hasPendingCrash());
        // log.right(kept) is the whole log for 5000 bytes, the last 6000 for 20000, and empty for
        // the null log.
        QCOMPARE(topics->guard.logTail().toUtf8(), log.right(kept));
        // The marker now belongs to the new run: same prefix, new time, and the old time is gone.
        QVERIFY(readAll(sessionMarkerPath()).startsWith("ZRW 1.3.4 (build 2026110201) started 20"));
        QVERIFY(!readAll(sessionMarkerPath()).contains("2026-01-01T00:00:00"));

        // Dismissing clears the pending flag but keeps the tail, so a report can still include it.
        topics->guard.dismiss();
        QVERIFY(!topics->guard.hasPendingCrash());
        QCOMPARE(topics->guard.logTail().toUtf8(), log.right(kept)); // still there for a report
    }

    // The report page carries the title, the label and the body with the last 5000 characters of
    // the log, every character encoded so the log cannot break the address apart.
    void crashReportPage()
    {
        // 5800 bytes is under the guard's 6000-byte limit, so the guard holds the whole log while
        // the page keeps only its last 5000 characters.
        QByteArray log = numberedLog(5800);
        log.replace(0, 20, "a&b=c#d+e 100% ünï\n");
        auto topics = afterCrash(log);
        topics->guard.submitReport();
        QVERIFY(!topics->guard.hasPendingCrash());
        auto *desktop = &topics->desktop;
        QCOMPARE(desktop->calls.size(), 1);
        const QUrl page(desktop->calls.at(0).arguments.at(0));
        QCOMPARE(page.path(), QStringLiteral("/quorvane/tarrowind/issues/new"));
        const QUrlQuery query(page);
        // Exactly three query items: title, labels and body.
        QCOMPARE(query.queryItems().size(), 3);
        QCOMPARE(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded),
            QStringLiteral("Crash report — ZRW 1.3.4 (build 2026110201)"));
        QCOMPARE(query.queryItemValue(QStringLiteral("labels")), QStringLiteral("crash"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        QVERIFY(body.startsWith(
            QStringLiteral("**Tarrowind closed unexpectedly.**\n\n- Version: 1.3.4\n- Build: 2026110201\n")));
        // The expected block takes the last 5000 characters of the decoded text, counted in
        // characters rather than bytes, inside a collapsible section.
        const QString block = QStringLiteral("<details><summary>Last log</summary>\n\n```\n")
            + QString::fromUtf8(log).right(5000) + QStringLiteral("\n```\n</details>\n");
        QVERIFY(body.endsWith(block));
    }

    void crashReportWithoutLog()
    {
        // A null log means no log file, so the body must carry no log block.
        auto topics = afterCrash(QByteArray());
        topics->guard.submitReport();
        auto *desktop = &topics->desktop;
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
        // Crash feedback keeps the last 4000 characters of the log, fewer than the report page's
        // 5000.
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
        auto topics = afterCrash(log);
        QSignalSpy result(&topics->feedback, &FeedbackSender::result);
        // Leading and trailing whitespace is trimmed, as the expected body start shows.
        topics->feedback.submit(QStringLiteral("  \n It froze while merging \t"), isCrash);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { true, kFeedbackSent }));
        // Only a successful crash-mode post settles the crash; plain feedback leaves it pending.
        QCOMPARE(topics->guard.hasPendingCrash(), !isCrash);

        const StubHttpServer::Request &request = relay.requests.last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Tarrowind (ZRW)"));
        const QJsonObject report = postedReport();
        // The raw body must equal the compact serialisation, so the sender posts compact JSON;
        // QJsonObject::keys is sorted, so the next check demands exactly these three keys.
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
        // The hang route never answers, so the 300 ms timeout passed below ends the request.
        if (hang)
            relay.setHang("/relay");
        else
            relay.setRoute("/relay", 500, "oops");
        auto topics = afterCrash(numberedLog(100), 300);
        QSignalSpy result(&topics->feedback, &FeedbackSender::result);
        topics->feedback.submit(QStringLiteral("x"), true);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { false, kFeedbackFailed }));
        // A failed post leaves the crash pending, so it can still be reported later.
        QVERIFY(topics->guard.hasPendingCrash());
    }

    // The test programs never reach beyond loopback, even through a built-in service address.
    void nonLoopbackAddressIsRefused()
    {
        auto topics = makeTopics();
        // The feedback/endpoint setting overrides the relay from the services; a non-loopback host
        // is refused by the test environment, which prints the expected warning.
        QSettings().setValue(
            QStringLiteral("feedback/endpoint"), QStringLiteral("https://relay.example.invalid/v1"));
        QSignalSpy result(&topics->feedback, &FeedbackSender::result);
        // An exact message match, registered before submit so the warning is counted when it is
        // printed.
        QTest::ignoreMessage(
            QtWarningMsg, "[TestEnv] refused a request to a non-loopback host: relay.example.invalid");
        topics->feedback.submit(QStringLiteral("a"), false);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { false, kFeedbackFailed }));
    }

    void feedbackEndpointSetting()
    {
        // A 200 answer also counts as sent.
        relay.setRoute("/override", 200, "{}");
        auto topics = makeTopics();
        QSignalSpy result(&topics->feedback, &FeedbackSender::result);
        // Set after the sender is built, so the sender reads the setting at submit time.
        QSettings().setValue(QStringLiteral("feedback/endpoint"), relay.url(QStringLiteral("/override")));
        topics->feedback.submit(QStringLiteral("a"), false);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(relay.requests.last().path, QByteArray("/override"));
        // An empty endpoint falls back to the relay given by the services.
        QSettings().setValue(QStringLiteral("feedback/endpoint"), QString());
        topics->feedback.submit(QStringLiteral("b"), false);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 2, 20000);
        QCOMPARE(relay.requests.last().path, QByteArray("/relay"));
    }

    // Through the controller: its guard finds the crash, a crash-mode feedback reaches the window
    // by the controller's own result and settles the crash, the report page opens through the
    // controller's desktop layer, and the controller's end is a clean exit.
    void controllerForwardsCrashAndFeedback()
    {
        // The marker and log are written before the controller's guard starts.
        leaveCrash(numberedLog(100));
        auto app = std::make_unique<AppController>(loopbackServices());
        app->setDesktopServices(std::make_unique<qv::platform::RecordingDesktopServices>());
        // Started explicitly, after the marker is in place, so the controller finds the crash.
        app->initCrashGuard();
        QVERIFY(app->hasPendingCrash());
        QCOMPARE(app->crashLogTail().toUtf8(), numberedLog(100));

        QSignalSpy result(app.get(), &AppController::feedbackResult);
        app->submitFeedback(QStringLiteral("x"), true);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.at(0), (QVariantList { true, kFeedbackSent }));
        // The controller's post reaches the same relay and carries the crash label.
        QCOMPARE(postedReport().value(QStringLiteral("labels")).toString(), QStringLiteral("crash"));
        QVERIFY(!app->hasPendingCrash());

        app->submitCrashReport();
        // The cast is valid because a recording layer was set just above.
        auto *desktop = static_cast<qv::platform::RecordingDesktopServices *>(app->desktopServices());
        QCOMPARE(desktop->calls.size(), 1);
        QCOMPARE(QUrl(desktop->calls.at(0).arguments.at(0)).path(),
            QStringLiteral("/quorvane/tarrowind/issues/new"));

        // The controller's end is a clean exit.
        QVERIFY(QFile::exists(sessionMarkerPath()));
        // Destroying the controller ends the session and removes the marker, so the next run would
        // see no crash.
        app.reset();
        QVERIFY(!QFile::exists(sessionMarkerPath()));
    }
};

QV_TEST_GUI_MAIN(TestCrashFeedback)
#include "tst_crashfeedback.moc"
