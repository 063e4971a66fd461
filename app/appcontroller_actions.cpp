// The user's actions on tasks: downloading a task again, deleting it, and stopping everything
// or chosen categories forward to the task actions.

#include "appcontroller.h"

#include "app/taskactions.h"
#include "engine/downloadengine.h"
#include "tasks/downloadtask.h"

void AppController::redownloadTask(qlonglong id)
{
    taskActions->redownloadTask(id);
}

void AppController::deleteTask(qlonglong id, bool deleteFiles)
{
    taskActions->deleteTask(id, deleteFiles);
}

void AppController::stopAll()
{
    taskActions->stopAll();
}

void AppController::stopCategories(bool stopHome, bool stopQueue, bool stopTorrent)
{
    taskActions->stopCategories(stopHome, stopQueue, stopTorrent);
}
