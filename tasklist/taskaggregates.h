#pragma once

#include <QList>
#include <QString>

class TaskSnapshots;
struct TaskMetadata;

// The summaries the main window polls every second over the listed tasks, and the choice of the
// tasks that a bulk clear deletes. Each walks the listed ids in row order and reads every task
// once through the snapshots, which keep the store out of the poll.
namespace qv::tasklist {

// Which tasks a summary takes.
enum class Taken {
    Completed, // display code 3
    Active, // Downloading, Preparing, Resuming, Reconnecting, Merging
    PartlyPaused, // Paused with some but not all of its bytes
    Waiting, // Queued or Paused, whatever the progress
};

struct TaskFilter
{
    Taken taken = Taken::Active;
    bool excludeTorrents = false;
    bool torrentsOnly = false;
    int category = -1; // -1: every category
};

struct Tally
{
    int count = 0;
    double meanProgress = 0.0; // byte progress; 0 when nothing is counted
};

Tally tally(const QList<qint64> &ids, const TaskSnapshots &snapshots, const TaskFilter &filter);

// "Downloading a.iso • 42%", "Downloading • 16%", "Tarrowind — HOME • 30%" or "Tarrowind — HOME".
QString windowTitle(const QList<qint64> &ids, const TaskSnapshots &snapshots, bool excludeTorrents);
// Name, progress and time left of the first active torrent, three lines; a fixed text without one.
QString torrentTooltip(const QList<qint64> &ids, const TaskSnapshots &snapshots);
// The first listed task with display code 1 (torrents only) or with an active status; -1 without.
qint64 firstDownloadingTorrent(const QList<qint64> &ids, const TaskSnapshots &snapshots);
qint64 firstActiveTask(const QList<qint64> &ids, const TaskSnapshots &snapshots);

// What a bulk clear deletes. With neither home nor queue chosen the torrent flag picks: torrents
// alone when it is set, every category when nothing is set.
struct ClearRequest
{
    bool home = false;
    bool queue = false;
    bool torrent = false;
    int onlyStatus = -1; // a display code the task must have; -1: any
    qint64 fromMs = 0; // time range over creation (else completion) time; 0 and 0: none
    qint64 toMs = 0;
    bool anyCategory = false; // ignore the three flags (the plain "clear completed" and "clear error")
};

QList<qint64> tasksToClear(const QList<qint64> &ids, const TaskSnapshots &snapshots, ClearRequest request);

// Halves away from zero, as the percentages of the title and the tooltip are shown.
int roundPercent(double percent);

} // namespace qv::tasklist
