// The controller as the window reaches it: every property, signal and callable member by name,
// type and kind, read from the controller's meta-object, and a few calls made the way QML
// makes them.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>

#include <memory>

using namespace qv::test;

namespace {

// One expected Q_PROPERTY: its name, its type as moc spells it, whether it has a WRITE, and its
// NOTIFY signal. Several entries may share one notify signal: the five schedule properties share
// scheduleChanged, and the two download totals share downloadStatsChanged.
struct PropertyEntry {
    const char *name;
    const char *type;
    bool writable;
    const char *notify; // null: constant
};

// In the window's order of reading them.
const PropertyEntry kProperties[] = {
    { "defaultSaveDir", "QString", true, "defaultSaveDirChanged" },
    { "appIconMode", "QString", true, "appIconModeChanged" },
    { "segmentCount", "int", true, "segmentCountChanged" },
    { "speedLimitEnabled", "bool", true, "speedLimitEnabledChanged" },
    { "speedLimitKBps", "int", true, "speedLimitKBpsChanged" },
    { "torrentUploadLimitEnabled", "bool", true, "torrentUploadLimitEnabledChanged" },
    { "torrentUploadLimitKBps", "int", true, "torrentUploadLimitKBpsChanged" },
    { "torrentUploadBoostSeeding", "bool", true, "torrentUploadBoostSeedingChanged" },
    { "closeToTray", "bool", true, "closeToTrayChanged" },
    { "runAtStartup", "bool", true, "runAtStartupChanged" },
    { "startHidden", "bool", false, nullptr },
    { "trayAvailable", "bool", false, nullptr },
    { "appVersion", "QString", false, nullptr },
    { "appBuild", "QString", false, nullptr },
    { "newFeatures", "QStringList", false, "newFeaturesChanged" },
    { "hasPendingCrash", "bool", false, nullptr },
    { "updatePending", "bool", false, "updatePendingChanged" },
    { "postQueueAction", "int", true, "postQueueActionChanged" },
    { "language", "QString", true, "languageChanged" },
    { "torrentSupportEnabled", "bool", true, "torrentSupportEnabledChanged" },
    { "disableSeeding", "bool", true, "disableSeedingChanged" },
    { "allowQualityFallback", "bool", true, "allowQualityFallbackChanged" },
    { "downloadSubtitles", "bool", true, "downloadSubtitlesChanged" },
    { "youtubeForceMp4", "bool", true, "youtubeForceMp4Changed" },
    { "subtitleLanguage", "QString", true, "subtitleLanguageChanged" },
    { "maxSimultaneousDownloads", "int", true, "maxSimultaneousDownloadsChanged" },
    { "maxActiveTorrents", "int", true, "maxActiveTorrentsChanged" },
    { "queueActive", "bool", true, "queueActiveChanged" },
    { "autoDetectPlaylist", "bool", true, "autoDetectPlaylistChanged" },
    { "lastPlaylistSaveDir", "QString", true, "lastPlaylistSaveDirChanged" },
    { "playlistDisableConfirmed", "bool", true, "playlistDisableConfirmedChanged" },
    { "totalDownloadedText", "QString", false, "downloadStatsChanged" },
    { "totalDownloadedCount", "int", false, "downloadStatsChanged" },
    { "scheduleEnabled", "bool", true, "scheduleChanged" },
    { "scheduleTime", "QString", true, "scheduleChanged" },
    { "scheduleDays", "QString", true, "scheduleChanged" },
    { "scheduleStopEnabled", "bool", true, "scheduleChanged" },
    { "scheduleStopTime", "QString", true, "scheduleChanged" },
    { "queuePostAction", "int", true, "queuePostActionChanged" },
    { "pledgeAccepted", "bool", true, "pledgeAcceptedChanged" },
    { "storeExtensionInstalled", "bool", false, "storeExtensionInstalledChanged" },
    { "unpackedExtensionInstalled", "bool", false, "unpackedExtensionInstalledChanged" },
    { "storeInstalledPromptDismissed", "bool", true, "storeInstalledPromptDismissedChanged" },
    { "mp4BadgeSeen", "bool", true, "mp4BadgeSeenChanged" },
    { "tutorialShown", "bool", false, "tutorialShownChanged" },
    { "isExtensionInstalledOnDisk", "bool", false, "isExtensionInstalledOnDiskChanged" },
    { "safariExtensionEnabled", "bool", false, "safariExtensionEnabledChanged" },
    { "isLegacyExtensionInstalledOnDisk", "bool", false, "isLegacyExtensionInstalledOnDiskChanged" },
    { "isUpdateRestartPending", "bool", true, "isUpdateRestartPendingChanged" },
    { "updatePaused", "bool", false, "updatePausedChanged" },
    { "ipcBindFailed", "bool", false, nullptr },
    { "refreshWaitingTaskId", "qlonglong", true, "refreshWaitingTaskIdChanged" },
};

// Parameter names are part of a signal: QML handlers address the arguments by them.
const char *const kSignals[] = {
    "postActionPending(QString action, int countdownSeconds)",
    "postActionCancelled()",
    "notificationRequested(QString title, QString message)",
    "stopAllConfirmed(bool stopHome, bool stopQueue, bool stopTorrent)",
    "showAddDialog(QString url, QString suggestedFilename, qlonglong sizeHint, QString cookies, "
    "QString headersJson, QString audioUrl = )",
    "requestUrlRefresh(qlonglong taskId, QString currentUrl, QString errorMessage)",
    "refreshWaitingTaskIdChanged(qlonglong id)",
    "videoExtractionStarted()",
    "videoExtractionCompleted(QVariantMap metadata)",
    "videoExtractionFailed(QString error)",
    "ytDlpUpdateCompleted(bool success, QString message)",
    "subtitlesDownloaded(bool success, QStringList files, QString error)",
    "downloadCompleted(qlonglong taskId, QString filename, QString fullPath)",
    "queueTaskCompleted(qlonglong taskId, QString filename, QString filePath)",
    "taskStarted(qlonglong taskId)",
    "taskRemoved(qlonglong taskId)",
    "updateAvailable(QString version, int build, QString downloadUrl, QString notes)",
    "updateCheckFinished(bool updateFound)",
    "updatePendingChanged()",
    "newFeaturesChanged()",
    "feedbackResult(bool success, QString message)",
    "updateDownloadProgress(int percent)",
    "updateDownloadFinished(bool ok, QString error)",
    "isExtensionInstalledOnDiskChanged()",
    "isLegacyExtensionInstalledOnDiskChanged()",
    "isUpdateRestartPendingChanged()",
    "updatePausedChanged()",
    "defaultSaveDirChanged()",
    "appIconModeChanged()",
    "segmentCountChanged()",
    "speedLimitEnabledChanged()",
    "speedLimitKBpsChanged()",
    "torrentUploadLimitEnabledChanged()",
    "torrentUploadLimitKBpsChanged()",
    "torrentUploadBoostSeedingChanged()",
    "closeToTrayChanged()",
    "runAtStartupChanged()",
    "pledgeAcceptedChanged()",
    "postQueueActionChanged()",
    "storeExtensionInstalledChanged()",
    "unpackedExtensionInstalledChanged()",
    "storeInstalledPromptDismissedChanged()",
    "safariExtensionEnabledChanged()",
    "mp4BadgeSeenChanged()",
    "tutorialShownChanged()",
    "languageChanged()",
    "showRequested()",
    "clipRequested(QString url)",
    "tasksChanged()",
    "torrentSupportEnabledChanged()",
    "disableSeedingChanged()",
    "allowQualityFallbackChanged()",
    "downloadSubtitlesChanged()",
    "youtubeForceMp4Changed()",
    "subtitleLanguageChanged()",
    "showTorrentImportDialog(QString torrentPathOrMagnet)",
    "maxSimultaneousDownloadsChanged()",
    "maxActiveTorrentsChanged()",
    "queueActiveChanged()",
    "autoDetectPlaylistChanged()",
    "playlistIntercepted(QString url, QString cookies)",
    "lastPlaylistSaveDirChanged()",
    "playlistDisableConfirmedChanged()",
    "downloadStatsChanged()",
    "scheduleChanged()",
    "queuePostActionChanged()",
};

// Selects how invokables() checks a method's type and access. Callable accepts either a slot or a
// Q_INVOKABLE method, so moving such a member from one to the other keeps the test passing.
enum class Kind {
    Slot, // public slot
    PrivateSlot, // reachable by name only, for the controller's own connections
    Invokable, // public Q_INVOKABLE method
    Callable, // public slot or Q_INVOKABLE: either serves the window
};

// The declaration is split by parse(). returns is compared with QMetaMethod::typeName, which reads
// "void" for members that return nothing.
struct MethodEntry {
    const char *declaration; // "name(Type name, Type name = default)"; "= " alone: an empty text
    const char *returns;
    Kind kind;
};

// Grouped by area. moc adds one extra method for each defaulted parameter, so an entry with k
// defaults has k + 1 methods in the meta-object; for example, addDownload's six defaults give
// seven.
const MethodEntry kMethods[] = {
    { "addDownload(QString url, QString filename = , QString savePath = , bool autoStart = true, "
      "QString cookies = , QString headersJson = , QString audioUrl = )",
        "qlonglong", Kind::Slot },
    { "refreshTaskUrl(qlonglong taskId, QString newUrl)", "void", Kind::Slot },
    { "suggestFilename(QString url)", "QString", Kind::Slot },
    { "browseForFolder(QString startDir)", "QString", Kind::Slot },
    { "browseForFile(QString title, QString filter)", "QString", Kind::Slot },
    { "restartApp()", "void", Kind::Slot },
    { "resolveSavePath(QString filename, QString customSavePath, bool isTorrent)", "QString", Kind::Slot },
    { "deleteTask(qlonglong id, bool deleteFiles = false)", "void", Kind::Slot },
    { "redownloadTask(qlonglong id)", "void", Kind::Slot },
    { "getUniqueFilename(QString filename, QString savePath)", "QString", Kind::Slot },
    { "showNotification(QString title, QString message)", "void", Kind::Slot },
    { "setTrayToolTip(QString tip)", "void", Kind::Slot },
    { "setTrayIcon(QString iconName)", "void", Kind::Slot },
    { "getTrayIconUrl(bool active)", "QString", Kind::Slot },
    { "getTorrentTrayIconUrl()", "QString", Kind::Slot },
    { "updateTrayIconFiles()", "void", Kind::Slot },
    { "openFileNative(QString filePath)", "void", Kind::Slot },
    { "showInFolder(QString filePath)", "void", Kind::Slot },
    { "handleCustomUrl(QString urlStr)", "void", Kind::Slot },
    { "hasPreviousUnfinishedDownloads()", "bool", Kind::Slot },
    { "restorePreviousDownloads()", "void", Kind::Slot },
    { "resetApp()", "void", Kind::Slot },
    { "validateSavePath(QString path)", "bool", Kind::Slot },
    { "performStartupCleanup()", "void", Kind::Slot },
    { "logError(QString err)", "void", Kind::Slot },
    { "applyWindowDecorations(QObject* window, bool enableShadow = true)", "void", Kind::Slot },
    { "applyProgressWindowDecorations(QObject* window)", "void", Kind::Slot },
    { "setWindowAcrylic(QObject* window, bool enable)", "void", Kind::Slot },
    { "stopCategories(bool stopHome, bool stopQueue, bool stopTorrent)", "void", Kind::Slot },
    { "setPlaylistWizardOpen(bool open)", "void", Kind::Slot },
    { "notifyMinimizedToTray()", "void", Kind::Slot },
    { "onWindowHidden()", "void", Kind::Slot },
    { "humanSize(qlonglong bytes)", "QString", Kind::Slot },
    { "humanSpeed(qlonglong bps)", "QString", Kind::Slot },
    { "onUrlIntercepted(QString url, QString filename, qlonglong sizeHint, QString cookies, QString headersJson, "
      "QString mediaType, QString audioUrl = )",
        "void", Kind::PrivateSlot },
    { "onTaskFinished(qlonglong id, bool ok)", "void", Kind::PrivateSlot },
    { "onGcTick()", "void", Kind::PrivateSlot },
    { "onArgumentsReceived(QStringList args)", "void", Kind::PrivateSlot },
    { "startUrlRefreshWaiting(qlonglong taskId)", "void", Kind::Invokable },
    { "cancelUrlRefreshWaiting()", "void", Kind::Invokable },
    { "pauseUpdateDownload()", "void", Kind::Invokable },
    { "resumeUpdateDownload()", "void", Kind::Invokable },
    { "stopAll()", "void", Kind::Invokable },
    { "markFeatureSeen(QString key)", "void", Kind::Invokable },
    { "checkForUpdates(bool silent = true)", "void", Kind::Invokable },
    { "downloadAndInstallUpdate(QString url)", "void", Kind::Invokable },
    { "cancelUpdateDownload()", "void", Kind::Invokable },
    { "installAndRestart()", "void", Kind::Invokable },
    { "openExternalUrl(QString url)", "void", Kind::Invokable },
    { "submitCrashReport()", "void", Kind::Invokable },
    { "dismissCrashReport()", "void", Kind::Invokable },
    { "submitFeedback(QString description, bool isCrash)", "void", Kind::Invokable },
    { "deferUpdate(QString version, int buildNum = 0)", "void", Kind::Invokable },
    { "clearUpdatePending()", "void", Kind::Invokable },

    // Queues and schedules
    { "setMaxSimultaneousDownloads(int limit)", "void", Kind::Callable },
    { "setQueueActive(bool active)", "void", Kind::Callable },
    { "loadQueues()", "QVariantList", Kind::Callable },
    { "saveQueue(int id, QVariantMap settings)", "bool", Kind::Callable },
    { "createQueue(QString name)", "bool", Kind::Callable },
    { "deleteQueue(int id)", "bool", Kind::Callable },
    { "getQueueTasks(int queueId)", "QVariantList", Kind::Callable },
    { "setTaskQueue(qlonglong taskId, int queueId)", "void", Kind::Callable },
    { "moveTaskInQueue(qlonglong taskId, int direction)", "void", Kind::Callable },
    { "startQueue(int queueId)", "void", Kind::Callable },
    { "startFolder(QString folderName)", "void", Kind::Callable },
    { "removeFolderFromQueue(QString folderName)", "void", Kind::Callable },
    { "removeFolderHistory(QString folderName)", "void", Kind::Callable },
    { "stopQueue(int queueId)", "void", Kind::Callable },
    { "loadSchedules()", "QVariantList", Kind::Callable },
    { "saveSchedule(int id, QVariantMap settings)", "void", Kind::Callable },
    { "createSchedule(QVariantMap settings)", "void", Kind::Callable },
    { "deleteSchedule(int id)", "void", Kind::Callable },
    { "duplicateSchedule(int id)", "void", Kind::Callable },
    { "toggleSchedule(int id, bool enabled)", "void", Kind::Callable },
    { "onSchedulerTick()", "void", Kind::PrivateSlot },
    { "cancelPostQueueAction()", "void", Kind::Invokable },
    { "getQueuedDownloads(int limit = -1)", "QVariantList", Kind::Invokable },
    { "clearQueue()", "void", Kind::Invokable },
    { "queueTask(qlonglong id)", "void", Kind::Invokable },
    { "removeFromQueue(qlonglong id)", "void", Kind::Invokable },
    { "getPlaylistsProgress()", "QVariantList", Kind::Invokable },
    { "getFolderStatistics()", "QVariantList", Kind::Invokable },
    { "addPlaylistDownloads(QString playlistId, QString playlistName, QVariantList videos, QString videoQuality, "
      "QString audioFormat, bool autoStart, QString customSaveDir = )",
        "void", Kind::Invokable },

    // Translation
    { "trans(QString key)", "QString", Kind::Invokable },

    // Browser extensions
    { "extensionFolderPath()", "QString", Kind::Slot },
    { "openExtensionFolder()", "void", Kind::Callable },
    { "onExtensionDetected(QString id)", "void", Kind::PrivateSlot },
    { "refreshExtensionStatus()", "void", Kind::Invokable },
    { "refreshSafariExtensionState()", "void", Kind::Invokable },
    { "openSafariExtensionSettings()", "void", Kind::Invokable },

    // Torrents
    { "getTorrentFiles(qlonglong taskId)", "QVariantList", Kind::Callable },
    { "setTorrentFilePriority(qlonglong taskId, int fileIndex, int priority)", "void", Kind::Callable },
    { "getTorrentDetails(QString torrentPathOrMagnet)", "QVariantMap", Kind::Callable },
    { "startTorrentDownload(QString torrentPathOrMagnet, QString savePath, QVariantList selectedFileIndices, "
      "bool sequential, bool forceFresh = false, bool autoStart = true, bool queueIt = false)",
        "qlonglong", Kind::Callable },
    { "isTorrentRoute(QString filePath, QString url, QString contentType)", "bool", Kind::Callable },
    { "verifyTorrentFilesExist(QString torrentUrl, QString savePath, QString filename)", "bool", Kind::Callable },
    { "safeEmitShowTorrentImportDialog(QString torrentPathOrMagnet)", "void", Kind::Callable },
    { "forceRecheck(qlonglong id)", "void", Kind::Callable },
    { "totalTorrentDownloadSpeed()", "qlonglong", Kind::Callable },
    { "totalTorrentUploadSpeed()", "qlonglong", Kind::Callable },

    // Video sites
    { "startVideoExtraction(QString url, QString cookies = )", "void", Kind::Callable },
    { "startVideoDownload(QString rawTitle, QString videoUrl, QString audioUrl, QString ext, QString savePath, "
      "QString cookies)",
        "void", Kind::Callable },
    { "updateYtDlp()", "void", Kind::Callable },
    { "fetchSubtitles(QString pageUrl, QString langs, QString outBase, QString cookies = )", "void", Kind::Callable },
    { "resolveYoutubeTask(qlonglong taskId)", "void", Kind::PrivateSlot },
};

// One table entry after parsing: the member name, the parameter types with spaces removed, the
// parameter names, and how many leading parameters have no default.
struct Declaration {
    QByteArray name;
    QList<QByteArray> types;
    QList<QByteArray> names;
    int required = 0; // parameters before the first default
};

// Splits text such as "deleteTask(qlonglong id, bool deleteFiles = false)" into the name
// deleteTask, the types qlonglong and bool, the names id and deleteFiles, and a required count of
// 1. It splits on every comma, so types and default values in the tables must not contain commas.
Declaration parse(const char *text)
{
    const QByteArray decl(text);
    const qsizetype open = decl.indexOf('(');
    Declaration d;
    d.name = decl.left(open);
    // Takes the text between the first '(' and the last ')'. For "()" this is empty, and the
    // result has no parameters and a required count of 0.
    const QByteArray inner = decl.mid(open + 1, decl.lastIndexOf(')') - open - 1).trimmed();
    if (inner.isEmpty())
        return d;
    // Once one default has been seen, every later parameter counts as defaulted, as C++ requires.
    // required therefore counts only the leading run.
    bool defaulted = false;
    for (QByteArray param : inner.split(',')) {
        // Only the text before '=' is kept, so the default's value is never read; "= " with
        // nothing after it is still a default.
        const qsizetype eq = param.indexOf('=');
        if (eq >= 0) {
            param = param.left(eq);
            defaulted = true;
        }
        param = param.trimmed();
        // The last space separates the type from the name: "QObject* window" gives type "QObject*"
        // and name "window". Removing the inner spaces puts the type in the form moc's signatures
        // use.
        const qsizetype space = param.lastIndexOf(' ');
        d.types.append(param.left(space).replace(" ", ""));
        d.names.append(param.mid(space + 1));
        if (!defaulted)
            ++d.required;
    }
    return d;
}

// Builds the signature that the meta-object lookups take, keeping only the first arity types. For
// deleteTask with arity 1 it yields "deleteTask(qlonglong)".
QByteArray signature(const Declaration &d, qsizetype arity)
{
    return d.name + '(' + d.types.mid(0, arity).join(',') + ')';
}

// Every form of the declaration a call may use: all parameters, then one fewer for each default.
QList<QByteArray> forms(const Declaration &d)
{
    QList<QByteArray> all;
    // Counts down from every parameter to the required ones. An entry with no defaults yields one
    // form; checkForUpdates yields "checkForUpdates(bool)" and then "checkForUpdates()".
    for (qsizetype arity = d.types.size(); arity >= d.required; --arity)
        all.append(signature(d, arity));
    return all;
}

const QMetaObject &meta()
{
    // The static meta-object, so the catalogue checks need no controller instance.
    return AppController::staticMetaObject;
}

QVariant evaluate(QQmlEngine &qml, const QString &script)
{
    // Evaluated in the engine's root context, where the tests set "App".
    QQmlExpression expression(qml.rootContext(), nullptr, script);
    const QVariant result = expression.evaluate();
    // A script error is only logged; the test goes on, and the caller's check on the result
    // reports the failure.
    if (expression.hasError())
        qWarning().noquote() << expression.error().toString();
    return result;
}

} // namespace

// First checks AppController's meta-object against the tables above, then drives a headless
// controller through a QQmlEngine as the window's QML would.
class TestQmlInterface : public QObject
{
    Q_OBJECT

private slots:
    // Guards the lookups below: if meta() named another class, every catalogue check would test
    // the wrong members.
    void className() { QCOMPARE(meta().className(), "AppController"); }

    void properties_data()
    {
        QTest::addColumn<int>("entry");
        // The data row keeps only an index into kProperties and is named after the property, so a
        // failure names it.
        for (int i = 0; i < int(std::size(kProperties)); ++i)
            QTest::newRow(kProperties[i].name) << i;
    }

    void properties()
    {
        QFETCH(int, entry);
        const PropertyEntry &expected = kProperties[entry];
        const int index = meta().indexOfProperty(expected.name);
        // indexOfProperty gives -1 for an unknown name, and an index below propertyOffset for one
        // inherited from QObject, such as objectName. Either way the property is not declared on
        // AppController itself.
        QVERIFY2(index >= meta().propertyOffset(), "property missing");
        const QMetaProperty property = meta().property(index);
        // moc writes qint64 as qlonglong, which is why the table uses that spelling.
        QCOMPARE(property.typeName(), expected.type);
        QVERIFY(property.isReadable());
        QCOMPARE(property.isWritable(), expected.writable);
        // A property without a notify signal must be CONSTANT, and one with a notify signal must
        // not be. The notify signal is compared by name only, because signalTable checks its
        // parameters.
        if (!expected.notify) {
            QVERIFY(property.isConstant());
            QVERIFY(!property.hasNotifySignal());
        } else {
            QVERIFY(!property.isConstant());
            QVERIFY(property.hasNotifySignal());
            QCOMPARE(property.notifySignal().name(), QByteArray(expected.notify));
        }
    }

    void signalTable_data()
    {
        QTest::addColumn<QByteArray>("declaration");
        // The row name is the whole declaration, so a failing row shows the expected signature.
        for (const char *declaration : kSignals)
            QTest::newRow(declaration) << QByteArray(declaration);
    }

    void signalTable()
    {
        QFETCH(QByteArray, declaration);
        const Declaration d = parse(declaration.constData());
        // Every form must exist as a signal. showAddDialog's defaulted audioUrl gives a
        // five-argument copy as well as the six-argument signal.
        for (const QByteArray &form : forms(d)) {
            const int index = meta().indexOfSignal(form.constData());
            // Indices below methodOffset belong to QObject, such as destroyed(), and do not count
            // as part of the controller's interface.
            QVERIFY2(index >= meta().methodOffset(), form.constData());
            const QMetaMethod method = meta().method(index);
            QCOMPARE(method.methodType(), QMetaMethod::Signal);
            // A shorter copy must carry the leading parameter names, so renaming an argument that
            // QML handlers use fails here.
            QCOMPARE(method.parameterNames(), d.names.mid(0, method.parameterCount()));
        }
    }

    void invokables_data()
    {
        QTest::addColumn<int>("entry");
        // Named by the declaration text, as the signal rows are.
        for (int i = 0; i < int(std::size(kMethods)); ++i)
            QTest::newRow(kMethods[i].declaration) << i;
    }

    void invokables()
    {
        QFETCH(int, entry);
        const MethodEntry &expected = kMethods[entry];
        const Declaration d = parse(expected.declaration);
        for (const QByteArray &form : forms(d)) {
            // indexOfMethod finds signals, slots and invokables alike, so the lookup alone does
            // not prove the kind; the switch below checks it.
            const int index = meta().indexOfMethod(form.constData());
            QVERIFY2(index >= meta().methodOffset(), form.constData());
            const QMetaMethod method = meta().method(index);
            // Checked for every form, so each shorter copy must return the same type as the full
            // declaration.
            QCOMPARE(method.typeName(), expected.returns);
            switch (expected.kind) {
            case Kind::Slot:
                QCOMPARE(method.methodType(), QMetaMethod::Slot);
                QCOMPARE(method.access(), QMetaMethod::Public);
                break;
            // A PrivateSlot entry must stay a private slot and must not become public.
            case Kind::PrivateSlot:
                QCOMPARE(method.methodType(), QMetaMethod::Slot);
                QCOMPARE(method.access(), QMetaMethod::Private);
                break;
            case Kind::Invokable:
                QCOMPARE(method.methodType(), QMetaMethod::Method);
                QCOMPARE(method.access(), QMetaMethod::Public);
                break;
            // A Callable entry may be a slot or an invokable, but it must be public in either
            // case.
            case Kind::Callable:
                QVERIFY(method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method);
                QCOMPARE(method.access(), QMetaMethod::Public);
                break;
            }
        }
    }

    // Nothing beyond the catalogue: no stray overloads, no members the window was not meant to see.
    void counts()
    {
        // Counts every method AppController itself declares, copies for defaults included, with
        // signals kept apart from slots and invokables. names collects each signature for the
        // failure message.
        int signalEntries = 0;
        int otherEntries = 0;
        QStringList names;
        for (int i = meta().methodOffset(); i < meta().methodCount(); ++i) {
            const QMetaMethod method = meta().method(i);
            (method.methodType() == QMetaMethod::Signal ? signalEntries : otherEntries)++;
            names << QString::fromLatin1(method.methodSignature());
        }
        qsizetype expectedSignals = 0;
        // The expected totals come from expanding each entry into its forms, so adding a default
        // to an entry raises the expected count by one.
        for (const char *declaration : kSignals)
            expectedSignals += forms(parse(declaration)).size();
        qsizetype expectedOthers = 0;
        for (const MethodEntry &entry : kMethods)
            expectedOthers += forms(parse(entry.declaration)).size();
        QCOMPARE(int(std::size(kProperties)), 52);
        // The fixed numbers pin the tables too. The 66 signal entries expand to 67 forms because
        // only showAddDialog has a default.
        QCOMPARE(int(std::size(kSignals)), 66);
        QCOMPARE(int(std::size(kMethods)), 105);
        QCOMPARE(expectedSignals, 67);
        // The 105 method entries carry 18 defaults: addDownload has 6, startTorrentDownload 3, and
        // nine other entries 1 each. That gives 123 methods.
        QCOMPARE(expectedOthers, 123);
        // Every table property was found on the class itself, so a count of 52 here means the
        // class declares no property beyond the table.
        QCOMPARE(meta().propertyCount() - meta().propertyOffset(), 52);
        // On a mismatch the message lists every signature actually present, so the stray or
        // missing member can be found.
        QVERIFY2(signalEntries == 67 && otherEntries == 123, qPrintable(names.join(QLatin1Char(' '))));
    }

    // QML fills left-out trailing arguments from the defaults and ignores surplus ones (the Add
    // Download window passes an eighth in multi-link mode).
    void addDownloadFromQml()
    {
        // The controller's engine and database are read directly below to see what a call created.
        auto app = headlessController();
        QQmlEngine qml;
        // Exposed as "App", the same name the window's QML uses.
        qml.rootContext()->setContextProperty(QStringLiteral("App"), app.get());

        // Eight arguments meet seven parameters: the trailing true is dropped, and the fourth
        // argument, false, is autoStart.
        const qint64 kept = evaluate(qml,
            QStringLiteral("App.addDownload('http://127.0.0.1:9/kept.bin', '', '', false, '', '', '', true)"))
                                .toLongLong();
        QVERIFY(kept > 0);
        QVERIFY(!app->engine->task(kept)); // kept in the store for the queue, not started
        std::unique_ptr<DownloadTask> stored(app->database->loadTask(kept));
        QVERIFY(stored);
        // Added without starting, it is placed in queue 1; the started task below has queue 0.
        QCOMPARE(stored->queueId, 1);

        // Only the URL is given, so the call takes the one-argument form and every other parameter
        // keeps its default.
        const qint64 started = evaluate(qml, QStringLiteral("App.addDownload('http://127.0.0.1:9/now.bin')")).toLongLong();
        QVERIFY(started > 0 && started != kept);
        DownloadTask *task = app->engine->task(started); // autoStart defaulted to true
        QVERIFY(task);
        // With no filename given, the name comes from the URL's last path segment.
        QCOMPARE(task->fileName, QStringLiteral("now.bin"));
        QCOMPARE(task->queueId, 0);
        // Cancelled so the started transfer does not outlive the test.
        app->engine->cancelTask(started);
    }

    void propertyWritesFromQml()
    {
        auto app = headlessController();
        QQmlEngine qml;
        qml.rootContext()->setContextProperty(QStringLiteral("App"), app.get());
        QSignalSpy waiting(app.get(), &AppController::refreshWaitingTaskIdChanged);
        evaluate(qml, QStringLiteral("App.refreshWaitingTaskId = 7"));
        evaluate(qml, QStringLiteral("App.refreshWaitingTaskId = 7"));
        // Writing the same id twice signals once, and the signal carries the new id, 7.
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.at(0).at(0).toLongLong(), 7);

        // Read-only properties refuse the write.
        QSignalSpy safari(app.get(), &AppController::safariExtensionEnabledChanged);
        // Called after the spy is attached, so a refresh that changed the state would be counted.
        // The test expects no signal, and the value stays false.
        app->refreshSafariExtensionState();
        // setProperty returns false for a property without WRITE.
        QVERIFY(!app->setProperty("safariExtensionEnabled", true));
        QCOMPARE(evaluate(qml, QStringLiteral("App.safariExtensionEnabled")).toBool(), false);
        QCOMPARE(safari.size(), 0);
    }
};

QV_TEST_GUI_MAIN(TestQmlInterface)
#include "tst_qmlinterface.moc"
