/*
 * Checks how the task list turns a download record into what it shows, and where those records
 * come from. It covers the display codes for engine states and status texts, the row and detail
 * labels, progress and time-left values, grouping predicates, rate and size texts, and format and
 * quality guesses from a file name. It also builds records from a loose map, from a live
 * DownloadTask, and from a row read back from a fresh store. Most tests are data-driven: each
 * X_data slot adds named rows, and slot X fetches one row at a time and compares. Records start
 * from record(), so fields a test does not set keep TaskMetadata's defaults. Whole-record
 * comparisons go through describe(), so a mismatch names the field.
 */
#include "testenv.h"

#include "storefixture.h"
#include "tasklist/taskmetadata.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

using namespace qv::tasklist;
using namespace Qt::StringLiterals;

namespace {

// Every field as "name=value", in declaration order, so a mismatch names the field.
QStringList describe(const TaskMetadata &m)
{
    // ISO text with milliseconds gives a fixed form to compare against, such as
    // "2024-03-01T10:20:30.000Z" for a UTC value. An invalid QDateTime gives an empty string,
    // which the unreadable-date rows expect.
    const auto date = [](const QDateTime &d) { return d.toString(Qt::ISODateWithMs); };
    // Booleans are spelled "true" and "false", the same text QVariant::toString gives for a bool,
    // so the fromMap rows can write expected flags as plain strings.
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // The fields appear in the order the expected list in fromTaskAndStoredRow spells out. A field
    // added to TaskMetadata but not listed here is invisible to every whole-record comparison.
    return {
        QStringLiteral("id=%1").arg(m.id),
        QStringLiteral("name=%1").arg(m.name),
        QStringLiteral("totalBytes=%1").arg(m.totalBytes),
        QStringLiteral("downloadedBytes=%1").arg(m.downloadedBytes),
        QStringLiteral("status=%1").arg(m.status),
        QStringLiteral("url=%1").arg(m.url),
        QStringLiteral("savePath=%1").arg(m.savePath),
        QStringLiteral("isTorrent=%1").arg(flag(m.isTorrent)),
        QStringLiteral("seeders=%1").arg(m.seeders),
        QStringLiteral("leechers=%1").arg(m.leechers),
        QStringLiteral("uploadedBytes=%1").arg(m.uploadedBytes),
        QStringLiteral("speed=%1").arg(m.speed),
        QStringLiteral("uploadSpeed=%1").arg(m.uploadSpeed),
        QStringLiteral("eta=%1").arg(m.eta),
        QStringLiteral("queueId=%1").arg(m.queueId),
        QStringLiteral("queueOrder=%1").arg(m.queueOrder),
        QStringLiteral("playlistId=%1").arg(m.playlistId),
        QStringLiteral("playlistName=%1").arg(m.playlistName),
        QStringLiteral("createdAt=%1").arg(date(m.createdAt)),
        QStringLiteral("completedAt=%1").arg(date(m.completedAt)),
        QStringLiteral("errorMessage=%1").arg(m.errorMessage),
        QStringLiteral("isVideoDownload=%1").arg(flag(m.isVideoDownload)),
        QStringLiteral("mergeProgress=%1").arg(m.mergeProgress),
    };
}

// The described value of one field; a null string when there is no such field.
QString fieldOf(const TaskMetadata &m, const QString &field)
{
    // The '=' keeps a field name that begins a longer field name from matching the wrong line;
    // without it, the first matching line in declaration order would win.
    const QString prefix = field + QLatin1Char('=');
    for (const QString &line : describe(m)) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // A key that is not a described field gives a null string, so a misspelt expected key fails as
    // "key=" against the expected text instead of passing silently.
    return QString();
}

// Sets id 1, the given display code and the torrent flag; each test then sets whatever other
// fields its case needs.
TaskMetadata record(int code, bool torrent = false)
{
    TaskMetadata m;
    m.id = 1;
    m.status = code;
    m.isTorrent = torrent;
    return m;
}

// Fixed UTC instants whose ISO texts are known. fromStoredRowEdges adds 250 ms to kCreated to
// check millisecond parsing.
const QDateTime kCreated(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC);
const QDateTime kCompleted(QDate(2024, 3, 2), QTime(8, 0, 5), Qt::UTC);

} // namespace

// Each private slot is one test, and a slot named X_data supplies the rows that slot X runs once
// each.
class TestTaskMetadata : public QObject
{
    Q_OBJECT

private slots:
    // Each engine state is paired with the display code it must map to, for example Preparing to 6
    // and Merging to 9. The values -1 and 10, one on each side of the range, must fall back to 2,
    // the code that is labelled Paused.
    void displayStatus_data()
    {
        QTest::addColumn<int>("taskStatus");
        QTest::addColumn<int>("code");
        QTest::newRow("Queued") << int(DownloadTask::Queued) << 0;
        QTest::newRow("Preparing") << int(DownloadTask::Preparing) << 6;
        QTest::newRow("Downloading") << int(DownloadTask::Downloading) << 1;
        QTest::newRow("Paused") << int(DownloadTask::Paused) << 2;
        QTest::newRow("Reconnecting") << int(DownloadTask::Reconnecting) << 8;
        QTest::newRow("Resuming") << int(DownloadTask::Resuming) << 7;
        QTest::newRow("Merging") << int(DownloadTask::Merging) << 9;
        QTest::newRow("Completed") << int(DownloadTask::Completed) << 3;
        QTest::newRow("Failed") << int(DownloadTask::Failed) << 4;
        QTest::newRow("Cancelled") << int(DownloadTask::Cancelled) << 5;
        QTest::newRow("negative") << -1 << 2;
        QTest::newRow("past the last") << 10 << 2;
    }
    void displayStatus()
    {
        QFETCH(int, taskStatus);
        QFETCH(int, code);
        // The qualified name is needed because, inside this class, an unqualified displayStatus
        // would name this test slot.
        QCOMPARE(qv::tasklist::displayStatus(taskStatus), code);
    }

    void statusText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        // The plain labels are listed in code order, so a label's index is its expected code:
        // "Queued" is 0 and "Merging" is 9.
        const QStringList plain = { u"Queued"_s, u"Downloading"_s, u"Paused"_s, u"Completed"_s, u"Failed"_s,
            u"Cancelled"_s, u"Preparing"_s, u"Resuming"_s, u"Reconnecting"_s, u"Merging"_s };
        for (int code = 0; code < plain.size(); ++code)
            QTest::addRow("%s", qPrintable(plain.at(code))) << plain.at(code) << code;
        // The upper-case words are the torrent labels. IMPORTED reads back as 2 like PAUSED,
        // SEEDING as 3 like COMPLETED, and READY as 0.
        QTest::newRow("DOWNLOADING") << "DOWNLOADING" << 1;
        QTest::newRow("PAUSED") << "PAUSED" << 2;
        QTest::newRow("IMPORTED") << "IMPORTED" << 2;
        QTest::newRow("COMPLETED") << "COMPLETED" << 3;
        QTest::newRow("SEEDING") << "SEEDING" << 3;
        QTest::newRow("READY") << "READY" << 0;
        // Matching is case-sensitive: "completed" is as unknown as "Stalled" or the empty text,
        // and all three fall back to 2.
        QTest::newRow("lower-case completed") << "completed" << 2;
        QTest::newRow("empty") << "" << 2;
        QTest::newRow("unknown") << "Stalled" << 2;
    }
    void statusText()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(displayStatusFromText(text), code);
    }

    // The texts read back from a map are the detail labels of plain downloads.
    void statusTextReadsDetailLabelsBack()
    {
        // Every integer from ShowQueued to ShowMerging is treated as a display code. Each one's
        // detail label for a non-torrent record must read back as the same code, so labels and the
        // text parser have to change together.
        for (int code = ShowQueued; code <= ShowMerging; ++code)
            QCOMPARE(displayStatusFromText(detailStatusLabel(record(code))), code);
    }

    void labels_data()
    {
        // The record is given by the torrent flag, code, downloaded bytes, video flag and error
        // text. Next comes the seeding flag passed only to rowStatusLabel, and last the expected
        // row and detail labels.
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<int>("code");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("seeding");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("detail");
        const qint64 none = 0;
        const qint64 some = 5;
        QTest::newRow("queued") << false << 0 << none << false << "" << false << "Queued"
                                << "Queued";
        QTest::newRow("downloading") << false << 1 << some << false << "" << false << "Downloading"
                                     << "Downloading";
        // A downloading video shows its errorMessage as the row label while the detail stays
        // "Downloading"; with an empty text the row falls back to the status name.
        QTest::newRow("video with status line")
            << false << 1 << some << true << "Fetching formats" << false << "Fetching formats"
            << "Downloading";
        QTest::newRow("video without status line")
            << false << 1 << some << true << "" << false << "Downloading"
            << "Downloading";
        // Without the video flag the error text never reaches the row label.
        QTest::newRow("plain download ignores its error text")
            << false << 1 << some << false << "timeout" << false << "Downloading"
            << "Downloading";
        // The video text is used only at code 1: a failed video reads "Failed" in both labels
        // despite its text.
        QTest::newRow("video line only while downloading")
            << false << 4 << some << true << "timeout" << false << "Failed"
            << "Failed";
        QTest::newRow("paused with nothing") << false << 2 << none << false << "" << false << "Paused"
                                             << "Paused";
        QTest::newRow("completed") << false << 3 << some << false << "" << true << "Completed"
                                   << "Completed";
        QTest::newRow("merging") << false << 9 << some << false << "" << false << "Merging"
                                 << "Merging";
        // Out-of-range plain codes read "Paused", matching the fallback code 2.
        QTest::newRow("negative") << false << -1 << some << false << "" << false << "Paused"
                                  << "Paused";
        QTest::newRow("past the last") << false << 10 << some << false << "" << false << "Paused"
                                       << "Paused";

        // Torrents use the upper-case set. Queued and codes 6 to 9 read READY, and a downloading
        // torrent ignores the video flag and text.
        QTest::newRow("torrent queued") << true << 0 << none << false << "" << false << "READY"
                                        << "READY";
        QTest::newRow("torrent downloading") << true << 1 << some << true << "line" << false << "DOWNLOADING"
                                             << "DOWNLOADING";
        // For paused, failed and cancelled torrents the label depends on downloaded bytes: 0 gives
        // IMPORTED, while 5 gives PAUSED.
        QTest::newRow("torrent paused empty") << true << 2 << none << false << "" << false << "IMPORTED"
                                              << "IMPORTED";
        QTest::newRow("torrent paused") << true << 2 << some << false << "" << false << "PAUSED"
                                        << "PAUSED";
        QTest::newRow("torrent failed empty") << true << 4 << none << false << "" << false << "IMPORTED"
                                              << "IMPORTED";
        QTest::newRow("torrent failed") << true << 4 << some << false << "" << false << "PAUSED"
                                        << "PAUSED";
        QTest::newRow("torrent cancelled empty") << true << 5 << none << false << "" << false << "IMPORTED"
                                                 << "IMPORTED";
        QTest::newRow("torrent cancelled") << true << 5 << some << false << "" << false << "PAUSED"
                                           << "PAUSED";
        // Only the row label shows seeding: with the flag set, a completed torrent's row reads
        // SEEDING while its detail still reads COMPLETED.
        QTest::newRow("torrent seeding") << true << 3 << some << false << "" << true << "SEEDING"
                                         << "COMPLETED";
        QTest::newRow("torrent not seeding") << true << 3 << some << false << "" << false << "COMPLETED"
                                             << "COMPLETED";
        QTest::newRow("torrent preparing") << true << 6 << none << false << "" << false << "READY"
                                           << "READY";
        QTest::newRow("torrent resuming") << true << 7 << none << false << "" << false << "READY"
                                          << "READY";
        QTest::newRow("torrent reconnecting") << true << 8 << none << false << "" << false << "READY"
                                              << "READY";
        QTest::newRow("torrent merging") << true << 9 << none << false << "" << false << "READY"
                                         << "READY";
        // Out-of-range torrent codes read PAUSED even with 0 bytes downloaded, unlike in-range
        // paused codes, which read IMPORTED then.
        QTest::newRow("torrent past the last, empty")
            << true << 10 << none << false << "" << false << "PAUSED"
            << "PAUSED";
        QTest::newRow("torrent negative") << true << -1 << none << false << "" << false << "PAUSED"
                                          << "PAUSED";
    }
    void labels()
    {
        QFETCH(bool, torrent);
        QFETCH(int, code);
        QFETCH(qint64, downloaded);
        QFETCH(bool, video);
        QFETCH(QString, error);
        QFETCH(bool, seeding);
        QFETCH(QString, row);
        QFETCH(QString, detail);
        // The seeding flag is not part of the record; only rowStatusLabel receives it.
        TaskMetadata m = record(code, torrent);
        m.downloadedBytes = downloaded;
        m.isVideoDownload = video;
        m.errorMessage = error;
        QCOMPARE(rowStatusLabel(m, seeding), row);
        QCOMPARE(detailStatusLabel(m), detail);
    }

    void progress_data()
    {
        // Merge percent and eta use -1 for "none". The last three columns are the expected
        // displayProgress, detailProgress and timeLeftText.
        QTest::addColumn<int>("code");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<int>("merge");
        QTest::addColumn<qint64>("eta");
        QTest::addColumn<double>("display");
        QTest::addColumn<double>("detail");
        QTest::addColumn<QString>("timeLeft");
        const qint64 noEta = -1;
        // 250 of 1000 bytes gives 0.25 for both progress values, and an eta of 90 seconds reads
        // "1m 30s".
        QTest::newRow("downloading") << 1 << qint64(1000) << qint64(250) << -1 << qint64(90) << 0.25 << 0.25
                                     << "1m 30s";
        QTest::newRow("downloading, no estimate")
            << 1 << qint64(1000) << qint64(250) << -1 << noEta << 0.25 << 0.25 << "";
        // An eta of 0 still yields the text "0s"; only -1 yields no text.
        QTest::newRow("downloading, due now")
            << 1 << qint64(1000) << qint64(999) << -1 << qint64(0) << 0.999 << 0.999 << "0s";
        // A total of 0 or below gives 0.0 for both values, whatever was downloaded, rather than a
        // ratio.
        QTest::newRow("no size") << 1 << qint64(0) << qint64(500) << -1 << noEta << 0.0 << 0.0 << "";
        QTest::newRow("negative size") << 2 << qint64(-1) << qint64(500) << -1 << noEta << 0.0 << 0.0 << "";
        // The ratio is not clamped: 150 of 100 bytes gives 1.5.
        QTest::newRow("more than expected")
            << 1 << qint64(100) << qint64(150) << -1 << noEta << 1.5 << 1.5 << "";
        // Merging without a percent splits the two values: the row keeps the byte ratio 0.5, the
        // detail shows 0.0, and there is no time text even with eta 20.
        QTest::newRow("merging without percent")
            << 9 << qint64(1000) << qint64(500) << -1 << qint64(20) << 0.5 << 0.0 << "";
        // A merge percent replaces both byte ratios and the eta: 42 gives 0.42 and the text "42%".
        QTest::newRow("merging at 42")
            << 9 << qint64(1000) << qint64(500) << 42 << noEta << 0.42 << 0.42 << "42%";
        // 0 is a real percent, giving 0.0 and "0%", so only -1 means there is no merge percent.
        QTest::newRow("merging at 0")
            << 9 << qint64(1000) << qint64(1000) << 0 << noEta << 0.0 << 0.0 << "0%";
        // Completed shows 1.0 even with no size and nothing downloaded.
        QTest::newRow("completed without size")
            << 3 << qint64(0) << qint64(0) << -1 << noEta << 1.0 << 1.0 << "";
        // Paused ignores both eta and merge percent: 100 of 1000 bytes gives 0.1 and no time text.
        QTest::newRow("paused keeps no estimate")
            << 2 << qint64(1000) << qint64(100) << 30 << qint64(30) << 0.1 << 0.1 << "";
    }
    void progress()
    {
        QFETCH(int, code);
        QFETCH(qint64, total);
        QFETCH(qint64, downloaded);
        QFETCH(int, merge);
        QFETCH(qint64, eta);
        QFETCH(double, display);
        QFETCH(double, detail);
        QFETCH(QString, timeLeft);
        TaskMetadata m = record(code);
        m.totalBytes = total;
        m.downloadedBytes = downloaded;
        m.mergeProgress = merge;
        m.eta = eta;
        // QCOMPARE on doubles is a fuzzy comparison, so 0.999 matches 999 divided by 1000 without
        // exact float equality.
        QCOMPARE(displayProgress(m), display);
        QCOMPARE(detailProgress(m), detail);
        QCOMPARE(timeLeftText(m), timeLeft);
    }

    void groups_data()
    {
        // Downloaded bytes are set against a total of 100 that groups() fills in. The expected
        // columns are isActiveStatus, isFinishedStatus, isPartlyPaused, and the single category
        // inCategory accepts.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<qint64>("queueId");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("partlyPaused");
        QTest::addColumn<int>("category");
        const qint64 home = 0;
        // Across these rows the category follows a pattern: a torrent is 2, a plain task with a
        // queue id above 0 is 1, and anything else is 0.
        QTest::newRow("queued at home") << 0 << false << home << qint64(0) << false << false << false << 0;
        QTest::newRow("downloading in a queue")
            << 1 << false << qint64(3) << qint64(0) << true << false << false << 1;
        // A negative queue id counts as no queue, category 0, the same as queue 0.
        QTest::newRow("negative queue is home")
            << 6 << false << qint64(-1) << qint64(0) << true << false << false << 0;
        // A torrent is category 2 even when it sits in queue 2, so the torrent test takes
        // precedence over the queue test.
        QTest::newRow("torrent in a queue")
            << 7 << true << qint64(2) << qint64(0) << true << false << false << 2;
        QTest::newRow("reconnecting") << 8 << false << home << qint64(0) << true << false << false << 0;
        QTest::newRow("merging") << 9 << false << home << qint64(0) << true << false << false << 0;
        // Partly paused needs code 2 and downloaded bytes strictly between 0 and the total: 40 of
        // 100 qualifies, while 0 and 100 of 100 do not.
        QTest::newRow("paused part way") << 2 << false << home << qint64(40) << false << false << true << 0;
        QTest::newRow("paused at nothing") << 2 << false << home << qint64(0) << false << false << false << 0;
        QTest::newRow("paused whole") << 2 << false << home << qint64(100) << false << false << false << 0;
        // A failed task with bytes is finished, not partly paused; partly paused applies only to
        // code 2.
        QTest::newRow("failed part way") << 4 << false << home << qint64(40) << false << true << false << 0;
        QTest::newRow("completed torrent") << 3 << true << home << qint64(100) << false << true << false << 2;
        QTest::newRow("cancelled") << 5 << false << qint64(1) << qint64(0) << false << true << false << 1;
        // Code 10 is neither active nor finished, nor partly paused, even with bytes downloaded.
        QTest::newRow("past the last") << 10 << false << home << qint64(40) << false << false << false << 0;
    }
    void groups()
    {
        QFETCH(int, code);
        QFETCH(bool, torrent);
        QFETCH(qint64, queueId);
        QFETCH(qint64, downloaded);
        QFETCH(bool, active);
        QFETCH(bool, finished);
        QFETCH(bool, partlyPaused);
        QFETCH(int, category);
        TaskMetadata m = record(code, torrent);
        m.queueId = queueId;
        m.totalBytes = 100;
        m.downloadedBytes = downloaded;
        QCOMPARE(isActiveStatus(code), active);
        QCOMPARE(isFinishedStatus(code), finished);
        QCOMPARE(isPartlyPaused(m), partlyPaused);
        // Asking categories -1 through 3 proves that only the expected one matches; no row here is
        // accepted by -1 or 3.
        for (int c = -1; c <= 3; ++c)
            QCOMPARE(inCategory(m, c), c == category);
    }

    void partlyPausedNeedsASize()
    {
        // This is the "paused part way" case with totalBytes left at its default: without a size,
        // 40 downloaded bytes must not count as partly paused.
        TaskMetadata m = record(ShowPaused);
        m.downloadedBytes = 40;
        QVERIFY(!isPartlyPaused(m));
    }

    void texts_data()
    {
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("seedingDisabled");
        QTest::addColumn<QString>("upload");
        // Only a completed torrent with seeding disabled shows "NO SEEDING"; a downloading torrent
        // or a completed plain task shows its rate.
        QTest::newRow("completed torrent, seeding off") << true << 3 << true << "NO SEEDING";
        QTest::newRow("completed torrent, seeding on") << true << 3 << false << "2.0 KB/s";
        QTest::newRow("downloading torrent, seeding off") << true << 1 << true << "2.0 KB/s";
        QTest::newRow("completed plain, seeding off") << false << 3 << true << "2.0 KB/s";
    }
    void texts()
    {
        QFETCH(bool, torrent);
        QFETCH(int, code);
        QFETCH(bool, seedingDisabled);
        QFETCH(QString, upload);
        TaskMetadata m = record(code, torrent);
        // Rates are bytes per second: 2048 and 1536 divided by 1024 give "2.0 KB/s" and "1.5
        // KB/s", and 1048576 bytes gives "1.0 MB", so each unit steps by 1024 with one decimal.
        m.uploadSpeed = 2048;
        m.speed = 1536;
        m.totalBytes = 1048576;
        QCOMPARE(uploadSpeedText(m, seedingDisabled), upload);
        QCOMPARE(speedText(m), QStringLiteral("1.5 KB/s"));
        QCOMPARE(sizeText(m), QStringLiteral("1.0 MB"));
    }

    void formatAndQuality_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("quality");
        // formatOf upper-cases the text after the last dot. qualityLabel looks for a resolution
        // mark anywhere in the name, ignoring case, before it falls back to a kind of file chosen
        // by format.
        QTest::newRow("resolution mark") << "show.1080p.mkv"
                                         << "MKV"
                                         << "1080p Full HD";
        QTest::newRow("last dot only") << "archive.tar.gz"
                                       << "GZ"
                                       << "Compressed Archive";
        // With no dot, or with nothing after the last dot, the format is UNKNOWN and the quality
        // is N/A.
        QTest::newRow("no dot") << "setup"
                                << "UNKNOWN"
                                << "N/A";
        QTest::newRow("trailing dot") << "setup."
                                      << "UNKNOWN"
                                      << "N/A";
        // The mark is matched as a bare substring, so the "4k" inside "track4kids" counts.
        QTest::newRow("4k inside a word") << "track4kids.mp3"
                                          << "MP3"
                                          << "4K Ultra HD";
        // Although "1080p" comes first in the name, 2K Quad HD is expected, so the order in which
        // marks are checked decides, not where they sit in the name.
        QTest::newRow("earlier mark wins") << "film.1080p.2k.mp4"
                                           << "MP4"
                                           << "2K Quad HD";
        QTest::newRow("mark in upper case") << "Clip.720P.webm"
                                            << "WEBM"
                                            << "720p HD";
        QTest::newRow("suffix in upper case") << "photo.Jpeg"
                                              << "JPEG"
                                              << "Image File";
        QTest::newRow("document") << "report.pdf"
                                  << "PDF"
                                  << "Document";
        QTest::newRow("program") << "installer.exe"
                                 << "EXE"
                                 << "Executable Program";
        QTest::newRow("disk image") << "debian.iso"
                                    << "ISO"
                                    << "Disk Image";
        // A format in none of the kind lists gives N/A.
        QTest::newRow("unlisted format") << "song.ogg"
                                         << "OGG"
                                         << "N/A";
    }
    void formatAndQuality()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, quality);
        QCOMPARE(formatOf(name), format);
        // qualityLabel is fed formatOf's own result, so a change to formatOf's case or dot rule
        // also changes the quality.
        QCOMPARE(qualityLabel(name, formatOf(name)), quality);
    }

    void fromMap_data()
    {
        QTest::addColumn<QVariantMap>("map");
        // Only the listed fields are checked, and each expected value is compared as the text
        // describe() writes for that field.
        QTest::addColumn<QVariantMap>("expected"); // field -> described value

        // When both spellings are present the camelCase key is used: 10 not 20, "/a" not "/b".
        // downloadedBytes pairs with "downloaded" and errorMessage pairs with "error".
        QTest::newRow("camelCase wins over snake_case")
            << QVariantMap { { u"totalBytes"_s, 10 }, { u"total_bytes"_s, 20 }, { u"downloadedBytes"_s, 4 },
                   { u"downloaded"_s, 8 }, { u"savePath"_s, u"/a"_s }, { u"save_path"_s, u"/b"_s },
                   { u"errorMessage"_s, u"x"_s }, { u"error"_s, u"y"_s }, { u"queueId"_s, 3 },
                   { u"queue_id"_s, 4 }, { u"queueOrder"_s, 5 }, { u"queue_order"_s, 6 },
                   { u"isTorrent"_s, false }, { u"is_torrent"_s, true }, { u"uploadedBytes"_s, 7 },
                   { u"uploaded_bytes"_s, 9 }, { u"playlistId"_s, u"p"_s }, { u"playlist_id"_s, u"q"_s },
                   { u"playlistName"_s, u"P"_s }, { u"playlist_name"_s, u"Q"_s } }
            << QVariantMap { { u"totalBytes"_s, u"10"_s }, { u"downloadedBytes"_s, u"4"_s },
                   { u"savePath"_s, u"/a"_s }, { u"errorMessage"_s, u"x"_s }, { u"queueId"_s, u"3"_s },
                   { u"queueOrder"_s, u"5"_s }, { u"isTorrent"_s, u"false"_s },
                   { u"uploadedBytes"_s, u"7"_s }, { u"playlistId"_s, u"p"_s },
                   { u"playlistName"_s, u"P"_s } };
        // A snake_case key is read when it is alone; seeders, leechers and url have only one
        // spelling.
        QTest::newRow("snake_case when alone")
            << QVariantMap { { u"total_bytes"_s, 20 }, { u"downloaded"_s, 8 }, { u"is_torrent"_s, true },
                   { u"queue_id"_s, 4 }, { u"seeders"_s, 11 }, { u"leechers"_s, 12 },
                   { u"url"_s, u"http://h/f"_s } }
            << QVariantMap { { u"totalBytes"_s, u"20"_s }, { u"downloadedBytes"_s, u"8"_s },
                   { u"isTorrent"_s, u"true"_s }, { u"queueId"_s, u"4"_s }, { u"seeders"_s, u"11"_s },
                   { u"leechers"_s, u"12"_s }, { u"url"_s, u"http://h/f"_s } };
        // "filename" takes precedence over "name" when both are present.
        QTest::newRow("filename before name") << QVariantMap { { u"filename"_s, u"a.bin"_s },
            { u"name"_s, u"b.bin"_s } } << QVariantMap { { u"name"_s, u"a.bin"_s } };
        QTest::newRow("name when alone")
            << QVariantMap { { u"name"_s, u"b.bin"_s } } << QVariantMap { { u"name"_s, u"b.bin"_s } };
        // The map's id of 99 is ignored, and the id passed to metadataFromMap, 5, is used instead.
        // With no status key the status is 0.
        QTest::newRow("the argument is the id")
            << QVariantMap { { u"id"_s, 99 } }
            << QVariantMap { { u"id"_s, u"5"_s }, { u"status"_s, u"0"_s } };
        // A number in status is kept as the display code unchanged, whether it arrives as an int
        // or a qint64.
        QTest::newRow("numeric status is a display code")
            << QVariantMap { { u"status"_s, 7 } } << QVariantMap { { u"status"_s, u"7"_s } };
        QTest::newRow("wide numeric status")
            << QVariantMap { { u"status"_s, qint64(9) } } << QVariantMap { { u"status"_s, u"9"_s } };
        // Text in status goes through displayStatusFromText, so "Completed" gives 3 and
        // "completed" gives the fallback 2.
        QTest::newRow("status text") << QVariantMap { { u"status"_s, u"Completed"_s } }
                                     << QVariantMap { { u"status"_s, u"3"_s } };
        QTest::newRow("lower-case status text")
            << QVariantMap { { u"status"_s, u"completed"_s } } << QVariantMap { { u"status"_s, u"2"_s } };
        // None of these keys is read in either spelling, so the fields keep their defaults: 0, 0,
        // -1, false and -1.
        QTest::newRow("rates, estimate, video flag and merge are never read")
            << QVariantMap { { u"speed"_s, 100 }, { u"uploadSpeed"_s, 5 }, { u"eta"_s, 30 },
                   { u"isVideoDownload"_s, true }, { u"mergeProgress"_s, 50 }, { u"merge_progress"_s, 50 },
                   { u"is_video_download"_s, 1 } }
            << QVariantMap { { u"speed"_s, u"0"_s }, { u"uploadSpeed"_s, u"0"_s }, { u"eta"_s, u"-1"_s },
                   { u"isVideoDownload"_s, u"false"_s }, { u"mergeProgress"_s, u"-1"_s } };
        // QDateTime values are taken as they are, and both come back with the same instant.
        QTest::newRow("date-time values")
            << QVariantMap { { u"createdAt"_s, kCreated }, { u"completedAt"_s, kCompleted } }
            << QVariantMap { { u"createdAt"_s, u"2024-03-01T10:20:30.000Z"_s },
                   { u"completedAt"_s, u"2024-03-02T08:00:05.000Z"_s } };
        // Date text is parsed as ISO, keeping milliseconds. createdAt takes precedence over
        // created_at, and completed_at is read when it is alone.
        QTest::newRow("camelCase date text wins")
            << QVariantMap { { u"createdAt"_s, u"2024-03-01T10:20:30.250Z"_s },
                   { u"created_at"_s, u"2020-01-01T00:00:00Z"_s },
                   { u"completed_at"_s, u"2024-03-02T08:00:05Z"_s } }
            << QVariantMap { { u"createdAt"_s, u"2024-03-01T10:20:30.250Z"_s },
                   { u"completedAt"_s, u"2024-03-02T08:00:05.000Z"_s } };
        // Unparsable or empty date text leaves the field invalid, which describe() renders as an
        // empty string.
        QTest::newRow("unreadable dates")
            << QVariantMap { { u"createdAt"_s, u"yesterday"_s }, { u"completed_at"_s, u""_s } }
            << QVariantMap { { u"createdAt"_s, u""_s }, { u"completedAt"_s, u""_s } };
    }
    void fromMap()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QVariantMap, expected);
        const TaskMetadata m = metadataFromMap(5, map);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(it.key() + QLatin1Char('=') + fieldOf(m, it.key()),
                it.key() + QLatin1Char('=') + it->toString());
    }

    // A task as the engine holds it, then as its stored row reads back: the same record but for
    // what the store does not keep (rates, estimate, video flag, merge percent).
    void fromTaskAndStoredRow()
    {
        DownloadTask task;
        task.id = 41;
        task.url = QStringLiteral("http://127.0.0.1:9/clip.mp4");
        task.fileName = QStringLiteral("clip.mp4");
        task.savePath = QStringLiteral("/downloads");
        task.totalBytes = 1000;
        task.downloaded = 400;
        // Reconnecting is expected to appear as display code 8 in the described record.
        task.status = DownloadTask::Reconnecting;
        task.isTorrent = true;
        task.seeders = 3;
        task.leechers = 4;
        task.uploadedBytes = 77;
        // Fractional rates are truncated toward zero: 1234.9 becomes 1234 and 55.5 becomes 55.
        task.speed = 1234.9;
        task.uploadSpeed = 55.5;
        task.etaSeconds = 12;
        task.queueId = 1;
        task.queueOrder = 2;
        task.playlistId = QStringLiteral("pl");
        task.playlistName = QStringLiteral("Series");
        task.createdAt = kCreated;
        task.completedAt = kCompleted;
        task.errorText = QStringLiteral("retrying");
        task.isVideoDownload = true;
        task.mergeProgress = 30;

        const TaskMetadata live = metadataFromTask(task);
        QCOMPARE(describe(live),
            QStringList({ u"id=41"_s, u"name=clip.mp4"_s, u"totalBytes=1000"_s, u"downloadedBytes=400"_s,
                u"status=8"_s, u"url=http://127.0.0.1:9/clip.mp4"_s, u"savePath=/downloads"_s,
                u"isTorrent=true"_s, u"seeders=3"_s, u"leechers=4"_s, u"uploadedBytes=77"_s, u"speed=1234"_s,
                u"uploadSpeed=55"_s, u"eta=12"_s, u"queueId=1"_s, u"queueOrder=2"_s, u"playlistId=pl"_s,
                u"playlistName=Series"_s, u"createdAt=2024-03-01T10:20:30.000Z"_s,
                u"completedAt=2024-03-02T08:00:05.000Z"_s, u"errorMessage=retrying"_s,
                u"isVideoDownload=true"_s, u"mergeProgress=30"_s }));

        // The task goes through a fresh store and is read back by its id, and an empty row would
        // mean nothing was saved under that id.
        auto db = qv::test::freshStore();
        db->saveTask(&task);
        const QVariantMap row = db->loadTaskMetadata(task.id);
        QVERIFY(!row.isEmpty());
        TaskMetadata expected = live;
        // These reset values are the same defaults that fromMap leaves for keys it never reads.
        expected.speed = 0;
        expected.uploadSpeed = 0;
        expected.eta = -1;
        expected.isVideoDownload = false;
        expected.mergeProgress = -1;
        QCOMPARE(describe(metadataFromStoredRow(task.id, row)), describe(expected));
    }

    void fromStoredRowEdges()
    {
        TaskMetadata defaults;
        defaults.id = 7;
        // An empty row gives a default record with only the passed id set.
        QCOMPARE(describe(metadataFromStoredRow(7, {})), describe(defaults));

        // Status 12 lies past the last code, and created_at carries .250 seconds while
        // completed_at is empty.
        const QVariantMap row { { u"id"_s, qint64(7) }, { u"status"_s, 12 },
            { u"created_at"_s, u"2024-03-01T10:20:30.250Z"_s }, { u"completed_at"_s, u""_s } };
        const TaskMetadata m = metadataFromStoredRow(7, row);
        // An out-of-range stored status falls back to the paused code, as it does for labels.
        QCOMPARE(m.status, int(ShowPaused));
        // The stored text keeps its milliseconds, so the result is kCreated plus 250 ms.
        QCOMPARE(m.createdAt, kCreated.addMSecs(250));
        QVERIFY(!m.completedAt.isValid());
    }

    void truncatedRates()
    {
        DownloadTask task;
        // A small negative rate and a NaN rate must both come out as 0 in the integer fields.
        task.speed = -0.9;
        task.uploadSpeed = std::numeric_limits<double>::quiet_NaN();
        const TaskMetadata m = metadataFromTask(task);
        QCOMPARE(m.speed, qint64(0));
        QCOMPARE(m.uploadSpeed, qint64(0));
    }
};

QV_TEST_MAIN(TestTaskMetadata)
#include "tst_taskmetadata.moc"
