#include "testenv.h"

#include "engine/filesync.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The durability shared by the transfers of one file, with the file forced to disk in the
// background while the transfers go on writing.
class TestFileSync : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A file of `bytes` bytes, open for writing.
    void openFile(QFile &file, const QString &name, qint64 bytes)
    {
        file.setFileName(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered));
        QCOMPARE(file.write(QByteArray(int(bytes), 'x')), bytes);
    }

private slots:
    // A background sync counts as durable exactly what each writer had written when it began,
    // once it ended and was collected, never before and never the bytes written meanwhile; a
    // writer that left before it ended is not touched.
    void backgroundSyncCoversWhatWasWrittenBeforeIt()
    {
        QFile file;
        openFile(file, QStringLiteral("a.bin"), 4 * 1048576);
        FileSyncState state;
        FileSyncState::Writer first(0);
        FileSyncState::Writer second(100);
        auto leaving = std::make_unique<FileSyncState::Writer>(0);
        state.attach(&first);
        state.attach(&second);
        state.attach(leaving.get());
        first.written = 3 * 1048576;
        second.written = 1048576;
        leaving->written = 1000;

        if (!state.startSync(file.handle(), 1234))
            QSKIP("This system offers no background sync; transfers sync in the foreground");
        QCOMPARE(state.lastSyncMs.load(), 1234);
        QVERIFY(state.syncRunning());
        // One at a time: a second start while it runs is refused, so the caller waits or syncs.
        QVERIFY(!state.startSync(file.handle(), 1300));
        first.written = 4 * 1048576; // written after the sync began
        QCOMPARE(first.durable.load(), 0); // not durable before it was collected
        state.detach(leaving.get());
        leaving.reset();

        state.collect(true);
        QVERIFY(!state.syncRunning());
        QCOMPARE(first.durable.load(), 3 * 1048576);
        QCOMPARE(second.durable.load(), 1048576);
        QCOMPARE(first.backgroundOutcome.load(), FileSyncState::Writer::Outcome::Done);
        QCOMPARE(second.backgroundOutcome.load(), FileSyncState::Writer::Outcome::Done);

        // The next sync, in the foreground, covers the rest.
        QVERIFY(state.sync(file.handle(), 2000));
        QCOMPARE(first.durable.load(), 4 * 1048576);
        state.detach(&first);
        state.detach(&second);
    }

    // A foreground sync (a transfer's last bytes) waits for a running background one, whose
    // writers then count as durable too.
    void foregroundSyncWaitsForBackgroundOne()
    {
        QFile file;
        openFile(file, QStringLiteral("b.bin"), 1048576);
        FileSyncState state;
        FileSyncState::Writer writer(0);
        FileSyncState::Writer other(0);
        state.attach(&writer);
        state.attach(&other);
        other.written = 1048576;
        if (!state.startSync(file.handle(), 10))
            QSKIP("This system offers no background sync; transfers sync in the foreground");
        state.detach(&other); // gone before its sync ended: keeps what it had
        writer.written = 512;
        QVERIFY(state.sync(file.handle(), 20));
        QVERIFY(!state.syncRunning());
        QCOMPARE(writer.durable.load(), 512);
        QCOMPARE(other.durable.load(), 0);
        state.detach(&writer);
    }
};

QV_TEST_MAIN(TestFileSync)
#include "tst_filesync.moc"
