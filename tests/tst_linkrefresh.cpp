// The refresh wait and fresh links on their own: LinkRefresh on a real store, an engine of its
// own and a desktop layer that records the pages it is asked to open.

#include "controllerfixture.h"
#include "testenv.h"

#include "app/linkrefresh.h"
#include "engine/downloadengine.h"
#include "enginetestaccess.h"
#include "httptestcase.h"
#include "platform/desktop.h"
#include "storefixture.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QSignalSpy>

#include <memory>

using namespace qv::test;
using qv::platform::RecordingDesktopServices;

namespace {

// Declared in this order so the engine goes before the store it reads.
struct Parts
{
    std::unique_ptr<Database> store = freshStore();
    DownloadEngine engine;
    RecordingDesktopServices desktop;
    LinkRefresh refresh { *store, engine, [this](const QUrl &page) { return desktop.openUrl(page); } };

    Parts() { engine.setDatabase(store.get()); }

    DownloadTask *liveTask(qint64 id, int status)
    {
        DownloadTask *task = makeTestTask(id, status);
        EngineTestAccess::register_(engine, task);
        return task;
    }
};

} // namespace

class TestLinkRefresh : public HttpTestCase
{
    Q_OBJECT

private slots:
    void refreshWait_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::newRow("referer") << "{\"Referer\":\"https://127.0.0.1:9/page\"}"
                                 << "http://127.0.0.1:9/f.bin"
                                 << "https://127.0.0.1:9/page";
        QTest::newRow("page url first")
            << "{\"referer\":\"http://127.0.0.1:9/r\",\"__qv_page_url\":\"http://127.0.0.1:9/p\"}"
            << "http://127.0.0.1:9/f.bin"
            << "http://127.0.0.1:9/p";
        QTest::newRow("own link") << QString() << "http://127.0.0.1:9/f.bin"
                                  << "http://127.0.0.1:9/f.bin";
        QTest::newRow("unsafe scheme") << "{\"__qv_page_url\":\"file:///etc/passwd\"}"
                                       << "http://127.0.0.1:9/f.bin" << QString();
    }

    void refreshWait()
    {
        QFETCH(QString, headers);
        QFETCH(QString, url);
        QFETCH(QString, opened);
        Parts p;
        DownloadTask *task = p.liveTask(12, DownloadTask::Failed);
        task->headersJson = headers;
        task->url = url;
        QSignalSpy waiting(&p.refresh, &LinkRefresh::waitingTaskIdChanged);
        if (opened.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "[AppController] Blocked openUrl with unsafe scheme: file");
        p.refresh.startWaiting(12);
        QCOMPARE(p.refresh.waitingTaskId(), 12);
        QCOMPARE(waiting.size(), 1);
        if (opened.isEmpty()) {
            QVERIFY(p.desktop.calls.isEmpty());
        } else {
            QCOMPARE(p.desktop.calls.size(), 1);
            QCOMPARE(p.desktop.calls.first().arguments.first(), opened);
        }
        p.refresh.cancelWaiting();
        QCOMPARE(p.refresh.waitingTaskId(), 0);
        QCOMPARE(waiting.size(), 2);
        p.refresh.cancelWaiting();
        QCOMPARE(waiting.size(), 2);
    }

    // A task only the store holds is read for its page and paused nowhere: waiting does not take
    // it into the engine. An id nothing knows starts no wait.
    void waitForStoredOrUnknownTask()
    {
        Parts p;
        std::unique_ptr<DownloadTask> row(makeTestTask(20, DownloadTask::Failed));
        row->headersJson = QStringLiteral("{\"Referer\":\"http://127.0.0.1:9/from\"}");
        p.store->saveTask(row.get());
        QSignalSpy waiting(&p.refresh, &LinkRefresh::waitingTaskIdChanged);

        p.refresh.startWaiting(21);
        QCOMPARE(waiting.size(), 0);
        QVERIFY(p.desktop.calls.isEmpty());

        p.refresh.startWaiting(20);
        QCOMPARE(p.refresh.waitingTaskId(), 20);
        QVERIFY(!p.engine.task(20));
        QCOMPARE(p.desktop.calls.size(), 1);
        QCOMPARE(p.desktop.calls.first().arguments.first(), QStringLiteral("http://127.0.0.1:9/from"));
    }

    // A pasted link keeps the wait, and the task's cookie and headers when it is of the same
    // site; a link elsewhere gets none of the old site's session.
    void pastedLinkKeepsTheSiteSession()
    {
        Parts p;
        p.liveTask(1, DownloadTask::Paused);
        p.refresh.startWaiting(1);
        DownloadTask *t1 = p.engine.task(1);
        t1->url = t1->originalUrl = server.url(QStringLiteral("/expired.bin"));
        t1->cookies = QStringLiteral("c=1");
        t1->headersJson = QStringLiteral(
            "{\"Authorization\":\"Bearer x\",\"User-Agent\":\"UA\",\"__qv_page_url\":\"http://p/\"}");
        p.refresh.refreshTaskUrl(1, QString());
        QCOMPARE(t1->url, server.url(QStringLiteral("/expired.bin")));
        const QString fresh = server.url(QStringLiteral("/fresh.bin?size=1000"));
        p.refresh.refreshTaskUrl(1, fresh);
        QCOMPARE(t1->url, fresh);
        QCOMPARE(t1->cookies, QStringLiteral("c=1"));
        QVERIFY(t1->headersJson.contains(QStringLiteral("Bearer x")));
        QCOMPARE(p.refresh.waitingTaskId(), 1);
        const QString elsewhere
            = server.url(QStringLiteral("/fresh.bin?size=1000"), QStringLiteral("127.0.0.2"));
        p.refresh.refreshTaskUrl(1, elsewhere);
        QCOMPARE(t1->url, elsewhere);
        QCOMPARE(t1->cookies, QString());
        QCOMPARE(t1->headersJson, QStringLiteral("{\"User-Agent\":\"UA\",\"__qv_page_url\":\"http://p/\"}"));
    }

    // The hand-over takes a stored task into the engine, stores it with the new link and tells
    // the user; a task that no longer exists gets nothing and no notice claims otherwise.
    void handOver()
    {
        Parts p;
        std::unique_ptr<DownloadTask> row(makeTestTask(30, DownloadTask::Failed));
        row->cookies = QStringLiteral("old=1");
        row->errorText = QStringLiteral("link expired");
        p.store->saveTask(row.get());
        QSignalSpy notices(&p.refresh, &LinkRefresh::notificationRequested);
        QSignalSpy changed(&p.refresh, &LinkRefresh::tasksChanged);

        const QString fresh = QStringLiteral("http://127.0.0.1:9/t30.bin?token=2");
        p.refresh.handOver(30, fresh, QString(), QString());
        const DownloadTask *live = p.engine.task(30);
        QVERIFY(live);
        QCOMPARE(live->url, fresh);
        QCOMPARE(live->originalUrl, fresh);
        QCOMPARE(live->cookies, QStringLiteral("old=1"));
        QVERIFY(live->errorText.isEmpty());
        const std::unique_ptr<DownloadTask> saved(p.store->loadTask(30));
        QCOMPARE(saved->url, fresh);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Download URL Refreshed"));

        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("refresh: task 31 no longer exists; the new link was dropped")));
        p.refresh.handOver(31, fresh, QStringLiteral("c=2"), QString());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!p.engine.task(31));
        QVERIFY(!std::unique_ptr<DownloadTask>(p.store->loadTask(31)));
    }
};

QV_TEST_MAIN(TestLinkRefresh)
#include "tst_linkrefresh.moc"
