// tarrowind-list-model [--sizes N[,N]...]
// Measures the task list model on a real store, for 1,000 and then 10,000 tasks unless --sizes
// says otherwise: reading the start-up ids and listing them, listing every task, each sort key,
// one second's summary poll of the main window, an update storm of 200 live tasks and the memory
// the listing takes. HOME and the XDG folders point at a private temporary folder, so the store,
// its key file and everything else the program writes land there and go with it at the end.
// It prints figures only, one "name: value unit" line each (lines starting with "#" say what was
// measured); nothing is asserted, and it ends by itself.

#include "engine/downloadengine.h"
#include "platform/memory.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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
#include <functional>
#include <malloc.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] = "usage: tarrowind-list-model [--sizes N[,N]...]\n";

constexpr int kLiveTasks = 200;
constexpr int kStormSeconds = 5;
constexpr int kTickMs = 250; // the engine's progress tick
constexpr int kStateChangesPerSecond = 5;
constexpr int kVisibleRows = 30;
constexpr int kSortRuns = 5;
constexpr int kPolls = 20;
constexpr int kMaxSize = 1000000;

// --- Figures -------------------------------------------------------------------------------

void figure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

void note(const QString &text)
{
    std::printf("# %s\n", qPrintable(text));
    std::fflush(stdout);
}

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread: the GUI thread's share of a period, whatever other threads do.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

template <typename Work> double timedMs(Work &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return elapsedMs(clock);
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    const qint64 pages = fields.size() > 1 ? fields.at(1).toLongLong() : 0;
    return double(pages) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double heapInUseMiB()
{
    return double(mallinfo2().uordblks) / 1048576.0;
}

// Whatever the measured calls return goes here, so that no call can be left out as unused.
volatile qint64 g_sink = 0;

// --- The private folder --------------------------------------------------------------------

// Points HOME and every XDG folder at a fresh temporary folder for the life of the program, and
// removes it at the end. Must exist before the application object.
class Sandbox
{
public:
    Sandbox()
    {
        QByteArray base = qgetenv("TMPDIR");
        if (base.isEmpty())
            base = "/tmp";
        QByteArray templ = base + "/qv-list-model-XXXXXX";
        if (!mkdtemp(templ.data())) {
            std::fprintf(stderr, "tarrowind-list-model: cannot create a temporary folder under %s\n",
                base.constData());
            std::exit(1);
        }
        m_root = QString::fromLocal8Bit(templ);
        setDir("HOME", QStringLiteral("home"));
        setDir("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
        setDir("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
        setDir("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
        setDir("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
        setDir("XDG_CONFIG_DIRS", QStringLiteral("etc-xdg"));
        setDir("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
        ::chmod(QFile::encodeName(m_root + QStringLiteral("/runtime")).constData(), 0700);
    }
    ~Sandbox() { QDir(m_root).removeRecursively(); }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Where the seeded tasks say their files are. The folders are never created: nothing here
    // reads the files, and the engine's once-a-second side-file save of a live task then fails at
    // once instead of writing (and syncing) a file per task on the GUI thread.
    QString downloads() const { return m_root + QStringLiteral("/home/Downloads"); }

    // Empties the application-data folder (store, backup, key file) between sizes.
    static void wipeAppData()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    }

private:
    void setDir(const char *var, const QString &sub)
    {
        const QString path = m_root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(var, QFile::encodeName(path));
    }

    QString m_root;
};

// --- Seeding -------------------------------------------------------------------------------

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
const Format kFormats[] = { { ".iso", "Programs" }, { ".zip", "Compressed" }, { ".mp4", "Video" },
    { ".mkv", "Video" }, { ".pdf", "Documents" }, { ".PDF", "Documents" }, { ".exe", "Programs" },
    { ".tar.gz", "Compressed" }, { ".mp3", "Music" }, { ".FLAC", "Music" }, { ".7z", "Compressed" },
    { ".deb", "Programs" }, { ".JPG", "General" }, { ".epub", "Documents" } };
const char *const kErrors[] = { "Connection timed out", "Server replied 404 Not Found", "Disk full",
    "The server closed the connection", "Link expired" };

template <typename T, size_t N> const T &pick(std::mt19937 &rng, const T (&items)[N])
{
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

double uniform(std::mt19937 &rng, double from, double to)
{
    return std::uniform_real_distribution<double>(from, to)(rng);
}

qint64 logUniform(std::mt19937 &rng, double from, double to)
{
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
    return DownloadTask::Preparing;
}

// One stored task: a name of mixed case, a size, dates that grow with the id, a queue, and the
// forwarded cookie and headers an HTTP task keeps (so the rows hold secrets).
void fillTask(DownloadTask &task, qint64 id, int count, std::mt19937 &rng, const QString &downloads,
    const QDateTime &now, QHash<qint64, int> &queueOrders)
{
    task.id = id;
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
        task.queueId = queueRoll < 7 ? 0 : (queueRoll < 9 ? 1 : 2);
    }
    task.queueOrder = queueOrders[task.queueId]++;

    const bool finished = task.status >= DownloadTask::Completed;
    task.totalBytes = (!finished && rng() % 50 == 0) ? 0 : logUniform(rng, 50e3, 8e9);
    const double part = uniform(rng, 0.01, 0.99);
    switch (task.status) {
    case DownloadTask::Completed:
        task.downloaded = task.totalBytes;
        break;
    case DownloadTask::Queued:
    case DownloadTask::Preparing:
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
    const qint64 ageMs = kSpanMs - kSpanMs * id / qMax(count, 1) + jitterMs;
    task.createdAt = now.addMSecs(-qMax<qint64>(0, ageMs));
    if (task.status == DownloadTask::Completed)
        task.completedAt = task.createdAt.addSecs(qint64(uniform(rng, 10.0, 3.0 * 3600.0)));
}

struct Seeded
{
    // HTTP tasks that may be made live: unfinished ones first, then finished ones, each shuffled.
    QList<qint64> liveCandidates;
    int finished = 0;
    int torrents = 0;
    int byQueue[3] = { 0, 0, 0 };
};

// False when the store cannot be opened or the tasks cannot be committed.
bool seedStore(int count, const QString &downloads, std::mt19937 &rng, Seeded &seeded)
{
    Database store;
    if (!store.open()) {
        std::fprintf(stderr, "tarrowind-list-model: the store could not be opened\n");
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<qint64, int> queueOrders;
    QList<qint64> unfinishedHttp;
    QList<qint64> finishedHttp;
    QElapsedTimer clock;
    clock.start();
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
        std::fprintf(stderr, "tarrowind-list-model: the seeded tasks could not be committed\n");
        return false;
    }
    figure("seed (not counted)", elapsedMs(clock), "ms");
    std::shuffle(unfinishedHttp.begin(), unfinishedHttp.end(), rng);
    std::shuffle(finishedHttp.begin(), finishedHttp.end(), rng);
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

// --- Summaries -----------------------------------------------------------------------------

// What the main window asks every second (title, active count, the four category queries for
// each category) and what the tray asks, plus the row count.
void pollOnce(const TaskListModel &model)
{
    qint64 sink = model.getDynamicTitle(false).size() + model.activeCount(false) + model.count();
    for (int category = 0; category < 3; ++category) {
        sink += model.categoryActiveCount(category) + model.categoryPausedCount(category);
        sink += qint64(model.categoryActiveProgress(category) * 100.0);
        sink += qint64(model.categoryPausedProgress(category) * 100.0);
    }
    sink += model.activeDownloadingTaskId() + model.activeTorrentTooltip().size();
    g_sink = g_sink + sink;
}

double medianPollMs(const TaskListModel &model)
{
    std::vector<double> runs;
    for (int i = 0; i < kPolls; ++i)
        runs.push_back(timedMs([&] { pollOnce(model); }));
    return median(runs);
}

// --- The update storm ----------------------------------------------------------------------

struct LiveTask
{
    DownloadTask *task = nullptr;
    DownloadTask::Segment *segment = nullptr;
    qint64 bytesPerTick = 0;
};

// Takes the stored tasks `ids` into the engine as running downloads with one segment each, as a
// start would: loaded from the store, Downloading, adopted, their new state announced.
QList<LiveTask> makeLive(DownloadEngine &engine, Database &store, const QList<qint64> &ids, std::mt19937 &rng)
{
    QList<LiveTask> live;
    for (qint64 id : ids) {
        DownloadTask *task = store.loadTask(id);
        if (!task)
            continue;
        if (task->totalBytes < 1)
            task->totalBytes = logUniform(rng, 50e6, 4e9);
        task->downloaded = qint64(uniform(rng, 0.0, 0.9) * double(task->totalBytes));
        task->status = DownloadTask::Downloading;
        auto *segment = new DownloadTask::Segment;
        segment->end = task->totalBytes - 1;
        segment->downloaded = task->downloaded;
        task->segments.append(segment);
        // 50 KB/s to 5 MB/s, slowed where needed so that no task reaches its end during the storms.
        const qint64 rate = logUniform(rng, 50e3, 5e6);
        const qint64 room = (task->totalBytes - task->downloaded) / (4 * kStormSeconds * 1000 / kTickMs);
        live.append({ task, segment, qMax<qint64>(0, qMin(rate * kTickMs / 1000, room)) });
        engine.adoptTask(task);
        emit engine.taskStateChanged(id);
        emit engine.taskUpdated(id);
    }
    return live;
}

// Runs the event loop until every timer already due has fired and the model's coalesced work
// of the last 90 ms has run.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(3 * TaskListModel::kCoalesceMs, &loop, &QEventLoop::quit);
    loop.exec();
}

struct StormFigures
{
    double seconds = 0;
    double cpuMs = 0;
    double viewMs = 0;
    qint64 updates = 0;
    qint64 dataChanged = 0;
    qint64 rowsRefreshed = 0;
    qint64 resets = 0;
    qint64 stateChanges = 0;
};

void readRow(const TaskListModel &model, int row)
{
    const QModelIndex index = model.index(row, 0);
    qint64 sink = 0;
    for (int role = TaskListModel::TaskIdRole; role <= TaskListModel::QueueIdRole; ++role)
        sink += model.data(index, role).isValid() ? 1 : 0;
    g_sink = g_sink + sink;
}

// Five seconds of the event loop with the live tasks advancing their bytes every 250 ms (the
// engine's own tick turns that into taskUpdated), optionally with state changes of random live
// tasks, and a view that reads every role of each changed row and of the top rows on a reset.
StormFigures runStorm(DownloadEngine &engine, TaskListModel &model, QList<LiveTask> &live,
    int stateChangesPerSecond, std::mt19937 &rng)
{
    StormFigures figures;
    QObject scope; // the connections below end with it
    // The view reads every role of rows first..last; its slots never block, so the time inside
    // them is as good as CPU time.
    const auto readRows = [&](int first, int last) {
        QElapsedTimer inside;
        inside.start();
        for (int row = first; row <= last; ++row)
            readRow(model, row);
        figures.rowsRefreshed += qMax(0, last - first + 1);
        figures.viewMs += elapsedMs(inside);
    };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &scope,
        [&](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            ++figures.dataChanged;
            readRows(topLeft.row(), bottomRight.row());
        });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &scope, [&] {
        ++figures.resets;
        readRows(0, qMin(kVisibleRows, model.rowCount()) - 1);
    });
    QObject::connect(&engine, &DownloadEngine::taskUpdated, &scope, [&] { ++figures.updates; });

    QTimer transfer;
    transfer.setTimerType(Qt::PreciseTimer);
    transfer.setInterval(kTickMs);
    QObject::connect(&transfer, &QTimer::timeout, &scope, [&] {
        for (LiveTask &one : live)
            one.segment->downloaded = qMin(one.segment->downloaded + one.bytesPerTick, one.task->totalBytes);
    });
    QTimer states;
    states.setTimerType(Qt::PreciseTimer);
    states.setInterval(stateChangesPerSecond > 0 ? 1000 / stateChangesPerSecond : 1000);
    QObject::connect(&states, &QTimer::timeout, &scope, [&] {
        if (live.isEmpty())
            return;
        DownloadTask *task = live.at(qsizetype(rng() % quint32(live.size()))).task;
        task->status = task->status == DownloadTask::Downloading ? DownloadTask::Reconnecting
                                                                 : DownloadTask::Downloading;
        ++figures.stateChanges;
        // As the engine announces a new state.
        emit engine.taskStateChanged(task->id);
        emit engine.taskUpdated(task->id);
    });

    QEventLoop loop;
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double cpuStart = threadCpuMs();
    wall.start();
    transfer.start();
    if (stateChangesPerSecond > 0)
        states.start();
    stop.start(kStormSeconds * 1000);
    loop.exec();
    figures.cpuMs = threadCpuMs() - cpuStart;
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    return figures;
}

void printStorm(const char *prefix, const StormFigures &f)
{
    const auto line = [&](const char *name, double value, const char *unit) {
        figure(QByteArray(prefix).append(' ').append(name).constData(), value, unit);
    };
    const double s = qMax(f.seconds, 1e-9);
    line("gui thread cpu", f.cpuMs / s, "ms/s");
    line("view reads", f.viewMs / s, "ms/s");
    line("taskUpdated", double(f.updates) / s, "/s");
    line("dataChanged", double(f.dataChanged) / s, "/s");
    line("resets", double(f.resets) / s, "/s");
    line("rows refreshed", double(f.rowsRefreshed) / s, "/s");
    if (f.stateChanges > 0)
        line("state changes", double(f.stateChanges) / s, "/s");
}

// --- One size ------------------------------------------------------------------------------

// False when the store fails; the figures printed so far stand.
bool measure(int count, const Sandbox &sandbox)
{
    std::printf("== %d tasks ==\n", count);
    std::mt19937 rng(20240611u + quint32(count));
    Seeded seeded;
    if (!seedStore(count, sandbox.downloads(), rng, seeded))
        return false;

    // The program's start: a store opened afresh, the engine, the list.
    Database store;
    if (!store.open()) {
        std::fprintf(stderr, "tarrowind-list-model: the store could not be opened again\n");
        return false;
    }
    DownloadEngine engine;
    engine.setDatabase(&store);

    QList<qint64> startup;
    const double readMs = timedMs([&] {
        const QList<qint64> active = store.loadActiveIds(1000);
        const QList<qint64> finished = store.loadCompletedIds(TaskListModel::kPageSize, 0);
        QSet<qint64> seen;
        for (qint64 id : active + finished) {
            if (!seen.contains(id)) {
                seen.insert(id);
                startup.append(id);
            }
        }
    });
    figure("read start-up ids", readMs, "ms");
    {
        TaskListModel cold(&engine);
        figure("initial ids", timedMs([&] { cold.setInitialIds(startup); }), "ms");
        note(QStringLiteral("start-up list: %1 rows (unfinished, at most 1000, then the newest %2 finished)")
                 .arg(cold.rowCount())
                 .arg(TaskListModel::kPageSize));
    }

    QList<qint64> all;
    const double readAllMs = timedMs([&] {
        const QSet<qint64> ids = store.loadAllTaskIds();
        all = QList<qint64>(ids.cbegin(), ids.cend());
    });
    figure("read all ids", readAllMs, "ms");
    std::sort(all.begin(), all.end(), std::greater<qint64>());
    qv::platform::trimHeap();
    const double residentBefore = residentMiB();
    const double heapBefore = heapInUseMiB();
    TaskListModel model(&engine);
    figure("list all cold", timedMs([&] { model.setInitialIds(all); }), "ms");
    figure("list all warm", timedMs([&] { model.setInitialIds(all); }), "ms");
    figure("memory resident", residentMiB(), "MiB");
    // The engine returns freed heap to the system now and then; what stays is the listing's.
    qv::platform::trimHeap();
    const double resident = residentMiB();
    figure("memory resident after heap trim", resident, "MiB");
    figure("memory taken by the listing", resident - residentBefore, "MiB");
    figure("heap in use by the listing", heapInUseMiB() - heapBefore, "MiB");

    // Each key in turn, so that no run sorts rows its own key has just ordered.
    struct SortCase
    {
        const char *key;
        bool descending;
        std::vector<double> runs;
    };
    std::vector<SortCase> sorts;
    for (const char *key : { "default", "name", "size", "status", "date" }) {
        sorts.push_back({ key, false, {} });
        sorts.push_back({ key, true, {} });
    }
    for (int run = 0; run < kSortRuns; ++run) {
        for (SortCase &one : sorts) {
            const QString key = QString::fromLatin1(one.key);
            one.runs.push_back(timedMs([&] { model.sortBy(key, one.descending); }));
        }
    }
    note(QStringLiteral("sorts: all %1 rows, warm cache, median of %2, no view attached")
             .arg(count)
             .arg(kSortRuns));
    for (const SortCase &one : sorts) {
        const QByteArray name
            = QByteArray("sort ") + one.key + (one.descending ? " descending" : " ascending");
        figure(name.constData(), median(one.runs), "ms");
    }
    model.sortBy(QStringLiteral("default"), false);

    note(QStringLiteral("poll: 17 calls over all %1 rows, median of %2").arg(count).arg(kPolls));
    figure("poll", medianPollMs(model), "ms");

    const QList<qint64> chosen = seeded.liveCandidates.mid(0, kLiveTasks);
    QList<LiveTask> live;
    figure("make live", timedMs([&] { live = makeLive(engine, store, chosen, rng); }), "ms");
    settle();
    figure("poll with live tasks", medianPollMs(model), "ms");

    note(QStringLiteral(
        "storm: %1 live tasks among %2 rows for %3 s; their bytes advance every %4 ms and the "
        "engine's own progress tick emits taskUpdated for each; the view reads all 18 roles "
        "of every row in each dataChanged range, and of the top %5 rows on a reset; the GUI thread's CPU "
        "time counts all it does, the engine's tick included")
             .arg(live.size())
             .arg(model.rowCount())
             .arg(kStormSeconds)
             .arg(kTickMs)
             .arg(kVisibleRows));
    printStorm("storm", runStorm(engine, model, live, 0, rng));
    note(QStringLiteral(
        "storm with states: the same, plus a state change (status flipped between Downloading "
        "and Reconnecting, announced as the engine does) of a random live task %1 times a second")
             .arg(kStateChangesPerSecond));
    printStorm("storm with states", runStorm(engine, model, live, kStateChangesPerSecond, rng));
    return true;
}

bool parseSizes(const QString &text, QList<int> *sizes)
{
    sizes->clear();
    for (const QString &part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int size = part.trimmed().toInt(&ok);
        if (!ok || size < 1 || size > kMaxSize)
            return false;
        sizes->append(size);
    }
    return !sizes->isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    Sandbox sandbox;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.local"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarrowind"));

    QList<int> sizes { 1000, 10000 };
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty()) {
        if (args.size() != 2 || args.at(0) != QLatin1String("--sizes") || !parseSizes(args.at(1), &sizes)) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    for (int size : std::as_const(sizes)) {
        Sandbox::wipeAppData();
        if (!measure(size, sandbox))
            return 1;
    }
    return 0;
}
