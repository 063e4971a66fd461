// Queue and schedule rows, and the light list queries over task rows, on real store files.

#include "testenv.h"

#include "storefixture.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <limits>

using namespace qv::test;

namespace {

// Defaults: direct queue 0, path /d, not a torrent, order 0, no completion time. totalBytes
// 1000+id differs from downloaded 7, so a test can see which of the two a query reports.
void store(Database &db, qint64 id, int status, qint64 queueId = 0,
    const QString &savePath = QStringLiteral("/d"), bool torrent = false, int queueOrder = 0,
    const QDateTime &completed = QDateTime())
{
    DownloadTask t;
    t.id = id;
    t.url = QStringLiteral("http://127.0.0.1:9/%1").arg(id);
    t.fileName = QStringLiteral("f%1.bin").arg(id);
    t.savePath = savePath;
    t.status = status;
    t.queueId = queueId;
    t.isTorrent = torrent;
    t.queueOrder = queueOrder;
    t.completedAt = completed;
    t.totalBytes = 1000 + id;
    t.downloaded = 7;
    db.saveTask(&t);
}

// Takes the id from each row map, keeping the rows' order.
QList<qint64> idsOf(const QVariantList &rows)
{
    QList<qint64> ids;
    for (const QVariant &row : rows)
        ids << row.toMap().value(QStringLiteral("id")).toLongLong();
    return ids;
}

} // namespace

class TestDatabaseLists : public QObject
{
    Q_OBJECT

private slots:
    void queueRows()
    {
        auto db = freshStore();
        const QVariantList fresh = db->getQueues();
        // A fresh store lists queues 1 and 2, and only queue 2 is a sync queue.
        QCOMPARE(idsOf(fresh), (QList<qint64> { 1, 2 }));
        QCOMPARE(fresh.at(0).toMap().value(QStringLiteral("isSync")).toBool(), false);
        QCOMPARE(fresh.at(1).toMap().value(QStringLiteral("isSync")).toBool(), true);

        QVERIFY(db->createQueue(QStringLiteral("Night")));
        QVERIFY(!db->createQueue(QStringLiteral("Night"))); // UNIQUE
        // The name is NOT NULL: a null QString binds as NULL and is refused, while an empty string
        // is a value and is accepted once.
        QVERIFY(!db->createQueue(QString())); // NOT NULL
        QVERIFY(db->createQueue(QStringLiteral("")));
        QVERIFY(!db->createQueue(QStringLiteral("")));

        // The first created queue gets id 3 and the defaults checked below.
        const QVariantMap night = db->getQueueSettings(3);
        QCOMPARE(night.value(QStringLiteral("name")).toString(), QStringLiteral("Night"));
        QCOMPARE(night.value(QStringLiteral("startTime")).toString(), QStringLiteral("08:30 AM"));
        QCOMPARE(night.value(QStringLiteral("stopTime")).toString(), QStringLiteral("11:00 AM"));
        QCOMPARE(
            night.value(QStringLiteral("days")).toString(), QStringLiteral("Sun,Mon,Tue,Wed,Thu,Fri,Sat"));
        QCOMPARE(night.value(QStringLiteral("retries")).toInt(), 5);
        QCOMPARE(night.value(QStringLiteral("postAction")).toInt(), 0);
        for (const char *flag : { "isSync", "startEnabled", "stopEnabled", "closeApp" })
            QCOMPARE(night.value(QLatin1String(flag)).toBool(), false);
        // An unknown id gives an empty map.
        QVERIFY(db->getQueueSettings(99).isEmpty());

        // A missing name is refused; other missing keys store their empty value.
        QVERIFY(!db->saveQueue(3, { { QStringLiteral("retries"), 2 } }));
        QVERIFY(db->saveQueue(3,
            { { QStringLiteral("name"), QStringLiteral("Late") }, { QStringLiteral("postAction"), 2 },
                { QStringLiteral("closeApp"), 1 } }));
        const QVariantMap late = db->getQueueSettings(3);
        QCOMPARE(late.value(QStringLiteral("name")).toString(), QStringLiteral("Late"));
        QCOMPARE(late.value(QStringLiteral("postAction")).toInt(), 2);
        QCOMPARE(late.value(QStringLiteral("closeApp")).toBool(), true);
        QVERIFY(late.value(QStringLiteral("startTime")).toString().isNull());
        QCOMPARE(late.value(QStringLiteral("retries")).toInt(), 0);
        // Updating a missing row succeeds but changes nothing.
        QVERIFY(db->saveQueue(77, late)); // no such row: runs, changes nothing
        QVERIFY(db->getQueueSettings(77).isEmpty());
    }

    void deleteQueueMovesItsTasks()
    {
        auto db = freshStore();
        QVERIFY(db->createQueue(QStringLiteral("User")));
        store(*db, 1, DownloadTask::Queued, 3);
        store(*db, 2, DownloadTask::Completed, 0);
        // Task 1 is in queue 3, so deleting queue 3 moves it to queue 1.
        QVERIFY(db->deleteQueue(3));
        QCOMPARE(scalar(QStringLiteral("SELECT queue_id FROM tasks WHERE id = 1")).toInt(), 1);
        QVERIFY(db->getQueueSettings(3).isEmpty());

        // Id 0 stands for direct downloads; deleting it moves task 2 from queue_id 0 to 1.
        QVERIFY(db->deleteQueue(0)); // direct downloads join the main queue
        QCOMPARE(scalar(QStringLiteral("SELECT queue_id FROM tasks WHERE id = 2")).toInt(), 1);

        // Queue 1 holds rows: the default the foreign key would set names the deleted row.
        QVERIFY(!db->deleteQueue(1));
        QCOMPARE(db->getQueueSettings(1).value(QStringLiteral("id")).toInt(), 1);
        // Both tasks still point at queue 1, so the refused call changed nothing.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE queue_id = 1")).toInt(), 2);

        // An open transaction makes the call fail before it changes anything.
        QVERIFY(db->beginTransaction());
        QVERIFY(!db->deleteQueue(2));
        QVERIFY(db->commitTransaction());
        // After the commit, queue 2 is still there beside queue 1.
        QCOMPARE(db->getQueues().size(), 2);
    }

    void scheduleRows()
    {
        auto db = freshStore();
        const QVariantMap nightly { { QStringLiteral("name"), QStringLiteral("Nightly") },
            { QStringLiteral("action"), QStringLiteral("Start Queue") },
            { QStringLiteral("triggerType"), QStringLiteral("daily") },
            { QStringLiteral("triggerTime"), QStringLiteral("23:00") },
            { QStringLiteral("triggerDays"), QStringLiteral("Mon") }, { QStringLiteral("enabled"), true } };
        db->createSchedule(nightly);
        QVariantMap noAction = nightly;
        noAction.remove(QStringLiteral("action"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\] createSchedule failed:")));
        // Without an action the insert fails with a warning and no row is added, so one schedule
        // remains.
        db->createSchedule(noAction);
        QCOMPARE(db->getSchedules().size(), 1);

        QVariantMap row = db->getSchedule(1);
        QCOMPARE(row.value(QStringLiteral("triggerTime")).toString(), QStringLiteral("23:00"));
        QCOMPARE(row.value(QStringLiteral("enabled")).toBool(), true);
        // A schedule that never ran has a null lastRun.
        QVERIFY(row.value(QStringLiteral("lastRun")).toString().isNull());
        QVERIFY(db->getSchedule(42).isEmpty());

        // toggleSchedule stores the flag as the integer 0 or 1.
        db->toggleSchedule(1, false);
        QCOMPARE(scalar(QStringLiteral("SELECT enabled FROM schedules WHERE id = 1")).toInt(), 0);
        QCOMPARE(db->getSchedules().at(0).toMap().value(QStringLiteral("enabled")).toBool(), false);

        row.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
        // saveSchedule takes the whole map, so the row read back is saved again with only its name
        // changed.
        db->saveSchedule(1, row);
        QCOMPARE(db->getSchedule(1).value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
        db->deleteSchedule(1);
        QVERIFY(db->getSchedules().isEmpty());
    }

    void queuePageRows()
    {
        auto db = freshStore();
        store(*db, 1, DownloadTask::Paused, 1, QStringLiteral("/d"), false, 2);
        store(*db, 2, DownloadTask::Queued, 1, QStringLiteral("/d"), false, 1);
        store(*db, 3, DownloadTask::Queued, 1, QStringLiteral("/d"), false, 1);
        store(*db, 4, DownloadTask::Failed, 1);
        store(*db, 5, DownloadTask::Queued, 0);
        // Only queue 1's Queued and Paused rows appear: the Failed task 4 and task 5 in queue 0
        // are left out. Tasks 2 and 3 share order 1 and come before task 1 at order 2; an argument
        // of 2 keeps the first two.
        QCOMPARE(idsOf(db->loadActiveQueue(-1)), (QList<qint64> { 2, 3, 1 }));
        QCOMPARE(idsOf(db->loadActiveQueue(2)), (QList<qint64> { 2, 3 }));
        // The third row is task 1, which is Paused and reports code 3.
        QCOMPARE(db->loadActiveQueue(-1).at(2).toMap().value(QStringLiteral("statusCode")).toInt(), 3);

        // History: newest completion first, a row without a time last.
        const QDateTime base(QDate(2024, 5, 1), QTime(10, 0));
        // Row 100+i completes i minutes after base, so 129 is the newest and 200, with no time,
        // sorts last.
        for (int i = 0; i < 30; ++i)
            store(*db, 100 + i, DownloadTask::Completed, 2, QStringLiteral("/h"), false, 0,
                base.addSecs(60 * i));
        store(*db, 200, DownloadTask::Completed, 2, QStringLiteral("/h"));
        // With -1 the second argument has no effect: all 31 rows come back, not 26.
        const QVariantList all = db->loadCompletedQueue(-1, 5);
        QCOMPARE(all.size(), 31);
        QCOMPARE(all.first().toMap().value(QStringLiteral("id")).toLongLong(), 129);
        const QVariantMap last = all.last().toMap();
        QCOMPARE(last.value(QStringLiteral("id")).toLongLong(), 200);
        QVERIFY(last.value(QStringLiteral("completedAt")).toString().isEmpty());
        // Newest first, 20 rows (129 to 110) are skipped and the next 10 are returned, 109 down to
        // 100.
        const QVariantList page = db->loadCompletedQueue(10, 20);
        QCOMPARE(idsOf(page).first(), 109);
        QCOMPARE(idsOf(page).last(), 100);
        const QVariantMap row = page.first().toMap();
        // A completed row reports downloadedBytes equal to totalBytes, 1000+109 = 1109, not the
        // stored 7, and progress 1.0.
        QCOMPARE(row.value(QStringLiteral("downloadedBytes")).toLongLong(), 1109);
        QCOMPARE(row.value(QStringLiteral("totalBytes")).toLongLong(), 1109);
        QCOMPARE(row.value(QStringLiteral("progress")).toDouble(), 1.0);
        QCOMPARE(row.value(QStringLiteral("statusCode")).toInt(), 7);
        // completedAt is formatted as date and HH:mm; 9 minutes after 10:00 gives 10:09.
        QCOMPARE(row.value(QStringLiteral("completedAt")).toString(), QStringLiteral("2024-05-01 10:09"));
        // filePath joins savePath and fileName.
        QCOMPARE(row.value(QStringLiteral("filePath")).toString(), QStringLiteral("/h/f109.bin"));
    }

    void idLists()
    {
        auto db = freshStore();
        store(*db, 1, DownloadTask::Queued);
        store(*db, 2, DownloadTask::Completed, 2, QStringLiteral("/d"), true);
        store(*db, 3, DownloadTask::Downloading, 1);
        store(*db, 4, DownloadTask::Cancelled);
        // Each id list here runs from the highest id down; Cancelled task 4 counts as finished
        // alongside Completed task 2.
        QCOMPARE(db->loadActiveIds(0), (QList<qint64> { 3, 1 }));
        QCOMPARE(db->loadActiveIds(1), (QList<qint64> { 3 }));
        QVERIFY(db->loadCompletedIds(0, 0).isEmpty());
        QCOMPARE(db->loadCompletedIds(-1, 0), (QList<qint64> { 4, 2 }));
        QCOMPARE(
            db->loadCompletedIdsBefore(std::numeric_limits<qint64>::max(), 50), (QList<qint64> { 4, 2 }));
        // Only ids strictly below the first argument are returned, at most the second argument of
        // them: with 5 and 1 that is just 4, and with 2 there are none.
        QCOMPARE(db->loadCompletedIdsBefore(4, 50), (QList<qint64> { 2 }));
        QCOMPARE(db->loadCompletedIdsBefore(5, 1), (QList<qint64> { 4 }));
        QVERIFY(db->loadCompletedIdsBefore(2, 50).isEmpty());
        // Only the completed torrent, task 2, counts as seeding.
        QCOMPARE(db->loadSeedingTorrentIds(), (QList<qint64> { 2 }));
        QList<qint64> queued = db->loadAllQueueTaskIds();
        std::sort(queued.begin(), queued.end());
        // Tasks 2 and 3 have nonzero queues while 1 and 4 are in queue 0; the ids are sorted
        // because their order is not checked.
        QCOMPARE(queued, (QList<qint64> { 2, 3 }));
    }

    void everyStoredIdIsKnown()
    {
        // More ids than any one page, finished and unfinished.
        auto db = freshStore();
        QVERIFY(db->beginTransaction());
        // One transaction around 1700 saves; every third row is Completed.
        for (int i = 1; i <= 1700; ++i)
            store(*db, i, i % 3 == 0 ? DownloadTask::Completed : DownloadTask::Paused);
        QVERIFY(db->commitTransaction());
        bool ok = false;
        const QSet<qint64> ids = db->loadAllTaskIds(&ok);
        QVERIFY(ok);
        QCOMPARE(ids.size(), 1700);
        QVERIFY(ids.contains(1) && ids.contains(1700));

        db->close();
        // ok is set to true first, so the false afterwards must come from the call on the closed
        // store, telling failure apart from an empty store.
        ok = true;
        QVERIFY(db->loadAllTaskIds(&ok).isEmpty());
        QVERIFY(!ok);
    }

    void pauseActiveTasks_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("torrents");
        QTest::addColumn<QList<int>>("expected"); // statuses of rows 1..5 afterwards
        // 1 direct Downloading, 2 direct Queued, 3 queue Merging, 4 torrent Downloading,
        // 5 torrent in a queue Resuming.
        QTest::newRow("none") << false << false << false << QList<int> { 2, 0, 6, 2, 5 };
        // Direct pauses only non-torrent queue 0 work: row 1 goes from 2 to 3, and Queued row 2
        // stays 0 in every row.
        QTest::newRow("direct") << true << false << false << QList<int> { 3, 0, 6, 2, 5 };
        QTest::newRow("queues") << false << true << false << QList<int> { 2, 0, 3, 2, 3 };
        // Torrents pauses row 4 and also row 5 even though it sits in a queue; queues pauses rows
        // 3 and 5.
        QTest::newRow("torrents") << false << false << true << QList<int> { 2, 0, 6, 3, 3 };
        QTest::newRow("all") << true << true << true << QList<int> { 3, 0, 3, 3, 3 };
    }

    void pauseActiveTasks()
    {
        QFETCH(bool, direct);
        QFETCH(bool, queued);
        QFETCH(bool, torrents);
        QFETCH(QList<int>, expected);
        auto db = freshStore();
        store(*db, 1, DownloadTask::Downloading, 0);
        store(*db, 2, DownloadTask::Queued, 0);
        store(*db, 3, DownloadTask::Merging, 1);
        store(*db, 4, DownloadTask::Downloading, 0, QStringLiteral("/d"), true);
        store(*db, 5, DownloadTask::Resuming, 2, QStringLiteral("/d"), true);
        db->pauseActiveTasks(direct, queued, torrents);
        QList<int> statuses;
        for (const QVariant &v : column(QStringLiteral("SELECT status FROM tasks ORDER BY id")))
            statuses << v.toInt();
        QCOMPARE(statuses, expected);
    }

    void folderStatistics()
    {
        auto db = freshStore();
        store(*db, 1, DownloadTask::Completed, 0, QStringLiteral("C:/a/Videos"));
        store(*db, 2, DownloadTask::Queued, 0, QStringLiteral("D:/Videos"));
        store(*db, 3, DownloadTask::Completed, 0, QStringLiteral("D:/Videos"));
        store(*db, 4, DownloadTask::Queued, 0, QStringLiteral(""));
        store(*db, 5, DownloadTask::Completed, 0, QStringLiteral("C:/"));
        // Rows are grouped by last path component, so "C:/a/Videos" and "D:/Videos" merge into
        // Videos 2/3. An empty path shows as Default, and "C:/" has no last component and keeps
        // its whole text.
        const QVariantList rows = db->getFolderStatistics();
        QCOMPARE(rows.size(), 3);
        const auto entry = [&](int i) {
            const QVariantMap m = rows.at(i).toMap();
            return QStringLiteral("%1 %2/%3")
                .arg(m.value(QStringLiteral("name")).toString())
                .arg(m.value(QStringLiteral("completed")).toInt())
                .arg(m.value(QStringLiteral("total")).toInt());
        };
        QCOMPARE(entry(0), QStringLiteral("C:/ 1/1"));
        QCOMPARE(entry(1), QStringLiteral("Default 0/1"));
        QCOMPARE(entry(2), QStringLiteral("Videos 2/3"));
        // Distinct raw paths are counted, including the empty one: 4.
        QCOMPARE(db->getUniqueSavePaths().size(), 4);
    }

    void taskMetadata()
    {
        auto db = freshStore();
        DownloadTask t;
        t.id = 9;
        t.url = QStringLiteral("http://127.0.0.1:9/x");
        t.fileName = QStringLiteral("x.bin");
        t.savePath = QStringLiteral("/d");
        t.cookies = QStringLiteral("a=1");
        t.headersJson = QStringLiteral("{\"X\":\"1\"}");
        t.isTorrent = true;
        t.isVideoDownload = true;
        t.status = DownloadTask::Paused;
        db->saveTask(&t);
        QVariantMap row = db->loadTaskMetadata(9);
        QCOMPARE(row.value(QStringLiteral("cookies")).toString(), QStringLiteral("a=1"));
        // The flags come back with different types, Bool for is_torrent and Int for
        // is_video_download, so callers reading typeId see these exact types.
        QCOMPARE(row.value(QStringLiteral("is_torrent")).typeId(), QMetaType::Bool);
        QCOMPARE(row.value(QStringLiteral("is_video_download")).typeId(), QMetaType::Int);
        QCOMPARE(row.value(QStringLiteral("queue_id")).typeId(), QMetaType::LongLong);
        QCOMPARE(row.value(QStringLiteral("status")).toInt(), 3);

        // A protected value that no longer unwraps reads empty; the rest stays.
        QSqlQuery q;
        // A cookie value that carries the protected prefix but cannot be unwrapped reads back
        // empty, while the other columns stay intact.
        QVERIFY(q.exec(QStringLiteral("UPDATE tasks SET cookies = 'DPAPI1:AAAAbroken' WHERE id = 9")));
        row = db->loadTaskMetadata(9);
        QVERIFY(row.value(QStringLiteral("cookies")).toString().isEmpty());
        QCOMPARE(row.value(QStringLiteral("headers_json")).toString(), QStringLiteral("{\"X\":\"1\"}"));
        QCOMPARE(row.value(QStringLiteral("filename")).toString(), QStringLiteral("x.bin"));
        // An unknown id gives an empty map.
        QVERIFY(db->loadTaskMetadata(10).isEmpty());
    }

    // The list's rows: the same columns without the secrets, for any number of ids at once.
    void taskSummaries()
    {
        auto db = freshStore();
        QList<qint64> ids;
        for (qint64 id = 1; id <= 1200; ++id) {
            // Odd ids are Completed and even ids Paused.
            store(*db, id, id % 2 ? DownloadTask::Completed : DownloadTask::Paused);
            ids << id;
        }
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("UPDATE tasks SET cookies = 'DPAPI1:AAAAbroken'")));
        // Any unwrap warning fails the case, so summaries must never try to unwrap cookies.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("CryptUnprotectData")));
        // Id 5000 does not exist and is simply absent; the result is keyed by id.
        const QHash<qint64, QVariantMap> rows = db->loadTaskSummaries(ids + QList<qint64> { 5000 });
        QCOMPARE(rows.size(), 1200);
        const QVariantMap row = rows.value(1101);
        QCOMPARE(row.value(QStringLiteral("id")).toLongLong(), 1101);
        QCOMPARE(row.value(QStringLiteral("filename")).toString(), QStringLiteral("f1101.bin"));
        // total_bytes is 1000+1101 = 2101.
        QCOMPARE(row.value(QStringLiteral("total_bytes")).toLongLong(), 2101);
        QCOMPARE(row.value(QStringLiteral("status")).toInt(), int(DownloadTask::Completed));
        QCOMPARE(row.value(QStringLiteral("is_torrent")).typeId(), QMetaType::Bool);
        QVERIFY(!row.contains(QStringLiteral("cookies")));
        QVERIFY(!row.contains(QStringLiteral("headers_json")));
        // An empty id list gives an empty hash.
        QVERIFY(db->loadTaskSummaries({}).isEmpty());
    }
};

QV_TEST_MAIN(TestDatabaseLists)
#include "tst_database_lists.moc"
