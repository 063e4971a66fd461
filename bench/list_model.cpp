// tarrowind-list-model [--sizes N[,N]...]
// Measures the task list model on a real store, for 1,000 and then 10,000 tasks unless --sizes
// says otherwise: reading the start-up ids and listing them, listing every task, each sort key,
// one second's summary poll of the main window, an update storm of 200 live tasks and the memory
// the listing takes. HOME and the XDG folders point at a private temporary folder, so the store,
// its key file and everything else the program writes land there and go with it at the end.
// It prints figures only, one "name: value unit" line each (lines starting with "#" say what was
// measured); nothing is asserted, and it ends by itself.

#include "benchsupport.h"
#include "engine/downloadengine.h"
#include "platform/memory.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <random>
#include <vector>

using namespace bench;

namespace {

const char kUsage[] = "usage: tarrowind-list-model [--sizes N[,N]...]\n";

constexpr int kStateChangesPerSecond = 5;
constexpr int kVisibleRows = 30;
constexpr int kSortRuns = 5;
constexpr int kPolls = 20;
constexpr int kMaxSize = 1000000;

// --- Figures -------------------------------------------------------------------------------

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

double heapInUseMiB()
{
    return double(mallinfo2().uordblks) / 1048576.0;
}

// Whatever the measured calls return goes here, so that no call can be left out as unused.
volatile qint64 g_sink = 0;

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

// Runs the event loop until every timer already due has fired and the model's coalesced work
// of the last 90 ms has run.
void settle()
{
    runEventsFor(3 * TaskListModel::kCoalesceMs);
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
    QObject::connect(&transfer, &QTimer::timeout, &scope, [&] { advanceLive(live); });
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
    const auto line
        = [&](const char *name, double value, const char *unit) { figure(prefix, name, value, unit); };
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
    Sandbox sandbox("list-model");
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
