/*
 * Shared helpers for tests: they return the test sandbox to a first start, build a headless
 * AppController on it, start the real program in a child process and make bare tasks.
 * headlessController resets the state before it constructs, so each controller begins with cleared
 * settings, an empty data folder and an empty download folder.
 */
#include "controllerfixture.h"

#include "app/appcontroller.h"
#include "tasks/downloadtask.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

namespace qv::test {

const QString kFeedbackSent = QStringLiteral("Thanks! Your report was sent. 💙");
const QString kFeedbackFailed
    = QStringLiteral("Couldn't send right now — please check your connection and try again.");

QString programPath()
{
    // The program is looked up one folder above the folder of the test binary.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tarrowind");
}

QString logFilePath()
{
    return appDataDir() + QStringLiteral("/qml_debug.txt");
}

void startProgram(QProcess &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The whole system environment is copied and only these two entries are added, so everything
    // else is inherited. The offscreen platform lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QV_HEADLESS_TEST"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.start(programPath(), arguments);
}

void resetControllerState(bool pledgeAccepted)
{
    // The clear runs first and the pledge is written after it; in the other order the clear would
    // wipe the pledge.
    QSettings().clear();
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), pledgeAccepted);
    wipeAppData();
    QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).removeRecursively();
}

std::unique_ptr<AppController> headlessController(const ControllerServices &services)
{
    resetControllerState();
    return std::make_unique<AppController>(services);
}

bool postActionCountdownRunning(AppController &app)
{
    // Handles events already posted, so any countdown they start is running before the cancel. The
    // spy is created before the cancel call, so an announcement emitted during that call is
    // recorded.
    QCoreApplication::sendPostedEvents();
    QSignalSpy cancelled(&app, &AppController::postActionCancelled);
    app.cancelPostQueueAction();
    return !cancelled.isEmpty();
}

DownloadTask *makeTestTask(qint64 id, int status, qint64 queueId)
{
    auto *task = new DownloadTask;
    task->id = id;
    task->url = QStringLiteral("http://127.0.0.1:9/t%1.bin").arg(id);
    task->fileName = QStringLiteral("t%1.bin").arg(id);
    task->savePath = appDataDir() + QStringLiteral("/test-tasks");
    task->status = status;
    task->queueId = queueId;
    return task;
}

} // namespace qv::test
