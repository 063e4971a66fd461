// tarrowind-window-bench
// Measures the window on a store of 10,000 tasks: the time from loading the window to its first
// frame; the frame intervals and the GUI thread's CPU time while the home list scrolls from top to
// bottom and back at a steady, fast pace, first with the start-up list and then with every task
// listed, and for a few seconds at a mouse wheel's pace; how long each sort key blocks the GUI
// thread (the call and the frame that shows it); the same frame figures during an update storm of
// 200 live tasks, with the list still and while it scrolls; and the memory resident once every
// task is listed.
// It starts the controller, the theme and the window as the program does, in a private home
// folder (HOME and the XDG folders point at a temporary folder that goes at the end), with the
// first-run pledge accepted. Run it under a display, e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" tarrowind-window-bench
// It prints figures only, one "name: value unit" line each (lines starting with "#" say what was
// measured); nothing is asserted, and every wait is bounded, so it ends by itself.

#include "app/appcontroller.h"
#include "benchsupport.h"
#include "browser/clipboardmonitor.h"
#include "browser/registryintegration.h"
#include "engine/downloadengine.h"
#include "media/clipcontroller.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "ui/thememanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace bench;

namespace {

constexpr int kTaskCount = 10000;
// A fast, steady scroll, as when the scroll bar is dragged: about 300 rows a second.
constexpr double kPacePxPerSecond = 20000.0;
// A mouse wheel turned on and on: about 30 rows a second.
constexpr double kWheelPxPerSecond = 2000.0;
// A row of the home list with its gaps, in the classic styles.
constexpr double kRowPx = 66.0;
// No pass takes longer than this, whatever the list's height.
constexpr int kPassTimeoutMs = 60000;
constexpr int kFrameTimeoutMs = 10000;
constexpr double kStallMs = 50.0;
constexpr int kSortRounds = 3;
const QSize kWindowSize(1000, 640);

// --- Frames --------------------------------------------------------------------------------

// The times at which a window's frames reached the screen, from the thread that swapped them (the
// render thread of a threaded render loop), on the program's clock.
class FrameClock
{
public:
    explicit FrameClock(const QElapsedTimer &clock)
        : m_clock(clock)
    {
    }

    void watch(QQuickWindow *window)
    {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this] { stamp(m_swaps); }, Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window, [this] { stamp(m_syncs); },
            Qt::DirectConnection);
    }

    qsizetype count() const
    {
        const QMutexLocker lock(&m_mutex);
        return qsizetype(m_swaps.size());
    }

    // The swap times from the `from`th on, in ms.
    std::vector<double> since(qsizetype from) const
    {
        const QMutexLocker lock(&m_mutex);
        std::vector<double> times;
        for (size_t i = size_t(from); i < m_swaps.size(); ++i)
            times.push_back(double(m_swaps[i]) / 1e6);
        return times;
    }

    double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

    // When the first frame whose scene was taken from the items after `ms` reached the screen;
    // negative while there is none. A frame swapped later may have been synchronised earlier,
    // while the GUI thread was still busy: that one shows nothing of what it did since.
    double firstFrameSyncedAfter(double ms) const
    {
        const QMutexLocker lock(&m_mutex);
        const auto after = [ms](qint64 ns) { return double(ns) / 1e6 >= ms; };
        const auto sync = std::find_if(m_syncs.cbegin(), m_syncs.cend(), after);
        if (sync == m_syncs.cend())
            return -1.0;
        const auto swap
            = std::find_if(m_swaps.cbegin(), m_swaps.cend(), [sync](qint64 ns) { return ns >= *sync; });
        return swap == m_swaps.cend() ? -1.0 : double(*swap) / 1e6;
    }

private:
    void stamp(std::vector<qint64> &times)
    {
        const QMutexLocker lock(&m_mutex);
        times.push_back(m_clock.nsecsElapsed());
    }

    const QElapsedTimer &m_clock;
    mutable QMutex m_mutex;
    std::vector<qint64> m_swaps;
    std::vector<qint64> m_syncs;
};

// Runs the event loop until `window` has swapped `frames` more frames (asking for one first), or
// `timeoutMs` has passed. False on the timeout.
bool waitForFrames(QQuickWindow *window, int frames, int timeoutMs = kFrameTimeoutMs)
{
    QEventLoop loop;
    int seen = 0;
    bool arrived = false;
    // The loop is the context: a swap on the render thread is delivered to the GUI thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (++seen >= frames) {
            arrived = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    window->update();
    loop.exec();
    return arrived;
}

struct FrameFigures
{
    int frames = 0;
    double seconds = 0;
    double meanMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
    int stalls = 0;
    double cpuMsPerSecond = 0;
};

FrameFigures frameFigures(const std::vector<double> &swaps, double seconds, double cpuMs)
{
    FrameFigures f;
    f.frames = int(swaps.size());
    f.seconds = seconds;
    f.cpuMsPerSecond = cpuMs / qMax(seconds, 1e-9);
    std::vector<double> intervals;
    for (size_t i = 1; i < swaps.size(); ++i)
        intervals.push_back(swaps[i] - swaps[i - 1]);
    if (intervals.empty())
        return f;
    double sum = 0;
    for (double one : intervals) {
        sum += one;
        f.stalls += one > kStallMs ? 1 : 0;
    }
    f.meanMs = sum / double(intervals.size());
    std::sort(intervals.begin(), intervals.end());
    const size_t rank = size_t(std::ceil(0.95 * double(intervals.size())));
    f.p95Ms = intervals[qMax<size_t>(rank, 1) - 1];
    f.maxMs = intervals.back();
    return f;
}

void printFrames(const char *prefix, const FrameFigures &f)
{
    const auto line
        = [&](const char *name, double value, const char *unit) { figure(prefix, name, value, unit); };
    line("frames", f.frames, "frames");
    line("duration", f.seconds, "s");
    line("frame interval mean", f.meanMs, "ms");
    line("frame interval p95", f.p95Ms, "ms");
    line("frame interval max", f.maxMs, "ms");
    line("frames over 50 ms", f.stalls, "frames");
    line("gui thread cpu", f.cpuMsPerSecond, "ms/s");
}

// --- The list ------------------------------------------------------------------------------

// The first list view below `item` that shows `model`.
QQuickItem *findListView(QQuickItem *item, QObject *model)
{
    if (!item)
        return nullptr;
    if (item->inherits("QQuickListView") && item->property("model").value<QObject *>() == model)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findListView(child, model))
            return found;
    }
    return nullptr;
}

double prop(const QQuickItem *item, const char *name)
{
    return item->property(name).toDouble();
}

// Moves the list's contentY once per frame (as the window's animations advance, before the
// frame is synchronised), at a steady pace: down to the end and back to the top, then done;
// or, bouncing, for a given time. A pass also ends when the list moves itself by more than a
// row (a model reset throws it back to the top).
class Scroller
{
public:
    enum Outcome { Done, ThrownBack, TimedOut };

    Scroller(QQuickWindow *window, QQuickItem *list, const FrameClock &clock,
        double pxPerSecond = kPacePxPerSecond)
        : m_window(window)
        , m_list(list)
        , m_clock(clock)
        , m_pace(pxPerSecond)
    {
    }

    Outcome pass() { return run(false, kPassTimeoutMs); }
    void bounceFor(int ms) { run(true, ms); }
    // How far the list has been moved, in px.
    double travelled() const { return m_travelled; }
    // How often the list moved itself.
    int jumps() const { return m_jumps; }

private:
    double top() const { return prop(m_list, "originY"); }
    double bottom() const
    {
        return qMax(top(), top() + prop(m_list, "contentHeight") - prop(m_list, "height"));
    }

    void moveTo(double y, double from)
    {
        // Where the list should be at the next frame; a reset the move itself starts (the home
        // page fetches more rows at the end) shows there.
        m_list->setProperty("contentY", y);
        m_travelled += std::abs(y - from);
        m_expected = y;
    }

    Outcome run(bool bounce, int ms)
    {
        QEventLoop loop;
        Outcome outcome = TimedOut;
        bool down = true;
        double last = m_clock.nowMs();
        m_list->setProperty("contentY", top());
        m_expected = prop(m_list, "contentY");
        const auto step = [&] {
            const double now = m_clock.nowMs();
            const double move = m_pace * (now - last) / 1000.0;
            last = now;
            const double y = prop(m_list, "contentY");
            if (std::abs(y - m_expected) > kRowPx) {
                ++m_jumps;
                if (!bounce) {
                    outcome = ThrownBack;
                    loop.quit();
                    return;
                }
            }
            // The first time the end is reached counts: the home page may fetch more rows then.
            if (down && (y >= bottom() - 0.5 || m_list->property("atYEnd").toBool()))
                down = false;
            else if (!down && y <= top() + 0.5) {
                if (!bounce) {
                    outcome = Done;
                    loop.quit();
                    return;
                }
                down = true;
            }
            moveTo(down ? qMin(bottom(), y + move) : qMax(top(), y - move), y);
            // The next frame comes whether or not this one moved anything.
            m_window->update();
        };
        const QMetaObject::Connection tick
            = QObject::connect(m_window, &QQuickWindow::afterAnimating, &loop, step, Qt::DirectConnection);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        m_window->update();
        loop.exec();
        QObject::disconnect(tick);
        return outcome;
    }

    QQuickWindow *m_window;
    QQuickItem *m_list;
    const FrameClock &m_clock;
    const double m_pace;
    double m_travelled = 0;
    double m_expected = 0;
    int m_jumps = 0;
};

// The frame figures of whatever `work` does with the event loop running.
template <typename Work> FrameFigures measureFrames(const FrameClock &frames, Work &&work)
{
    const qsizetype first = frames.count();
    const double cpuStart = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    work();
    const double cpuMs = threadCpuMs() - cpuStart;
    return frameFigures(frames.since(first), double(wall.nsecsElapsed()) / 1e9, cpuMs);
}

void describeList(const char *what, const QQuickItem *list, const TaskListModel &model)
{
    note(QStringLiteral("%1: %2 rows in the model, list content %3 px high (%4 px shown)")
             .arg(QLatin1String(what))
             .arg(model.rowCount())
             .arg(prop(list, "contentHeight"), 0, 'f', 0)
             .arg(prop(list, "height"), 0, 'f', 0));
}

// Counts the model's resets while it lives.
class ResetCounter
{
public:
    explicit ResetCounter(const TaskListModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_scope, [this] { ++m_resets; });
    }
    int resets() const { return m_resets; }

private:
    QObject m_scope;
    int m_resets = 0;
};

void printTravel(const char *prefix, const Scroller &scroller, const FrameFigures &figures, int resets)
{
    figure(prefix, "rows passed per frame", scroller.travelled() / kRowPx / qMax(figures.frames, 1), "rows");
    figure(prefix, "model resets", resets, "resets");
    figure(prefix, "jumps of the list by itself", scroller.jumps(), "jumps");
}

void scrollPass(const char *prefix, QQuickWindow *window, QQuickItem *list, const FrameClock &frames,
    const TaskListModel &model)
{
    Scroller scroller(window, list, frames);
    const ResetCounter counter(model);
    Scroller::Outcome outcome = Scroller::Done;
    const FrameFigures figures = measureFrames(frames, [&] { outcome = scroller.pass(); });
    if (outcome == Scroller::TimedOut)
        note(QStringLiteral("%1: the pass did not end within %2 s; figures of what ran")
                 .arg(QLatin1String(prefix))
                 .arg(kPassTimeoutMs / 1000));
    if (outcome == Scroller::ThrownBack)
        note(QStringLiteral("%1: the list moved itself by more than a row (the model was reset %2 times), "
                            "which ended the pass; figures of what ran")
                 .arg(QLatin1String(prefix))
                 .arg(counter.resets()));
    printFrames(prefix, figures);
    printTravel(prefix, scroller, figures, counter.resets());
}

// Scrolls down and up from the top for kStormSeconds at `pxPerSecond`.
void bounce(const char *prefix, QQuickWindow *window, QQuickItem *list, const FrameClock &frames,
    const TaskListModel &model, double pxPerSecond)
{
    Scroller scroller(window, list, frames, pxPerSecond);
    const ResetCounter counter(model);
    const FrameFigures figures = measureFrames(frames, [&] { scroller.bounceFor(kStormSeconds * 1000); });
    printFrames(prefix, figures);
    printTravel(prefix, scroller, figures, counter.resets());
}

// How long `work` plus the frame that shows its outcome take, in ms; negative when no frame came.
template <typename Work> double blockedMs(QQuickWindow *window, const FrameClock &frames, Work &&work)
{
    const double start = frames.nowMs();
    work();
    const double end = frames.nowMs();
    for (int tries = 0; tries < 5 && frames.firstFrameSyncedAfter(end) < 0; ++tries)
        waitForFrames(window, 1);
    const double shown = frames.firstFrameSyncedAfter(end);
    return shown < 0 ? -1.0 : shown - start;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

const char *graphicsApiName(QQuickWindow *window)
{
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
        return "the software adaptation (QPainter)";
    case QSGRendererInterface::OpenGL:
        return "OpenGL";
    case QSGRendererInterface::Vulkan:
        return "Vulkan";
    default:
        return "another graphics API";
    }
}

} // namespace

int main(int argc, char **argv)
{
    Sandbox sandbox("window-bench");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.local"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarrowind"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3.4"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QElapsedTimer programClock;
    programClock.start();
    FrameClock frames(programClock);

    std::mt19937 rng(20240611u + quint32(kTaskCount));
    Seeded seeded;
    if (!seedStore(kTaskCount, sandbox.downloads(), rng, seeded))
        return 1;
    // Accepted in an earlier run: no first-run screen covers the list.
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
    QSettings().sync();

    // The program's start, without the clean-up of the previous run: that would pause the seeded
    // running downloads for the window to resume, and their links lead nowhere.
    auto *theme = new ThemeManager(&app);
    auto *controller = new AppController(ControllerServices::headlessBuiltIn(), &app);
    auto *clip = new ClipController(&app);
    TaskListModel &model = *controller->taskModel;

    QQmlApplicationEngine engine;
    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("Theme"), theme);
    context->setContextProperty(QStringLiteral("App"), controller);
    context->setContextProperty(QStringLiteral("TaskModel"), &model);
    context->setContextProperty(QStringLiteral("Clipboard"), controller->clipboardMonitor);
    context->setContextProperty(QStringLiteral("Registry"), controller->registry);
    context->setContextProperty(QStringLiteral("Clip"), clip);

    const double loadStart = frames.nowMs();
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    const double loadMs = frames.nowMs() - loadStart;
    auto *mainWindow = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!mainWindow) {
        std::fprintf(stderr, "tarrowind-window-bench: qrc:/qml/Main.qml did not load as a window\n");
        return 1;
    }
    frames.watch(mainWindow);
    // As the program does once the window exists: the start-up list is filled now.
    QMetaObject::invokeMethod(
        controller,
        [controller, &engine] {
            controller->afterQmlLoaded();
            controller->setQmlEngine(&engine);
        },
        Qt::QueuedConnection);
    const ResetCounter startResets(model);
    const bool firstFrame = waitForFrames(mainWindow, 1, 30000);
    const int rowsAtFirstFrame = model.rowCount();
    figure("window load (compile and create)", loadMs, "ms");
    if (firstFrame)
        figure("load to first frame", frames.since(0).front() - loadStart, "ms");
    else
        note(QStringLiteral("the main window showed no frame within 30 s"));
    note(QStringLiteral("main window %1x%2, drawn with %3 on the platform \"%4\"")
             .arg(mainWindow->width())
             .arg(mainWindow->height())
             .arg(QLatin1String(graphicsApiName(mainWindow)), QGuiApplication::platformName()));

    // The home list: in the main window, or else the home page alone in a plain window.
    QQuickWindow *window = mainWindow;
    QQuickItem *list = findListView(mainWindow->contentItem(), &model);
    std::unique_ptr<QQuickView> alone;
    if (!list) {
        alone = std::make_unique<QQuickView>(&engine, nullptr);
        alone->setResizeMode(QQuickView::SizeRootObjectToView);
        alone->resize(kWindowSize);
        alone->setColor(theme->background());
        alone->setSource(QUrl(QStringLiteral("qrc:/qml/home/HomePage.qml")));
        list = findListView(alone->rootObject(), &model);
        if (!list) {
            std::fprintf(stderr, "tarrowind-window-bench: no list of the tasks in the home page\n");
            return 1;
        }
        // Only the window measured draws.
        mainWindow->hide();
        window = alone.get();
        frames.watch(window);
        const double showStart = frames.nowMs();
        const qsizetype first = frames.count();
        alone->show();
        if (waitForFrames(window, 1, 30000))
            figure("home page alone: show to first frame", frames.since(first).front() - showStart, "ms");
        note(QStringLiteral("Main.qml shows no list of the tasks: qrc:/qml/home/HomePage.qml is measured "
                            "alone in a plain window of %1x%2 (the main window hidden)")
                 .arg(kWindowSize.width())
                 .arg(kWindowSize.height()));
    }
    // Whatever start-up work is still queued runs before the measuring.
    runEventsFor(500);
    waitForFrames(window, 2);

    note(QStringLiteral("%1 tasks stored; scrolling moves contentY every frame at %2 px/s (about %3 rows/s), "
                        "down until the end is reached and back to the top; a stall is a frame "
                        "interval over %4 ms")
             .arg(kTaskCount)
             .arg(kPacePxPerSecond, 0, 'f', 0)
             .arg(kPacePxPerSecond / kRowPx, 0, 'f', 0)
             .arg(kStallMs, 0, 'f', 0));
    note(QStringLiteral(
        "start-up list: %1 rows at the first frame, %2 before scrolling (model resets since the "
        "load: %3)")
             .arg(rowsAtFirstFrame)
             .arg(model.rowCount())
             .arg(startResets.resets()));
    describeList("start-up list", list, model);
    scrollPass("scroll start-up list", window, list, frames, model);

    QList<qint64> all;
    {
        const QSet<qint64> ids = controller->database->loadAllTaskIds();
        all = QList<qint64>(ids.cbegin(), ids.cend());
        std::sort(all.begin(), all.end(), std::greater<qint64>());
    }
    list->setProperty("contentY", prop(list, "originY"));
    waitForFrames(window, 1);
    double listCallMs = 0;
    const double listAllMs
        = blockedMs(window, frames, [&] { listCallMs = timedMs([&] { model.setInitialIds(all); }); });
    figure("list all: setInitialIds", listCallMs, "ms");
    figure("list all: call and next frame", listAllMs, "ms");
    runEventsFor(300);
    waitForFrames(window, 2);
    figure("memory resident after listing all", residentMiB(), "MiB");
    describeList("all listed", list, model);
    scrollPass("scroll all", window, list, frames, model);
    note(QStringLiteral("wheel pace: %1 px/s (about %2 rows/s), down and up from the top for %3 s")
             .arg(kWheelPxPerSecond, 0, 'f', 0)
             .arg(kWheelPxPerSecond / kRowPx, 0, 'f', 0)
             .arg(kStormSeconds));
    bounce("scroll all at wheel pace", window, list, frames, model, kWheelPxPerSecond);

    // Sorts, from the top of the list, each key after another key.
    const char *const keys[] = { "default", "name", "size", "status", "date" };
    std::vector<double> callRuns[5];
    std::vector<double> blockedRuns[5];
    for (int round = 0; round < kSortRounds; ++round) {
        for (int k = 0; k < 5; ++k) {
            const QString key = QString::fromLatin1(keys[k]);
            double callMs = 0;
            blockedRuns[k].push_back(blockedMs(
                window, frames, [&] { callMs = timedMs([&] { model.sortBy(key, round % 2 == 1); }); }));
            callRuns[k].push_back(callMs);
            runEventsFor(100);
        }
    }
    note(
        QStringLiteral("sorts: all %1 rows, ascending and descending in turn, median and largest of %2 runs; "
                       "blocked is the call and the frame after it")
            .arg(model.rowCount())
            .arg(kSortRounds));
    for (int k = 0; k < 5; ++k) {
        const QByteArray name = QByteArray("sort ") + keys[k];
        figure((name + " call median").constData(), medianOf(callRuns[k]), "ms");
        figure((name + " blocked median").constData(), medianOf(blockedRuns[k]), "ms");
        figure((name + " blocked max").constData(),
            *std::max_element(blockedRuns[k].begin(), blockedRuns[k].end()), "ms");
    }
    model.sortBy(QStringLiteral("default"), false);
    waitForFrames(window, 2);

    // The storm: live tasks whose bytes advance every tick; the engine's own tick reports them.
    const QList<qint64> chosen = seeded.liveCandidates.mid(0, kLiveTasks);
    QList<LiveTask> live = makeLive(*controller->engine, *controller->database, chosen, rng);
    QTimer transfer;
    transfer.setTimerType(Qt::PreciseTimer);
    transfer.setInterval(kTickMs);
    // Now and then a download pauses or goes on again, as the user or a link error does: its
    // row changes group and moves.
    int ticks = 0;
    QObject::connect(&transfer, &QTimer::timeout, &transfer, [&] {
        advanceLive(live);
        if (++ticks % 2 || live.isEmpty())
            return;
        DownloadTask *task = live.at((ticks / 2) % live.size()).task;
        task->status
            = task->status == DownloadTask::Paused ? DownloadTask::Downloading : DownloadTask::Paused;
        emit controller->engine->taskStateChanged(task->id);
    });
    transfer.start();
    runEventsFor(3 * TaskListModel::kCoalesceMs);
    note(
        QStringLiteral("storm: %1 live tasks among %2 rows for %3 s; their bytes advance every %4 ms and the "
                       "engine's own progress tick reports each; one of them pauses or goes on again twice a "
                       "second; the GUI thread's CPU time counts all it does")
            .arg(live.size())
            .arg(model.rowCount())
            .arg(kStormSeconds)
            .arg(kTickMs));
    list->setProperty("contentY", prop(list, "originY"));
    // Frames come as rows change or animate; a still window draws nothing else.
    printFrames("storm, list still", measureFrames(frames, [] { runEventsFor(kStormSeconds * 1000); }));
    bounce("storm while scrolling", window, list, frames, model, kPacePxPerSecond);
    bounce("storm while scrolling at wheel pace", window, list, frames, model, kWheelPxPerSecond);
    transfer.stop();
    figure("memory resident at the end", residentMiB(), "MiB");
    return 0;
}
