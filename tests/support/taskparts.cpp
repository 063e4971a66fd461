/*
 * Builds TaskParts: openStore either clears the settings and app data for a new store or reopens
 * the existing file, and then the engine is pointed at that store.
 */
#include "taskparts.h"

#include "enginetestaccess.h"
#include "storefixture.h"

#include <QSettings>

namespace qv::test {

namespace {

std::unique_ptr<Database> openStore(bool fresh)
{
    if (fresh) {
        QSettings().clear();
        return freshStore();
    }
    auto db = std::make_unique<Database>();
    if (!db->open())
        qWarning("test store did not open");
    return db;
}

} // namespace

TaskParts::TaskParts(bool fresh)
    : store(openStore(fresh))
{
    engine.setDatabase(store.get());
}

DownloadTask *TaskParts::live(DownloadTask *task)
{
    // Registers through the test-access helper rather than the engine's normal path.
    EngineTestAccess::register_(engine, task);
    return task;
}

} // namespace qv::test
