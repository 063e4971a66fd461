// Queues: starting queued downloads and the daily schedule. The queue scheduler arrives with
// the task list; until then the controller's timers and task state changes call in here and
// nothing is started on its own.

#include "appcontroller.h"

void AppController::processQueue() { }

void AppController::onSchedulerTick() { }
