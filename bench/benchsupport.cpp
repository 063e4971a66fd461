/*
 * Helpers for benchmark programs. They print figures and "#" notes to stdout and measure wall
 * time, thread CPU time and resident memory, and runEventsFor runs the event loop for a fixed
 * time. Sandbox redirects HOME and the XDG variables to a fresh temporary folder that it deletes
 * on destruction; only code that reads those variables after construction sees it. seedStore fills
 * the task store with pseudo-random tasks drawn from the caller's generator, so one seed rebuilds
 * the same store. makeLive then loads chosen ids into the engine as running single-segment
 * downloads, and each advanceLive call moves every one of them forward by its fixed per-tick
 * amount.
 */
#include "benchsupport.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// The name error messages start with; the sandbox sets it.
QByteArray g_tool = "tarrowind-bench";

} // namespace

// --- Figures -------------------------------------------------------------------------------

void figure(const char *name, double value, const char *unit)
{
    // Two decimals, then a flush, so each line appears at once even when stdout is a pipe.
    std::printf("%s: %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

void figure(const char *prefix, const char *name, double value, const char *unit)
{
    // Prefix and name are joined by one space, so "cold" and "load" print as "cold load: 12.34
    // ms".
    figure(QByteArray(prefix).append(' ').append(name).constData(), value, unit);
}

void note(const QString &text)
{
    std::printf("# %s\n", qPrintable(text));
    std::fflush(stdout);
}

double elapsedMs(const QElapsedTimer &clock)
{
    // Nanoseconds to milliseconds: 2 500 000 ns gives 2.5.
    return double(clock.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread: the GUI thread's share of a period, whatever other threads do.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void runEventsFor(int ms)
{
    QEventLoop loop;
    // The timer is a child of the loop, and network and timer events run in the meantime.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    // The second statm field is the resident size in pages: for example, 25600 pages of 4096 bytes
    // give 100 MiB. An unreadable file gives 0.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    const qint64 pages = fields.size() > 1 ? fields.at(1).toLongLong() : 0;
    return double(pages) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// --- The private folder --------------------------------------------------------------------

Sandbox::Sandbox(const char *tool)
{
    // Every later error message names this tool.
    g_tool = QByteArray("tarrowind-") + tool;
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    // mkdtemp replaces the XXXXXX in place, so templ then holds the created folder's path.
    QByteArray templ = base + "/qv-" + tool + "-XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::fprintf(
            stderr, "%s: cannot create a temporary folder under %s\n", g_tool.constData(), base.constData());
        std::exit(1);
    }
    // m_root must be set before setDir, which builds every path on it.
    m_root = QString::fromLocal8Bit(templ);
    setDir("HOME", QStringLiteral("home"));
    setDir("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    setDir("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    setDir("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
    setDir("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    setDir("XDG_CONFIG_DIRS", QStringLiteral("etc-xdg"));
    // Next, the runtime folder is set to mode 0700, the mode the XDG base directory rules require
    // of it.
    setDir("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    ::chmod(QFile::encodeName(m_root + QStringLiteral("/runtime")).constData(), 0700);
}

Sandbox::~Sandbox()
{
    // Removes everything under the root, including the seeded store and any written download
    // folders.
    QDir(m_root).removeRecursively();
}

QString Sandbox::downloads() const
{
    // Nothing here creates this folder; makeLive's mkpath of a save path below it creates it when
    // needed.
    return m_root + QStringLiteral("/home/Downloads");
}

void Sandbox::wipeAppData()
{
    // On Linux this location lies under the redirected XDG_DATA_HOME, so only the sandbox's copy
    // is removed.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

void Sandbox::setDir(const char *var, const QString &sub)
{
    const QString path = m_root + QLatin1Char('/') + sub;
    // mkpath also creates missing parents, so "home/.cache" works even if "home" were not yet
    // there.
    QDir().mkpath(path);
    qputenv(var, QFile::encodeName(path));
}

// --- Seeding -------------------------------------------------------------------------------

namespace {

// A stem is a first word, separator, second word, separator and a number below 2024, for example
// "Kernel_v2.1187".
const char *const kFirstWords[] = { "ubuntu", "Debian", "Fedora-Workstation", "holiday", "Family_Photos",
    "ProjectReport", "lecture", "Podcast", "invoice", "Setup", "backup", "Vacation", "concert", "README",
    "dataset", "Firmware", "wallpaper", "Album", "tutorial", "GameOfLife", "annual-review", "Kernel",
    "driver", "OpenData", "Thesis", "recipes", "Mixtape", "screencast", "MAP_tiles", "Archive" };
const char *const kSecondWords[] = { "Final", "draft", "v2", "HD", "live", "amd64", "x86_64", "Part",
    "season", "EP", "remastered", "Full", "lite", "Beta", "release", "SCAN", "copy", "Update" };
const char *const kSeparators[] = { " ", "-", "_", "." };

struct Format
{
    const char *suffix;
    const char *folder;
};
// Each suffix is paired with the folder its tasks are saved under; upper-case suffixes appear too.
const Format kFormats[] = { { ".iso", "Programs" }, { ".zip", "Compressed" }, { ".mp4", "Video" },
    { ".mkv", "Video" }, { ".pdf", "Documents" }, { ".PDF", "Documents" }, { ".exe", "Programs" },
    { ".tar.gz", "Compressed" }, { ".mp3", "Music" }, { ".FLAC", "Music" }, { ".7z", "Compressed" },
    { ".deb", "Programs" }, { ".JPG", "General" }, { ".epub", "Documents" } };
const char *const kErrors[] = { "Connection timed out", "Server replied 404 Not Found", "Disk full",
    "The server closed the connection", "Link expired" };

template <typename T, size_t N> const T &pick(std::mt19937 &rng, const T (&items)[N])
{
    // The index is drawn from 0 to N-1 inclusive.
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

double uniform(std::mt19937 &rng, double from, double to)
{
    return std::uniform_real_distribution<double>(from, to)(rng);
}

qint64 logUniform(std::mt19937 &rng, double from, double to)
{
    // Log-uniform: between 50e3 and 8e9, a size from 50 KB to 500 KB is as likely as one from 500
    // KB to 5 MB.
    return qint64(std::exp(uniform(rng, std::log(from), std::log(to))));
}

QString hexToken(std::mt19937 &rng, int length)
{
    static const char kHex[] = "0123456789abcdef";
    QString token;
    for (int i = 0; i < length; ++i)
        token += QLatin1Char(kHex[rng() % 16]);
    return token;
}

// Mostly finished tasks, some paused and queued, a few running: each status takes the rolls
// (out of 1000) below its bound that the statuses before it left.
struct StatusShare
{
    int below;
    int status;
};
// A roll of 0–699 gives Completed (70%), 700–759 Failed, 760–799 Cancelled, 800–899 Paused,
// 900–979 Queued, 980–994 Downloading and 995–999 Preparing.
const StatusShare kStatusShares[] = { { 700, DownloadTask::Completed }, { 760, DownloadTask::Failed },
    { 800, DownloadTask::Cancelled }, { 900, DownloadTask::Paused }, { 980, DownloadTask::Queued },
    { 995, DownloadTask::Downloading }, { 1000, DownloadTask::Preparing } };

int seededStatus(std::mt19937 &rng)
{
    const int roll = int(rng() % 1000);
    for (const StatusShare &share : kStatusShares) {
        if (roll < share.below)
            return share.status;
    }
    // The roll is at most 999, so the table always answers before this line.
    return DownloadTask::Preparing;
}

// One stored task: a name of mixed case, a size, dates that grow with the id, a queue, and the
// forwarded cookie and headers an HTTP task keeps (so the rows hold secrets).
void fillTask(DownloadTask &task, qint64 id, int count, std::mt19937 &rng, const QString &downloads,
    const QDateTime &now, QHash<qint64, int> &queueOrders)
{
    task.id = id;
    // About one task in ten is a torrent.
    task.isTorrent = rng() % 10 == 0;
    task.status = seededStatus(rng);
    const Format &format = pick(rng, kFormats);
    const QString stem = QString::fromLatin1(pick(rng, kFirstWords)) + QLatin1String(pick(rng, kSeparators))
        + QString::fromLatin1(pick(rng, kSecondWords)) + QLatin1String(pick(rng, kSeparators))
        + QString::number(rng() % 2024);
    task.fileName = task.isTorrent ? stem : stem + QLatin1String(format.suffix);
    task.savePath = downloads + QLatin1Char('/') + QLatin1String(task.isTorrent ? "Torrents" : format.folder);
    if (task.isTorrent) {
        task.url = QStringLiteral("magnet:?xt=urn:btih:%1&dn=%2")
                       .arg(hexToken(rng, 40), QString::fromLatin1(QUrl::toPercentEncoding(stem)));
        task.seeders = int(rng() % 200);
        task.leechers = int(rng() % 80);
    } else {
        task.url = QStringLiteral("https://mirror%1.example.org/pub/%2")
                       .arg(rng() % 9 + 1)
                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(task.fileName)));
        task.cookies = QStringLiteral("session=%1; csrftoken=%2").arg(hexToken(rng, 32), hexToken(rng, 24));
        const QJsonObject headers { { QStringLiteral("User-Agent"),
                                        QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101")
                                            + QStringLiteral(" Firefox/118.0") },
            { QStringLiteral("Referer"),
                QStringLiteral("https://www.example.org/downloads/") + hexToken(rng, 8) } };
        task.headersJson = QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact));
        const int queueRoll = int(rng() % 10);
        // Out of ten rolls, 7 go to queue 0, 2 to queue 1 and 1 to queue 2.
        task.queueId = queueRoll < 7 ? 0 : (queueRoll < 9 ? 1 : 2);
    }
    // Each queue keeps its own counter, so orders run 0, 1, 2 and so on within a queue in id
    // order.
    task.queueOrder = queueOrders[task.queueId]++;

    // Statuses ordered at or after Completed count as finished.
    const bool finished = task.status >= DownloadTask::Completed;
    // Only unfinished tasks draw this roll, and one in fifty gets an unknown size of 0; the draws
    // must stay in this order for a seed to rebuild the same store.
    task.totalBytes = (!finished && rng() % 50 == 0) ? 0 : logUniform(rng, 50e3, 8e9);
    const double part = uniform(rng, 0.01, 0.99);
    switch (task.status) {
    case DownloadTask::Completed:
        task.downloaded = task.totalBytes;
        break;
    case DownloadTask::Queued:
    case DownloadTask::Preparing:
        // Queued and Preparing tasks are partly downloaded in one case out of three.
        task.downloaded = rng() % 3 == 0 ? qint64(part * double(task.totalBytes)) : 0;
        break;
    default:
        task.downloaded = qint64(part * double(task.totalBytes));
        break;
    }
    if (task.status == DownloadTask::Failed)
        task.errorText = QString::fromLatin1(pick(rng, kErrors));
    if (task.isTorrent && task.status == DownloadTask::Completed)
        task.uploadedBytes = qint64(uniform(rng, 0.0, 3.0) * double(task.totalBytes));

    // Two years of downloads, the newest last, with some hours of jitter.
    constexpr qint64 kSpanMs = 730LL * 24 * 3600 * 1000;
    const qint64 jitterMs = qint64(uniform(rng, -12.0, 12.0) * 3600.0 * 1000.0);
    // With 1000 tasks, id 500 is about a year old and id 1000 is about jitter old; clamping at 0
    // keeps any date from lying in the future.
    const qint64 ageMs = kSpanMs - kSpanMs * id / qMax(count, 1) + jitterMs;
    task.createdAt = now.addMSecs(-qMax<qint64>(0, ageMs));
    if (task.status == DownloadTask::Completed)
        task.completedAt = task.createdAt.addSecs(qint64(uniform(rng, 10.0, 3.0 * 3600.0)));
}

} // namespace

// False when the store cannot be opened or the tasks cannot be committed.
bool seedStore(int count, const QString &downloads, std::mt19937 &rng, Seeded &seeded)
{
    Database store;
    if (!store.open()) {
        std::fprintf(stderr, "%s: the store could not be opened\n", g_tool.constData());
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<qint64, int> queueOrders;
    QList<qint64> unfinishedHttp;
    QList<qint64> finishedHttp;
    QElapsedTimer clock;
    clock.start();
    // When the transaction starts, every save is committed together; otherwise each save stands
    // alone.
    const bool oneTransaction = store.beginTransaction();
    for (qint64 id = 1; id <= count; ++id) {
        DownloadTask task;
        fillTask(task, id, count, rng, downloads, now, queueOrders);
        store.saveTask(&task);
        const bool finished = task.status >= DownloadTask::Completed;
        seeded.finished += finished ? 1 : 0;
        seeded.torrents += task.isTorrent ? 1 : 0;
        ++seeded.byQueue[task.queueId];
        if (!task.isTorrent)
            (finished ? finishedHttp : unfinishedHttp).append(id);
    }
    if (oneTransaction && !store.commitTransaction()) {
        std::fprintf(stderr, "%s: the seeded tasks could not be committed\n", g_tool.constData());
        return false;
    }
    figure("seed (not counted)", elapsedMs(clock), "ms");
    std::shuffle(unfinishedHttp.begin(), unfinishedHttp.end(), rng);
    std::shuffle(finishedHttp.begin(), finishedHttp.end(), rng);
    // Unfinished tasks come first, so taking a prefix prefers them over finished ones.
    seeded.liveCandidates = unfinishedHttp + finishedHttp;
    note(QStringLiteral("%1 tasks stored%2: %3 finished, %4 torrents, queues 0/1/2 hold %5/%6/%7")
             .arg(count)
             .arg(oneTransaction ? QStringLiteral(" in one transaction") : QString())
             .arg(seeded.finished)
             .arg(seeded.torrents)
             .arg(seeded.byQueue[0])
             .arg(seeded.byQueue[1])
             .arg(seeded.byQueue[2]));
    return true;
}

// --- Live tasks ----------------------------------------------------------------------------

// Takes the stored tasks `ids` into the engine as running downloads with one segment each, as a
// start would: loaded from the store, Downloading, adopted, their new state announced.
QList<LiveTask> makeLive(DownloadEngine &engine, Database &store, const QList<qint64> &ids, std::mt19937 &rng)
{
    QList<LiveTask> live;
    for (qint64 id : ids) {
        DownloadTask *task = store.loadTask(id);
        if (!task)
            continue;
        // A task of unknown size gets 50 MB to 4 GB, so it has room to progress.
        if (task->totalBytes < 1)
            task->totalBytes = logUniform(rng, 50e6, 4e9);
        task->downloaded = qint64(uniform(rng, 0.0, 0.9) * double(task->totalBytes));
        task->status = DownloadTask::Downloading;
        // Its folder exists, so the engine's side files are really written.
        QDir().mkpath(task->savePath);
        auto *segment = new DownloadTask::Segment;
        // The single segment spans the whole file, with its end byte inclusive.
        segment->end = task->totalBytes - 1;
        segment->downloaded = task->downloaded;
        task->segments.append(segment);
        // 50 KB/s to 5 MB/s, slowed where needed so that no task reaches its end during the storms.
        const qint64 rate = logUniform(rng, 50e3, 5e6);
        // Room is the remaining bytes divided by four times the ticks in one storm: with 1 000 000
        // bytes left and 100 ticks per storm, at most 2500 bytes per tick.
        const qint64 room = (task->totalBytes - task->downloaded) / (4 * kStormSeconds * 1000 / kTickMs);
        // The rate is converted to bytes per tick: 1 MB/s with 100 ms ticks gives 100 000 bytes.
        live.append({ task, segment, qMax<qint64>(0, qMin(rate * kTickMs / 1000, room)) });
        engine.adoptTask(task);
        // Emitted from outside the engine, so listeners react as they would to a real start.
        emit engine.taskStateChanged(id);
        emit engine.taskUpdated(id);
    }
    return live;
}

void advanceLive(QList<LiveTask> &live)
{
    for (LiveTask &one : live)
        one.segment->downloaded = qMin(one.segment->downloaded + one.bytesPerTick, one.task->totalBytes);
}

} // namespace bench
