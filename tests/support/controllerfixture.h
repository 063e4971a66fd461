#pragma once

#include "app/controllerservices.h"

#include <QtGlobal>

#include <memory>

class AppController;
class DownloadTask;

namespace qv::test {

// Puts the sandbox back to a first start for a controller built in a test: no preferences but
// the pledge, an empty data folder and an empty download tree.
void resetControllerState(bool pledgeAccepted = true);

// A controller built on that fresh state, headless (no registry work, no update service, a
// recording power layer) and without a local server unless `services` say otherwise.
std::unique_ptr<AppController> headlessController(
    const ControllerServices &services = ControllerServices::headlessBuiltIn());

// Whether a post-queue countdown is running, told by whether cancelling it is announced; what
// is already posted is handled first. A countdown it finds is cancelled. Every countdown is
// announced as it starts, so once none runs no power action can come without a new announcement.
bool postActionCountdownRunning(AppController &app);

// A plain HTTP task of the loopback discard port with the given state (no parent, not stored).
DownloadTask *makeTestTask(qint64 id, int status, qint64 queueId = 0);

} // namespace qv::test
