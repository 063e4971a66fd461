/*
 * Tests the message handler that appends formatted lines to a log file in the app data folder and
 * rotates that file into a ".1" backup. Each slot starts from an empty data folder, writes through
 * myMessageHandler, either directly or as Qt's installed handler, then reads the files back and
 * parses each line with kLine. The cases cover the exact line per level, dropping of debug
 * messages, rotation at the size limit, and several threads writing across a rotation without
 * losing or reordering a line.
 */
#include "testenv.h"

#include "app/logfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <vector>

using namespace qv::test;

namespace {

QString logPath()
{
    return appDataDir() + QStringLiteral("/qml_debug.txt");
}

QString backupPath()
{
    return logPath() + QStringLiteral(".1");
}

// Calls the handler with an empty context, so a test writes without installing it as Qt's handler.
void log(QtMsgType type, const QString &message)
{
    myMessageHandler(type, QMessageLogContext(), message);
}

// Filler of an exact size, in lines that can never pass for log lines.
QByteArray filler(qint64 size, char mark)
{
    QByteArray bytes(size, mark);
    // Puts a newline at index 99, 199 and so on; size 250 gives newlines at 99 and 199, then 50
    // marks with no newline. A line of marks never starts with a date, so kLine cannot match it.
    for (qint64 i = 99; i < size; i += 100)
        bytes[i] = '\n';
    return bytes;
}

// Anchored at both ends, so the whole line must fit; the groups are the stamp, the level tag and
// the message.
const QRegularExpression kLine(
    QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \[(INFO|WARN|CRIT|FATAL)\] (.*)$)"));

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT
private slots:
    // Removes any log or backup left by the previous slot, so sizes and backups start from
    // nothing.
    void init() { wipeAppData(); }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("abc")
                                 << QByteArray("2026-03-02 14:05:09 [WARN] abc\n");
        QTest::newRow("info") << int(QtInfoMsg) << QStringLiteral("[NativeHost] listening")
                              << QByteArray("2026-03-02 14:05:09 [INFO] [NativeHost] listening\n");
        QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("x")
                                  << QByteArray("2026-03-02 14:05:09 [CRIT] x\n");
        QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("y")
                               << QByteArray("2026-03-02 14:05:09 [FATAL] y\n");
        QTest::newRow("utf-8") << int(QtWarningMsg) << QStringLiteral("تنزيل ✓")
                               << QByteArray("2026-03-02 14:05:09 [WARN] \xd8\xaa\xd9\x86\xd8\xb2\xd9\x8a"
                                             "\xd9\x84 \xe2\x9c\x93\n");
        // An empty expected line means formatLogLine yields no bytes for a debug message.
        QTest::newRow("debug dropped") << int(QtDebugMsg) << QStringLiteral("z") << QByteArray();
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QByteArray, line);
        // The 870 ms are not rounded: 14:05:09.870 still shows as 14:05:09 in every expected line.
        const QDateTime time(QDate(2026, 3, 2), QTime(14, 5, 9, 870));
        QCOMPARE(formatLogLine(QtMsgType(type), time, message), line);
    }

    // Installed as Qt's handler, it takes every level but debug, stamped with the local time.
    void installedHandlerAppendsLines()
    {
        QDir(appDataDir()).removeRecursively(); // the handler makes the folder itself
        // One second of slack covers the stamp falling on a second boundary.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QtMessageHandler previous = qInstallMessageHandler(myMessageHandler);
        qDebug("[Test] not logged");
        qInfo("[Test] one");
        qWarning("[Test] two");
        qCritical("[Test] three");
        qInstallMessageHandler(previous);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        const QList<QByteArray> lines = readAll(logPath()).split('\n');
        // Three written lines plus the empty part after the last newline give 4; the debug message
        // adds none.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.last().isEmpty());
        const QStringList expected = { QStringLiteral("[INFO] [Test] one"),
            QStringLiteral("[WARN] [Test] two"), QStringLiteral("[CRIT] [Test] three") };
        for (int i = 0; i < 3; ++i) {
            const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(lines.at(i)));
            QVERIFY2(m.hasMatch(), lines.at(i).constData());
            QCOMPARE(QStringLiteral("[%1] %2").arg(m.captured(2), m.captured(3)), expected.at(i));
            const QDateTime stamp
                = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            // Stamps carry whole seconds, so the milliseconds of before are dropped: 14:05:08.640
            // becomes 14:05:08.000.
            QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
        }
    }

    void debugAloneLeavesNoFile()
    {
        log(QtDebugMsg, QStringLiteral("quiet"));
        QVERIFY(!QFile::exists(logPath()));
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("oldBackup");
        QTest::addColumn<bool>("rotates");

        // A file exactly at kLogRotateAboveBytes is kept; only a size above it rotates.
        QTest::newRow("at the limit") << kLogRotateAboveBytes << QByteArray() << false;
        QTest::newRow("one byte over") << kLogRotateAboveBytes + 1 << QByteArray() << true;
        QTest::newRow("over, older backup replaced")
            << kLogRotateAboveBytes + 1 << QByteArray("older generation\n") << true;
        QTest::newRow("at the limit, older backup kept")
            << kLogRotateAboveBytes << QByteArray("older generation\n") << false;
    }

    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, oldBackup);
        QFETCH(bool, rotates);
        const QByteArray content = filler(size, 'f');
        QVERIFY(writeAll(logPath(), content));
        if (!oldBackup.isEmpty())
            QVERIFY(writeAll(backupPath(), oldBackup));

        // The size is checked before this line is written, so the content written above decides
        // rotation.
        log(QtWarningMsg, QStringLiteral("next"));

        const QByteArray current = readAll(logPath());
        if (rotates) {
            QCOMPARE(readAll(backupPath()), content);
            // Without the multiline option, ^ and $ span the whole text, so a match after dropping
            // the newline proves the new file holds this one line only.
            QVERIFY(kLine.match(QString::fromUtf8(current.chopped(1))).hasMatch());
            QVERIFY(current.endsWith("[WARN] next\n"));
        } else {
            // sizeof counts the literal's terminating NUL, hence the minus one; the literal is as
            // long as any stamped "[WARN] next" line.
            QCOMPARE(current.size(), size + qsizetype(sizeof("2026-03-02 14:05:09 [WARN] next\n") - 1));
            QVERIFY(current.startsWith(content));
            QCOMPARE(readAll(backupPath()), oldBackup);
        }
    }

    // Each write is checked against the size and may rotate; with several threads the check and
    // the rename of one must not run between those of another, or rotated lines are lost.
    void concurrentWritersNeverInterleave()
    {
        const int threads = 8;
        const int perThread = 400;
        // Each writer line is about 106 bytes, so the limit is crossed after roughly 570 of the
        // 3200 lines.
        const QByteArray prefill = filler(kLogRotateAboveBytes - 60000, 'f');
        QVERIFY(writeAll(logPath(), prefill));

        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back(QThread::create([t] {
                const QString pad(60, QLatin1Char('x'));
                for (int i = 0; i < perThread; ++i)
                    log(QtWarningMsg, QStringLiteral("writer %1 line %2 %3").arg(t).arg(i).arg(pad));
            }));
        }
        for (auto &w : workers)
            w->start();
        for (auto &w : workers)
            QVERIFY(w->wait(60000));

        QByteArray backup = readAll(backupPath());
        QVERIFY(backup.startsWith(prefill));
        // Leaves only the lines the writers put into the backup before rotation.
        backup.remove(0, prefill.size());
        const QByteArray current = readAll(logPath());
        QVERIFY(!current.isEmpty());
        QVERIFY(backup.endsWith('\n'));
        QVERIFY(current.endsWith('\n'));
        // The rotation came at the first message that found the file above the limit.
        const QByteArray backupLastLine = backup.mid(backup.lastIndexOf('\n', backup.size() - 2) + 1);
        // Everything before the last line fit under the limit: that line was written unrotated,
        // and the next message found the file above the limit.
        QVERIFY(prefill.size() + backup.size() - backupLastLine.size() <= kLogRotateAboveBytes);

        // A single digit is enough for the writer number, since there are 8 writers.
        const QRegularExpression writerLine(QStringLiteral(R"(^\[WARN\] writer (\d) line (\d+) x{60}$)"));
        QList<int> nextIndex(threads, 0);
        const QList<QByteArray> lines = (backup + current).split('\n');
        // Every line of every writer, plus the empty part after the final newline.
        QCOMPARE(lines.size(), threads * perThread + 1);
        for (int n = 0; n < lines.size() - 1; ++n) {
            const QRegularExpressionMatch line = kLine.match(QString::fromUtf8(lines.at(n)));
            QVERIFY2(line.hasMatch(), lines.at(n).constData());
            const QRegularExpressionMatch m
                = writerLine.match(QStringLiteral("[%1] %2").arg(line.captured(2), line.captured(3)));
            QVERIFY2(m.hasMatch(), lines.at(n).constData());
            const int t = m.captured(1).toInt();
            QCOMPARE(m.captured(2).toInt(), nextIndex[t]); // each writer's lines in order, none lost
            ++nextIndex[t];
        }
        // Every writer reached perThread, so no line was dropped at the rotation.
        QCOMPARE(nextIndex, QList<int>(threads, perThread));
    }
};

QV_TEST_MAIN(TestLogFile)
#include "tst_logfile.moc"
