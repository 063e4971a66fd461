/*
 * Tests the crash prompt end to end against a real killed run. initTestCase starts the built
 * program and waits until its log reports the main window is ready. It then kills the program with
 * SIGKILL and keeps the session marker and log that the run left behind. init writes those two
 * files back before every case, so each case starts as the run after a crash. promptAfterKill
 * loads the window with a loopback relay in place of the feedback relay, then either dismisses the
 * prompt or sends a report, and checks what the relay received and whether the crash stays
 * pending. cleanup fails a case if the window harness collected any warnings.
 */
#include "testenv.h"

#include "app/appcontroller.h"
#include "app/sessionmarker.h"
#include "controllerfixture.h"
#include "stubhttpserver.h"
#include "windowharness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickStyle>
#include <QSettings>

#include <csignal>

using namespace qv::test;

// A run of the program killed with SIGKILL, then a new start with the window: the crash prompt
// comes up by itself, and from it the user sends a report to a loopback relay or lets it be.
class TestCrashPrompt : public QObject
{
    Q_OBJECT

    StubHttpServer relay;
    // What the killed run left behind.
    QByteArray marker;
    // Log contents after the kill; promptAfterKill checks that the sent report quotes its startup
    // line.
    QByteArray log;
    // One window per case: promptAfterKill creates it and cleanup destroys it, so no case sees
    // another's window state.
    std::unique_ptr<WindowHarness> w;

private slots:
    void initTestCase()
    {
        // QQuickStyle only takes effect if it is set before the first QML control is created, so
        // it is set here before any window loads.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(relay.start());
        resetControllerState(false);

        QVERIFY2(QFile::exists(programPath()), "build the tarrowind target first");
        QProcess run;
        startProgram(run);
        QVERIFY(run.waitForStarted(10000));
        // Polls the log for up to 60 s, so the kill only happens once the run has got past
        // startup.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFilePath()).contains("[Startup] main window ready"), 60000);
        // SIGKILL cannot be caught, so the program runs none of its shutdown code and its session
        // marker stays on disk.
        QCOMPARE(::kill(pid_t(run.processId()), SIGKILL), 0);
        QVERIFY(run.waitForFinished(20000));
        // CrashExit confirms that the process died from the signal and did not exit normally.
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        marker = readAll(sessionMarkerPath());
        log = readAll(logFilePath());
        QVERIFY(marker.startsWith("ZRW 1.3.4 (build 2026110201) started "));
    }

    // Every case starts as the run after the kill: the marker and the log as it left them.
    void init()
    {
        resetControllerState(true);
        // Writing both files back undoes whatever the previous case's window did to them, such as
        // clearing the crash after a report was sent.
        QVERIFY(writeAll(sessionMarkerPath(), marker));
        QVERIFY(writeAll(logFilePath(), log));
        // Drops requests from the previous row so that the request count below sees only this
        // row's report.
        relay.clear();
    }

    void cleanup()
    {
        // The warnings are copied before reset frees the harness; if a case failed before creating
        // a window, w is null and the list stays empty.
        const QStringList warnings = w ? w->warnings : QStringList();
        w.reset();
        // Checked after the reset, so a failing check still leaves no window behind for the next
        // case.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // relay status 0: the user picks "Not now" instead of sending.
    void promptAfterKill_data()
    {
        QTest::addColumn<int>("relayStatus");
        QTest::newRow("report sent") << 201;
        QTest::newRow("relay fails") << 500;
        QTest::newRow("not now") << 0;
    }

    void promptAfterKill()
    {
        QFETCH(int, relayStatus);
        // The "not now" row still registers the route with status 0, but the relay is never
        // contacted in that row.
        relay.setRoute("/relay", relayStatus, "{}");
        ControllerServices services = ControllerServices::headlessBuiltIn();
        // Points report sending at the stub relay, so the report goes to loopback and the test can
        // read its body.
        services.feedbackRelay = QUrl(relay.url(QStringLiteral("/relay")));
        w = std::make_unique<WindowHarness>();
        QVERIFY2(w->load(services, [](AppController &app) { app.initCrashGuard(); }), qPrintable(w->error));
        // Only the marker restored from the killed run makes a crash pending here.
        QVERIFY(w->app->hasPendingCrash());

        QQuickItem *prompt = w->item(QStringLiteral("crashReportOverlay"));
        QVERIFY(prompt);
        // Checked straight after load, before QTRY_VERIFY waits for the prompt to show.
        QVERIFY(!prompt->isVisible()); // offered a moment after the window loaded
        QTRY_VERIFY(prompt->isVisible());
        QQuickItem *form = w->item(QStringLiteral("feedbackOverlay"));
        QVERIFY(!form->isVisible());

        if (relayStatus == 0) {
            QVERIFY(w->click(QStringLiteral("crashNotNow")));
            QVERIFY(!prompt->isVisible());
            QVERIFY(!form->isVisible());
            // Dismissing the prompt clears the pending crash without sending anything.
            QVERIFY(!w->app->hasPendingCrash());
            QVERIFY(relay.requests.isEmpty());
            return;
        }

        QVERIFY(w->click(QStringLiteral("crashSend")));
        QVERIFY(!prompt->isVisible());
        QVERIFY(form->isVisible());
        QVERIFY(form->property("crashMode").toBool());
        QVERIFY(
            w->type(w->item(QStringLiteral("feedbackInput")), QStringLiteral("it stopped"), Qt::Key_Space));
        QVERIFY(w->click(QStringLiteral("feedbackSend")));
        // Waits up to 20 s for the form's phase to reach 2, which both the 201 and 500 rows
        // expect.
        QTRY_COMPARE_WITH_TIMEOUT(form->property("phase").toInt(), 2, 20000);

        QCOMPARE(relay.requests.size(), 1);
        const QJsonObject report = QJsonDocument::fromJson(relay.requests.first().body).object();
        QCOMPARE(report.value(QStringLiteral("labels")).toString(), QStringLiteral("crash"));
        const QString body = report.value(QStringLiteral("body")).toString();
        // The body is the user's text, a blank line, a --- separator, and then the log, which is
        // why the startup line from the killed run appears in it.
        QVERIFY(body.startsWith(QStringLiteral("it stopped\n\n---\n")));
        QVERIFY(body.contains(QStringLiteral("[Startup] main window ready")));

        // 201 counts as sent and 500 as failed; only a failed send leaves the crash pending.
        const bool sent = relayStatus < 400;
        QCOMPARE(w->item(QStringLiteral("feedbackResult"))->property("text").toString(),
            sent ? kFeedbackSent : kFeedbackFailed);
        QCOMPARE(w->app->hasPendingCrash(), !sent);
        QVERIFY(w->click(QStringLiteral("feedbackCancel"))); // "Close"
        QVERIFY(!form->isVisible());
        // Closing the form does not change that state, so after a failure the crash is still
        // pending.
        QCOMPARE(w->app->hasPendingCrash(), !sent);
    }
};

QV_TEST_GUI_MAIN(TestCrashPrompt)
#include "tst_crashprompt.moc"
