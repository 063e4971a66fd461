#pragma once

// What the on-demand benchmarks share: their figure lines, a private home folder, a store seeded
// with tasks of every kind and live downloads the engine's tick reports on.

#include "tasks/downloadtask.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <random>

class Database;
class DownloadEngine;

namespace bench {

constexpr int kLiveTasks = 200;
constexpr int kStormSeconds = 5;
constexpr int kTickMs = 250; // the engine's progress tick

// --- Figures -------------------------------------------------------------------------------

// One "name: value unit" line.
void figure(const char *name, double value, const char *unit);
// One "prefix name: value unit" line.
void figure(const char *prefix, const char *name, double value, const char *unit);
// A "# text" line saying what was measured.
void note(const QString &text);
double elapsedMs(const QElapsedTimer &clock);
// CPU time of the calling thread: the GUI thread's share of a period, whatever other threads do.
double threadCpuMs();
double residentMiB();

// Runs the event loop for `ms`.
void runEventsFor(int ms);

template <typename Work> double timedMs(Work &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return elapsedMs(clock);
}

// --- The private folder --------------------------------------------------------------------

// Points HOME and every XDG folder at a fresh temporary folder for the life of the program, and
// removes it at the end. Must exist before the application object. `tool` names the program in
// error messages and in the folder's name.
class Sandbox
{
public:
    explicit Sandbox(const char *tool);
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Where the seeded tasks say their files are. The folders are never created: nothing here
    // reads the files, and the engine's once-a-second side-file save of a live task then fails at
    // once instead of writing (and syncing) a file per task on the GUI thread.
    QString downloads() const;

    // Empties the application-data folder (store, backup, key file).
    static void wipeAppData();

private:
    void setDir(const char *var, const QString &sub);

    QString m_root;
};

// --- Seeding -------------------------------------------------------------------------------

struct Seeded
{
    // HTTP tasks that may be made live: unfinished ones first, then finished ones, each shuffled.
    QList<qint64> liveCandidates;
    int finished = 0;
    int torrents = 0;
    int byQueue[3] = { 0, 0, 0 };
};

// Stores `count` tasks (ids 1..count) in the application's store: mostly finished, some paused
// and queued, a few running, a tenth torrents. False when the store cannot be opened or the tasks
// cannot be committed.
bool seedStore(int count, const QString &downloads, std::mt19937 &rng, Seeded &seeded);

// --- Live tasks ----------------------------------------------------------------------------

struct LiveTask
{
    DownloadTask *task = nullptr;
    DownloadTask::Segment *segment = nullptr;
    qint64 bytesPerTick = 0;
};

// Takes the stored tasks `ids` into the engine as running downloads with one segment each, as a
// start would: loaded from the store, Downloading, adopted, their new state announced. Their
// rates leave room for four storms of kStormSeconds before any task reaches its end.
QList<LiveTask> makeLive(
    DownloadEngine &engine, Database &store, const QList<qint64> &ids, std::mt19937 &rng);

// One transfer tick: every live task's segment gains its bytes.
void advanceLive(QList<LiveTask> &live);

} // namespace bench
