import QtQuick
import QtQuick.Window
import "dialogs"
import "dialogs/EventRules.js" as Rules

// How the main window reacts to the controller: the start-up checks, the Add Download windows,
// the torrent import route and dropped torrent files, toasts, the About card, the update
// window, and the shared confirmation dialog of every page. The main window creates it as
// `MainEvents { window: mainWindow }`; the overlays draw over the window's content.
Item {
    id: events

    // The main window: its `currentPage`, `_progressWindows` and `openProgressWindow(taskId)`,
    // and its pages `schedulerPage` and `clipperPage` once they exist.
    property var window: null
    // Where task details come from (the tests give their own).
    property var taskModel: TaskModel
    property var clipboard: typeof Clipboard !== "undefined" ? Clipboard : null

    // Windows of other parts of the program, set by the main window once they exist; until then
    // their routes stop short (a torrent request without an import window is not taken).
    property Component torrentImportComponent: null
    property var playlistImportDialog: null
    property var playlistPopup: null
    property var extensionOverlay: null
    property var crashReportOverlay: crashPrompt

    property int firstRunDelayMs: 1200

    // The open Add Download windows, newest last.
    property var _addDialogs: []
    // Downloads offered by the browser or another start while many Add Download windows are open,
    // first in, first out: each takes the place of a window the user closes.
    property var _waitingAdds: []
    // Torrent paths waiting for the import window, first in, first out.
    property var droppedTorrentQueue: []
    // Queue completions waiting for their toast, first in, first out.
    property var completionNotificationQueue: []
    property bool completionNotificationActive: false

    readonly property Item host: window && window.contentItem ? window.contentItem : events
    readonly property alias glassConfirm: glassConfirm
    readonly property alias refreshUrlDialog: refreshUrlDialog
    readonly property alias toast: toast
    readonly property alias aboutDialog: aboutDialog
    readonly property alias updateOverlay: updateOverlay
    readonly property alias crashPrompt: crashPrompt
    readonly property alias feedbackForm: feedbackForm
    readonly property alias queueCompletionToast: queueCompletionToast
    readonly property alias torrentImportLoader: importLoader
    // An overlay lies over the pages (the window blurs what is beneath).
    readonly property bool overlayVisible: glassConfirm.visible || aboutDialog.visible || updateOverlay.visible
                                           || crashPrompt.visible || feedbackForm.visible

    // ---- The window ----

    function bringToFront() {
        if (!window)
            return
        if (!window.visible || window.visibility === Window.Minimized)
            window.showNormal()
        window.show()
        window.raise()
        window.requestActivate()
    }

    function progressWindows() {
        return window && window._progressWindows ? window._progressWindows : {}
    }

    function openProgressWindow(taskId) {
        if (window && typeof window.openProgressWindow === "function")
            window.openProgressWindow(taskId)
    }

    function queueIndex() {
        return window && window.schedulerPage ? window.schedulerPage.activeQueueIndex : 0
    }

    function openClipPage(url) {
        if (!window || !window.clipperPage)
            return
        window.currentPage = 4
        if (url)
            window.clipperPage.loadUrl(url)
        App.markFeatureSeen("clip")
    }

    function openAbout() {
        aboutDialog.open()
    }

    function askLanguageRestart() {
        glassConfirm.askWithCancel(qsTr("Language Changed"),
                                   qsTr("The new language will be applied after the app restarts. Restart now?"),
                                   Theme.accent, qsTr("Apply & Restart"), qsTr("Later"),
                                   function () { App.restartApp() }, function () {})
    }

    function openPlaylistImport(url) {
        if (playlistImportDialog)
            playlistImportDialog.playlistUrl = url
        App.showNotification(qsTr("Playlist Intercepted"), qsTr("Extracting playlist metadata..."))
        App.startVideoExtraction(url, "")
    }

    // ---- Add Download windows ----

    Component {
        id: addDialogComponent
        DownloadInfoDialog {}
    }

    function spawnAddDialog(props, queueIdx) {
        var dialog = addDialogComponent.createObject(null, props)
        if (!dialog) {
            console.error("Failed to create Add Download window")
            return null
        }
        dialog.requestStart.connect(function (autoStart) { events.startFromDialog(dialog, autoStart) })
        dialog.requestStartMany.connect(function (links, autoStart) {
            events.startManyFromDialog(dialog, links, autoStart)
        })
        dialog.visibleChanged.connect(function () {
            if (!dialog.visible)
                events.forgetAddDialog(dialog)
        })
        _addDialogs = _addDialogs.concat([dialog])
        dialog.open(queueIdx)
        return dialog
    }

    function forgetAddDialog(dialog) {
        var index = _addDialogs.indexOf(dialog)
        if (index < 0)
            return
        var kept = _addDialogs.slice()
        kept.splice(index, 1)
        _addDialogs = kept
        dialog.destroy()
        if (_waitingAdds.length > 0 && _addDialogs.length < Rules.maxOfferedAddWindows) {
            var next = _waitingAdds[0]
            _waitingAdds = _waitingAdds.slice(1)
            spawnAddDialog(next, queueIndex())
        }
    }

    // An offered download opens its window while few are open; otherwise it waits its turn. A flood
    // of offers (a misbehaving extension, another local program) would open a window each.
    function offerAddDialog(props) {
        if (_addDialogs.length < Rules.maxOfferedAddWindows) {
            spawnAddDialog(props, queueIndex())
        } else if (_waitingAdds.length < Rules.maxWaitingAdds) {
            _waitingAdds = _waitingAdds.concat([props])
        } else {
            console.warn("[MainWindow] too many offered downloads waiting; not offering", props.urlText)
        }
    }

    function openAddDialog() {
        var u = clipboard && typeof clipboard.currentUrl === "function" ? clipboard.currentUrl() : ""
        spawnAddDialog({ isManualAdd: true, urlText: u, filenameText: u !== "" ? App.suggestFilename(u) : "",
                         sizeHint: -1, cookies: "", headers: "" }, queueIndex())
    }

    function startFromDialog(dialog, autoStart) {
        var id = App.addDownload(dialog.urlText, dialog.fullFilename(), dialog.pathText, autoStart,
                                 dialog.cookies, dialog.headers, dialog.audioUrlText)
        placeNewDownload(id, autoStart, dialog.selectedQueueId)
    }

    // Several links at once: each is added and placed like one, without a progress window each.
    function startManyFromDialog(dialog, links, autoStart) {
        var added = 0
        for (var i = 0; i < links.length; ++i) {
            var id = App.addDownload(links[i], "", dialog.pathText, autoStart, dialog.cookies, dialog.headers, "")
            if (id > 0) {
                ++added
                App.setTaskQueue(id, autoStart ? 0 : dialog.selectedQueueId)
            }
        }
        if (added === 0)
            return
        App.showNotification(qsTr("Downloads Added"), qsTr("Successfully added %1 download links.").arg(added))
        if (!autoStart)
            showQueuePage()
    }

    function placeNewDownload(newId, autoStart, queueId) {
        if (!(newId > 0))
            return
        if (autoStart) {
            App.setTaskQueue(newId, 0)
            openProgressWindow(newId)
        } else {
            App.setTaskQueue(newId, queueId)
            showQueuePage()
        }
    }

    function showQueuePage() {
        if (window && window.schedulerPage)
            window.currentPage = 2
    }

    // ---- Torrent import and dropped files ----

    function handleShowTorrentImportDialog(p) {
        var route = Rules.torrentRoute(p)
        if (route === "ignore")
            return
        if (route === "download") {
            App.addDownload(p, "", "", true)
            return
        }
        if (!torrentImportComponent)
            return
        if (!App.torrentSupportEnabled)
            App.torrentSupportEnabled = true
        bringToFront()
        if (window)
            window.currentPage = 3
        importLoader.pending = p
        if (importLoader.active && importLoader.status === Loader.Ready)
            openImport()
        else
            importLoader.active = true
    }

    function openImport() {
        var dialog = importLoader.item
        if (!dialog || importLoader.pending === "")
            return
        dialog.torrentPathOrMagnet = importLoader.pending
        dialog.forceFresh = true
        importLoader.pending = ""
        dialog.open()
    }

    function importClosed() {
        importLoader.active = false
        nextDroppedTorrent()
    }

    function nextDroppedTorrent() {
        while (!importLoader.active && droppedTorrentQueue.length > 0) {
            var waiting = droppedTorrentQueue.slice()
            var next = waiting.shift()
            droppedTorrentQueue = waiting
            handleShowTorrentImportDialog(next)
        }
    }

    function takeDroppedUrls(urls) {
        var kept = Rules.droppedTorrents(urls)
        if (kept.length === 0 || !torrentImportComponent)
            return false
        if (window)
            window.currentPage = 3
        droppedTorrentQueue = droppedTorrentQueue.concat(kept)
        nextDroppedTorrent()
        return true
    }

    Loader {
        id: importLoader
        property string pending: ""
        active: false
        asynchronous: true
        sourceComponent: events.torrentImportComponent
        onLoaded: events.openImport()
    }

    Connections {
        target: importLoader.item
        ignoreUnknownSignals: true
        function onClosed() {
            Qt.callLater(events.importClosed)
        }
    }

    DropArea {
        parent: events.host
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: function (drag) {
            drag.accepted = events.torrentImportComponent !== null && Rules.dragHasTorrent(drag.urls)
        }
        onDropped: function (drop) {
            if (events.takeDroppedUrls(drop.urls))
                drop.accept()
        }
    }

    // ---- Queue completion toasts ----

    function processCompletionNotificationQueue() {
        if (completionNotificationActive || completionNotificationQueue.length === 0)
            return
        completionNotificationActive = true
        var waiting = completionNotificationQueue.slice()
        var item = waiting.shift()
        completionNotificationQueue = waiting
        queueCompletionToast.show(item.filename, item.filePath)
    }

    QueueCompletionToast {
        id: queueCompletionToast
        scaleFactor: events.window && events.window.scaleFactor ? events.window.scaleFactor : 1.0
        onClosed: {
            events.completionNotificationActive = false
            Qt.callLater(events.processCompletionNotificationQueue)
        }
    }

    // ---- Start-up ----

    function firstRunCheck() {
        if (App.hasPendingCrash) {
            if (crashReportOverlay)
                crashReportOverlay.show()
            return
        }
        var extensionKnown = App.isExtensionInstalledOnDisk || App.isLegacyExtensionInstalledOnDisk
                             || App.safariExtensionEnabled || App.storeInstalledPromptDismissed
        if ((App.ipcBindFailed || !extensionKnown) && extensionOverlay)
            extensionOverlay.visible = true
    }

    function hideExtensionOverlay() {
        if (extensionOverlay && extensionOverlay.visible)
            extensionOverlay.visible = false
    }

    Component.onCompleted: {
        if (App.hasPreviousUnfinishedDownloads())
            App.restorePreviousDownloads()
    }
    // The Add Download windows have no parent: they go with the handler.
    Component.onDestruction: {
        for (var i = 0; i < _addDialogs.length; ++i)
            _addDialogs[i].destroy()
    }

    Timer {
        id: firstRunTimer
        interval: events.firstRunDelayMs
        running: true
        onTriggered: {
            if (App.pledgeAccepted)
                events.firstRunCheck()
        }
    }

    // ---- The controller's signals ----

    Connections {
        target: App

        function onPledgeAcceptedChanged() {
            if (App.pledgeAccepted)
                events.firstRunCheck()
        }
        function onShowAddDialog(url, suggestedFilename, sizeHint, cookies, headersJson, audioUrl) {
            if (Rules.isPlaylistLink(url)) {
                App.showNotification(qsTr("Playlist Intercepted"), qsTr("Extracting playlist metadata..."))
                App.startVideoExtraction(url, cookies || "")
                return
            }
            events.offerAddDialog({ isManualAdd: false, urlText: url, audioUrlText: audioUrl || "",
                                    filenameText: suggestedFilename, sizeHint: sizeHint, cookies: cookies || "",
                                    headers: headersJson || "" })
        }
        function onRequestUrlRefresh(taskId, currentUrl, errorMessage) {
            var details = events.taskModel.taskDetails(taskId)
            refreshUrlDialog.openDialog(taskId, details && details.name ? details.name : "", currentUrl, errorMessage)
        }
        function onVideoExtractionCompleted(metadata) {
            if (metadata && metadata.is_playlist && events.playlistImportDialog)
                events.playlistImportDialog.openPlaylist(metadata, metadata.url || "")
        }
        function onVideoExtractionFailed(error) {
            App.showNotification(qsTr("Extraction Failed"), error)
        }
        function onPlaylistIntercepted(url, cookies) {
            if (events.playlistImportDialog)
                events.playlistImportDialog.playlistUrl = url
            App.showNotification(qsTr("Playlist Intercepted"), qsTr("Extracting playlist metadata..."))
            App.startVideoExtraction(url, cookies || "")
        }
        function onDownloadCompleted(taskId, filename, fullPath) {
            if (Rules.isQueueTask(events.taskModel.taskDetails(taskId)))
                return
            var open = events.progressWindows()[taskId]
            if (!open) {
                events.openProgressWindow(taskId)
            } else if (!open.trayIconVisible) {
                open.show()
                open.raise()
                open.requestActivate()
            }
        }
        function onTaskStarted(taskId) {
            var open = events.progressWindows()
            if (Rules.opensWindowOnStart(events.taskModel.taskDetails(taskId), !!open[taskId],
                                         Object.keys(open).length))
                events.openProgressWindow(taskId)
        }
        function onShowRequested() {
            events.bringToFront()
        }
        function onClipRequested(url) {
            events.bringToFront()
            events.openClipPage(url)
        }
        function onShowTorrentImportDialog(torrentPathOrMagnet) {
            events.handleShowTorrentImportDialog(torrentPathOrMagnet)
        }
        function onNotificationRequested(title, message) {
            toast.show(title, message)
        }
        function onStopAllConfirmed(stopHome, stopQueue, stopTorrent) {
            var open = events.progressWindows()
            for (var id in open) {
                if (open[id])
                    open[id].close()
            }
            if (events.window)
                events.window._progressWindows = {}
            var dialogs = events._addDialogs
            events._addDialogs = []
            events._waitingAdds = []
            for (var i = 0; i < dialogs.length; ++i) {
                dialogs[i].close()
                dialogs[i].destroy()
            }
            if (events.playlistImportDialog)
                events.playlistImportDialog.close()
            if (events.playlistPopup)
                events.playlistPopup.visible = false
            if (importLoader.active) {
                if (importLoader.item)
                    importLoader.item.close()
                importLoader.active = false
            }
        }
        function onQueueTaskCompleted(taskId, filename, filePath) {
            events.completionNotificationQueue = events.completionNotificationQueue.concat(
                        [{ filename: filename, filePath: filePath }])
            events.processCompletionNotificationQueue()
        }
        function onUpdateAvailable(version, build, url, notes) {
            if (App.pledgeAccepted)
                updateOverlay.show(version, build, url, notes)
        }
        function onSafariExtensionEnabledChanged() {
            if (App.safariExtensionEnabled)
                events.hideExtensionOverlay()
        }
        function onIsExtensionInstalledOnDiskChanged() {
            if (App.isExtensionInstalledOnDisk || App.isLegacyExtensionInstalledOnDisk)
                events.hideExtensionOverlay()
        }
        function onIsLegacyExtensionInstalledOnDiskChanged() {
            if (App.isExtensionInstalledOnDisk || App.isLegacyExtensionInstalledOnDisk)
                events.hideExtensionOverlay()
        }
    }

    Connections {
        target: events.clipboard
        ignoreUnknownSignals: true
        function onUrlCopied(url) {
            if (!App.autoDetectPlaylist || !events.playlistPopup)
                return
            if (!Rules.isPlaylistLink(String(url).toLowerCase()))
                return
            events.playlistPopup.detectedUrl = url
            if (events.playlistPopup.visible)
                events.playlistPopup.refreshPopup()
            else
                events.playlistPopup.visible = true
        }
    }

    // ---- Overlays over the window's content, and the refresh dialog ----
    // Above the pages, below the window's category dialog (z 100) and its pledge (z 1000).

    AboutDialog {
        id: aboutDialog
        parent: events.host
        z: 50
        onFeedbackRequested: {
            aboutDialog.close()
            feedbackForm.openForFeedback()
        }
    }
    UpdateOverlay {
        id: updateOverlay
        parent: events.host
        z: 55
    }
    GlassConfirm {
        id: glassConfirm
        parent: events.host
        z: 60
    }
    // The crash prompt lies above the About card and the update window, the feedback form above
    // the crash prompt.
    CrashReportOverlay {
        id: crashPrompt
        parent: events.host
        z: 70
        onReportRequested: feedbackForm.openForCrash()
    }
    FeedbackOverlay {
        id: feedbackForm
        parent: events.host
        z: 75
    }
    CustomToast {
        id: toast
        parent: events.host
        z: 90
    }
    RefreshUrlDialog {
        id: refreshUrlDialog
    }
}
