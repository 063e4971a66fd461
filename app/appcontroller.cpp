#include "appcontroller.h"
#include "app/appbuild.h"

#include "app/crashguard.h"
#include "app/filenaming.h"
#include "app/preferences.h"
#include "app/queuepreferences.h"
#include "app/savefolders.h"
#include "app/startuprecovery.h"
#include "app/taskactions.h"
#include "app/taskcompletion.h"
#include "app/torrentservice.h"
#include "app/trayicon.h"
#include "browser/clipboardmonitor.h"
#include "browser/nativehost.h"
#include "browser/registryintegration.h"
#include "engine/downloadengine.h"
#include "media/streammerger.h"
#include "media/videosites.h"
#include "platform/desktop.h"
#include "platform/power.h"
#include "platform/windowframe.h"
#include "tasklist/queueengine.h"
#include "tasklist/seriesgrouping.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "ui/dynamictranslator.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

constexpr int kResolverKillWaitMs = 30000;

} // namespace

AppController::AppController(const ControllerServices &serviceConfig, QObject *parent)
    : QObject(parent)
    , windowFrames(std::make_unique<qv::platform::DesktopWindowFrames>())
    , services(serviceConfig)
    , desktop(std::make_unique<qv::platform::SystemDesktopServices>())
{
    preferences = new Preferences(this);
    // Every text of the components created below already passes through the table.
    translator = new DynamicTranslator([this] { return language(); }, this);
    QCoreApplication::installTranslator(translator);

    engine = new DownloadEngine(this);
    engine->setHost(this);
    engine->setVideoSiteRules(&qv::media::engineRules());
    engine->setMediaSteps(new StreamMerger(engine));
    taskModel = new TaskListModel(engine, this);
    taskModel->setHost(this);
    nativeHost = new NativeHost(this);
    nativeHost->setBuildNumber(appBuildNumber());
    database = new Database(this);
    clipboardMonitor = new ClipboardMonitor(this);
    clipboardMonitor->enabled = autoDetectPlaylist();
    trayIcon = new TrayIcon(this);
    updateTrayIconFiles();
    registry = new RegistryIntegration(this);
    connectPreferences();
    createTaskTopics();

    applySpeedLimit();

    database->open();
    engine->setDatabase(database);
    torrents = new TorrentService(*preferences, *engine, *database, services.torrentLoopbackOnly, this);
    connect(torrents, &TorrentService::tasksChanged, this, &AppController::tasksChanged);

    auto *backupTimer = new QTimer(this);
    connect(backupTimer, &QTimer::timeout, this, [this] {
        if (database)
            database->backupNow();
    });
    backupTimer->start(services.backupIntervalMs);

    createQueueTopics();
    auto *queueTimer = new QTimer(this);
    connect(queueTimer, &QTimer::timeout, this, &AppController::processQueue);
    queueTimer->start(services.queueIntervalMs);

    naming = new FileNaming(
        *database, *engine, [this] { return services.clock().toMSecsSinceEpoch(); }, this);
    saveFolders = new SaveFolders(*preferences, this);
    SaveFolders::createDefaultFolders();
    createIntake();

    schedulerTimer = new QTimer(this);
    connect(schedulerTimer, &QTimer::timeout, this, &AppController::onSchedulerTick);
    schedulerTimer->start(services.schedulerTickMs);

    if (!services.headless) {
        registry->installIntegration(QString());
        if (registry->isCurrentProcessAdmin())
            registry->installBrowserExtension(true);
    }

    connect(nativeHost, &NativeHost::showRequested, this, &AppController::showRequested);
    connect(nativeHost, &NativeHost::clipRequested, this, &AppController::clipRequested);
    connect(nativeHost, &NativeHost::argumentsReceived, this, &AppController::onArgumentsReceived);
    connect(nativeHost, &NativeHost::urlIntercepted, this, &AppController::onUrlIntercepted);
    connect(nativeHost, &NativeHost::extensionDetected, this, &AppController::onExtensionDetected);
    connect(engine, &DownloadEngine::downloadWarning, this,
        [this](qint64, const QString &message) { showNotification(tr("Heads up"), message); });
    connect(trayIcon, &TrayIcon::requestShow, this, &AppController::showRequested);
    connect(trayIcon, &TrayIcon::requestQuit, qApp, &QCoreApplication::quit);
    // Qt 6.4 reports no colour-scheme changes, and the desktop has no light or dark variant of
    // the application icon to follow them with: the icon is applied once.
    applyAppIcon();
    connect(engine, &DownloadEngine::taskRemoved, this, [this](qint64 id) {
        database->deleteTask(id);
        emit tasksChanged();
        emit taskRemoved(id);
    });
    connect(engine, &DownloadEngine::taskStateChanged, this, &AppController::onTaskStateChanged);
    connect(engine, &DownloadEngine::taskUpdated, this, &AppController::tasksChanged);
    connect(engine, &DownloadEngine::taskFinished, this, &AppController::onTaskFinished);
    // After the completion handler, so what it stored is checkpointed too.
    connect(engine, &DownloadEngine::taskFinished, this, [this] {
        if (database)
            database->flushWal();
    });
    connect(engine, &DownloadEngine::requestResolveYoutubeTask, this, &AppController::resolveYoutubeTask);

    if (services.listenPort)
        m_ipcBindFailed = !nativeHost->start(*services.listenPort);

    // Updates, what's new, the crash guard and the memory trim. The installer picks up a
    // verified installer the previous run left waiting before a reached update is forgotten.
    networkManager = new QNetworkAccessManager(this);
    createUpdateTopics();
    createCrashTopics();
    clearUpdatePendingIfUpToDate();
    if (!services.headless)
        initWhatsNew();
    auto *gcTimer = new QTimer(this);
    connect(gcTimer, &QTimer::timeout, this, &AppController::onGcTick);
    gcTimer->start(services.gcIntervalMs);
}

AppController::~AppController()
{
    m_crashGuard->endSession();
    // The engine and the translator outlive this object's own part: from here on the engine
    // stands alone, and no text asks this object for the language.
    engine->setHost(nullptr);
    delete translator;
    translator = nullptr;

    // Tearing the engine down cancels its running transfers and reports each one as Cancelled.
    // Those reports must not reach the store or the list: the tasks were interrupted by the
    // shut-down, not cancelled by the user, and the next start resumes them from what the
    // store says now.
    disconnect(engine, nullptr, this, nullptr);
    disconnect(engine, nullptr, taskModel, nullptr);
}

void AppController::createTaskTopics()
{
    const auto uniqueName
        = [this](const QString &name, const QString &folder) { return getUniqueFilename(name, folder); };
    taskActions = new TaskActions(
        *engine, *database, *taskModel, uniqueName, [this] { setQueueActive(false); }, this);
    taskActions->setRedownloadPollMs(services.redownloadPollMs);
    connect(taskActions, &TaskActions::tasksChanged, this, &AppController::tasksChanged);
    connect(taskActions, &TaskActions::stopAllConfirmed, this, &AppController::stopAllConfirmed);

    completion = new TaskCompletion(*engine, *database, *taskModel, *preferences, uniqueName, this);
    connect(completion, &TaskCompletion::tasksChanged, this, &AppController::tasksChanged);
    connect(completion, &TaskCompletion::downloadCompleted, this, &AppController::downloadCompleted);
    connect(completion, &TaskCompletion::queueTaskCompleted, this, &AppController::queueTaskCompleted);
    connect(completion, &TaskCompletion::downloadStatsChanged, this, &AppController::downloadStatsChanged);
    connect(completion, &TaskCompletion::subtitlesDownloaded, this, &AppController::subtitlesDownloaded);
    connect(
        completion, &TaskCompletion::showTorrentImportDialog, this, &AppController::showTorrentImportDialog);
    connect(completion, &TaskCompletion::notificationRequested, this, &AppController::showNotification);
    connect(completion, &TaskCompletion::torrentImportOffered, this,
        &AppController::safeEmitShowTorrentImportDialog);
    connect(completion, &TaskCompletion::queueRunRequested, this, &AppController::processQueue);
    connect(completion, &TaskCompletion::torrentQueueRunRequested, this, &AppController::processTorrentQueue);
    connect(completion, &TaskCompletion::queuePostActionDue, this, &AppController::triggerQueuePostAction);
    connect(completion, &TaskCompletion::allWorkDone, this, [this] {
        // The global action fires once per arming by an intake.
        if (!postActionArmed)
            return;
        postActionArmed = false;
        triggerPostQueueAction();
    });

    recovery = new StartupRecovery(*engine, *database, *taskModel, *preferences, this);
    connect(recovery, &StartupRecovery::tasksChanged, this, &AppController::tasksChanged);
    connect(recovery, &StartupRecovery::queueRunRequested, this, &AppController::processQueue);
}

void AppController::setWindowFrames(std::unique_ptr<qv::platform::WindowFrames> frames)
{
    windowFrames = std::move(frames);
}

void AppController::onTaskStateChanged(qint64 id)
{
    if (DownloadTask *task = engine->task(id)) {
        database->saveTask(task);
        switch (task->status) {
        case DownloadTask::Downloading:
            // Progress windows are for downloads the user started and watches.
            if (!task->transient && !task->isTorrent && !task->isQueueBackground)
                emit taskStarted(id);
            break;
        case DownloadTask::Paused:
            stopResolving(id);
            break;
        case DownloadTask::Cancelled: {
            taskModel->keepReleasedTask(id);
            // The engine lets go of the task only once this emission is over, and only of this
            // task object: a re-download may have brought the id back by then.
            QTimer::singleShot(0, this, [this, id, cancelled = QPointer<DownloadTask>(task)] {
                if (cancelled && engine->task(id) == cancelled)
                    engine->releaseTask(id);
            });
            break;
        }
        default:
            break;
        }
    }
    emit tasksChanged();
    processQueue();
}

void AppController::stopResolving(qint64 id)
{
    QProcess *process = resolveProcesses.take(id);
    if (!process)
        return;
    process->kill();
    process->waitForFinished(kResolverKillWaitMs);
    process->deleteLater();
}

void AppController::onExtensionDetected(const QString &id)
{
    detectedExtensions.insert(id);
}
