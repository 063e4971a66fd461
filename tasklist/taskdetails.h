#pragma once

#include <QVariantList>
#include <QVariantMap>

class DownloadTask;
struct TaskMetadata;

namespace qv::tasklist {

// The map the progress windows, the main window and the torrent page read of one task: names,
// texts, byte counts, queue place and the format and quality guessed from the name. An empty map
// for the record of id 0. `queueBackground` is the live task's flag (false when it is not live).
QVariantMap detailMap(const TaskMetadata &meta, bool queueBackground, bool seedingDisabled);

// One map per byte range of a live task, in the task's order; an empty slot leaves a gap in the
// numbering.
QVariantList segmentList(const DownloadTask &task);

} // namespace qv::tasklist
