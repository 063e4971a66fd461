#pragma once

#include "app/controllerservices.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class AppController;
class DownloadTask;
class QProcess;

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

// The program itself, next to the test programs, and its log file in the test's private home.
QString programPath();
QString logFilePath();
// Starts the program as a user starts it: offscreen, and without the local server so no test ever
// touches the real port.
void startProgram(QProcess &program, const QStringList &arguments = {});

// The feedback relay's outcomes as the controller reports them.
extern const QString kFeedbackSent;
extern const QString kFeedbackFailed;

// A plain HTTP task of the loopback discard port with the given state (no parent, not stored).
DownloadTask *makeTestTask(qint64 id, int status, qint64 queueId = 0);

} // namespace qv::test
