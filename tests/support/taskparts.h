#pragma once

#include "app/preferences.h"
#include "engine/downloadengine.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"

#include <memory>

class DownloadTask;

namespace qv::test {

// What the task topics are built on, without a controller: a fresh store in the sandbox, an
// engine that persists through it, the task list over the engine and the preferences (the
// settings store emptied first). With `fresh` false the store and the settings a previous
// process left are kept.
struct TaskParts
{
    explicit TaskParts(bool fresh = true);

    // Puts `task` (not stored) into the engine as a live task.
    DownloadTask *live(DownloadTask *task);

    // Declared in the order of their dependencies; destroyed the other way round.
    std::unique_ptr<Database> store;
    DownloadEngine engine;
    TaskListModel list { &engine };
    Preferences preferences;
};

} // namespace qv::test
