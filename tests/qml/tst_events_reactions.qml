import QtQuick
import QtTest
import "qrc:/qml"

// How the main window reacts to the controller's signals, tried on the event handler alone with
// a stand-in window, a stand-in task list and the mock controller.
Item {
    id: root
    width: 1200
    height: 720

    // The main window's members the handler uses; records what was asked of it.
    QtObject {
        id: stubWindow
        property int currentPage: 0
        property var _progressWindows: ({})
        property var opened: []
        property var asked: []
        property bool visible: true
        property int visibility: 2
        property var schedulerPage: null
        property var clipperPage: null
        property real scaleFactor: 1.0
        function openProgressWindow(id) { opened = opened.concat([id]) }
        function showNormal() { asked = asked.concat(["showNormal"]) }
        function show() { asked = asked.concat(["show"]) }
        function raise() { asked = asked.concat(["raise"]) }
        function requestActivate() { asked = asked.concat(["requestActivate"]) }
    }

    QtObject {
        id: stubModel
        property var details: ({})
        function taskDetails(id) { return details[id] || {} }
    }

    // A progress window as far as the handler sees it.
    component StubProgressWindow: QtObject {
        property bool trayIconVisible: false
        property var asked: []
        function show() { asked = asked.concat(["show"]) }
        function raise() { asked = asked.concat(["raise"]) }
        function requestActivate() { asked = asked.concat(["requestActivate"]) }
        function close() { asked = asked.concat(["close"]) }
    }
    Component { id: progressStub; StubProgressWindow {} }

    // The torrent import window as far as the handler sees it.
    Component {
        id: importStub
        Item {
            property string torrentPathOrMagnet: ""
            property bool forceFresh: false
            property int opens: 0
            signal closed()
            function open() { opens += 1; importLog.push(torrentPathOrMagnet) }
            function close() { closed() }
        }
    }
    property var importLog: []

    QtObject {
        id: playlistStub
        property string playlistUrl: ""
        property var opened: null
        property bool visible: true
        function openPlaylist(metadata, url) { opened = { metadata: metadata, url: url } }
        function close() { visible = false }
    }

    // The clipboard watcher and the playlist popup as far as the handler sees them.
    QtObject {
        id: clipboardStub
        property string current: ""
        signal urlCopied(string url)
        function currentUrl() { return current }
    }
    QtObject {
        id: popupStub
        property string detectedUrl: ""
        property bool visible: false
        property int refreshes: 0
        function refreshPopup() { refreshes += 1 }
    }
    QtObject {
        id: queuePageStub
        property int activeQueueIndex: 0
    }

    QtObject {
        id: overlayStub
        property bool visible: false
        function show() { visible = true }
    }

    Component {
        id: eventsComponent
        MainEvents {
            anchors.fill: parent
            window: stubWindow
            taskModel: stubModel
            firstRunDelayMs: 10
        }
    }

    TestCase {
        name: "MainEventsReactions"
        when: windowShown

        property var events: null

        function init() {
            App.clearCalls()
            App.pledgeAccepted = true
            App.torrentSupportEnabled = false
            App.addDownloadResult = 1
            stubWindow.currentPage = 0
            stubWindow._progressWindows = {}
            stubWindow.opened = []
            stubWindow.asked = []
            stubModel.details = {}
            root.importLog = []
            events = createTemporaryObject(eventsComponent, root)
            verify(events)
        }

        function calls(name) { return App.callsNamed(name) }

        function test_taskStarted() {
            stubModel.details = { 5: { queueId: 0 }, 6: { queueId: 2 }, 7: { queueId: 0, isQueueBackground: true } }
            App.taskStarted(5)
            App.taskStarted(6)
            App.taskStarted(7)
            compare(stubWindow.opened, [5])
        }

        // Starts open windows on their own only up to a few; past that a start opens none, a
        // task that has one still gets it back, and the user can still open any.
        function test_taskStartedOpensAFewWindows() {
            var open = {}
            for (var id = 1; id <= 8; ++id)
                open[id] = createTemporaryObject(progressStub, root)
            stubWindow._progressWindows = open
            App.taskStarted(20)
            compare(stubWindow.opened, [])
            App.taskStarted(3)
            compare(stubWindow.opened, [3])
            delete open[8]
            stubWindow._progressWindows = open
            App.taskStarted(20)
            compare(stubWindow.opened, [3, 20])
        }

        function test_downloadCompleted() {
            var shown = createTemporaryObject(progressStub, root)
            var inTray = createTemporaryObject(progressStub, root, { trayIconVisible: true })
            stubWindow._progressWindows = { 1: shown, 2: inTray }
            stubModel.details = { 1: {}, 2: {}, 3: {}, 4: { queueId: 1 } }
            App.downloadCompleted(1, "a", "/a")
            App.downloadCompleted(2, "b", "/b")
            App.downloadCompleted(3, "c", "/c")
            App.downloadCompleted(4, "d", "/d")
            compare(shown.asked, ["show", "raise", "requestActivate"])
            compare(inTray.asked, [])
            compare(stubWindow.opened, [3])
        }

        function test_showAddDialog() {
            App.showAddDialog("https://example.com/file.zip", "file.zip", 2048, "c=1", "{\"A\":\"b\"}", "")
            compare(events._addDialogs.length, 1)
            var dialog = events._addDialogs[0]
            compare(dialog.urlText, "https://example.com/file.zip")
            compare(dialog.filenameText, "file.zip")
            compare(dialog.sizeHint, 2048)
            compare(dialog.cookies, "c=1")
            compare(dialog.headers, "{\"A\":\"b\"}")
            compare(dialog.isManualAdd, false)
            verify(dialog.visible)
            // Start now: added with every field of the window, then a progress window.
            App.addDownloadResult = 42
            dialog.start(true)
            var added = calls("addDownload")
            compare(added.length, 1)
            compare(added[0], ["https://example.com/file.zip", "file.zip", "/tmp/downloads", true, "c=1",
                               "{\"A\":\"b\"}", ""])
            compare(calls("setTaskQueue"), [[42, 0]])
            compare(stubWindow.opened, [42])
            tryVerify(function () { return events._addDialogs.length === 0 })
        }

        // Offers beyond a few open windows wait and open one by one as windows close; the user's
        // own Add URL still opens at once; stopping everything drops what waits.
        function test_offersWaitForAFewWindows() {
            for (var i = 0; i < 10; ++i)
                App.showAddDialog("https://example.com/f" + i, "f" + i, -1, "", "", "")
            compare(events._addDialogs.length, 8)
            compare(events._waitingAdds.length, 2)
            events.openAddDialog()
            compare(events._addDialogs.length, 9)
            // Nine open (the user's own among them): one closing leaves eight, still too many.
            events._addDialogs[0].close()
            tryVerify(function () { return events._addDialogs.length === 8 })
            compare(events._waitingAdds.length, 2)
            events._addDialogs[0].close()
            tryVerify(function () { return events._waitingAdds.length === 1 })
            compare(events._addDialogs.length, 8)
            compare(events._addDialogs[events._addDialogs.length - 1].urlText, "https://example.com/f8")
            App.stopAllConfirmed(true, true, true)
            compare(events._waitingAdds.length, 0)
            compare(events._addDialogs.length, 0)
        }

        function test_addLaterGoesToTheQueue() {
            App.showAddDialog("https://example.com/b.iso", "b.iso", -1, "", "", "")
            App.addDownloadResult = 9
            events._addDialogs[0].start(false)
            compare(calls("setTaskQueue"), [[9, 1]])
            compare(stubWindow.opened, [])
        }

        function test_failedAddPlacesNothing() {
            App.showAddDialog("https://example.com/c.bin", "c.bin", -1, "", "", "")
            App.addDownloadResult = -1
            events._addDialogs[0].start(true)
            compare(calls("addDownload").length, 1)
            compare(calls("setTaskQueue"), [])
            compare(stubWindow.opened, [])
        }

        function test_playlistLinkIsExtracted() {
            App.showAddDialog("https://www.youtube.com/watch?v=x&list=PL9", "", -1, "k=v", "", "")
            compare(events._addDialogs.length, 0)
            compare(calls("startVideoExtraction"), [["https://www.youtube.com/watch?v=x&list=PL9", "k=v"]])
            compare(calls("showNotification")[0], ["Playlist Intercepted", "Extracting playlist metadata..."])
        }

        function test_playlistIntercepted() {
            events.playlistImportDialog = playlistStub
            App.playlistIntercepted("https://youtu.be/a?list=PL2", "")
            compare(playlistStub.playlistUrl, "https://youtu.be/a?list=PL2")
            compare(calls("startVideoExtraction"), [["https://youtu.be/a?list=PL2", ""]])
            App.videoExtractionCompleted({ is_playlist: false })
            compare(playlistStub.opened, null)
            App.videoExtractionCompleted({ is_playlist: true, url: "https://youtu.be/a?list=PL2" })
            compare(playlistStub.opened.url, "https://youtu.be/a?list=PL2")
        }

        function test_extractionFailed() {
            App.videoExtractionFailed("no formats")
            compare(calls("showNotification"), [["Extraction Failed", "no formats"]])
            compare(events.toast.title, "Extraction Failed")
            compare(events.toast.message, "no formats")
        }

        function test_requestUrlRefresh() {
            stubModel.details = { 8: { name: "movie.mkv" } }
            App.requestUrlRefresh(8, "https://old.example/movie.mkv", "expired")
            var dialog = events.refreshUrlDialog
            tryCompare(dialog, "visible", true)
            compare(dialog.taskId, 8)
            compare(dialog.taskName, "movie.mkv")
            compare(dialog.errorMessage, "expired")
            compare(calls("startUrlRefreshWaiting"), [[8]])
            // The link arrived through the browser: the wait is over and the dialog goes.
            App.refreshWaitingTaskIdChanged(0)
            tryCompare(dialog, "visible", false)
        }

        function test_showRequestedAndClip() {
            App.showRequested()
            compare(stubWindow.asked, ["show", "raise", "requestActivate"])
            stubWindow.asked = []
            stubWindow.visibility = 3 // minimized
            App.clipRequested("https://example.com/v")
            compare(stubWindow.asked, ["showNormal", "show", "raise", "requestActivate"])
            stubWindow.visibility = 2
            // No clip page yet: the window stays where it is.
            compare(stubWindow.currentPage, 0)
        }

        function test_notificationShowsTheToast() {
            App.notificationRequested("Title", "Message")
            compare(events.toast.title, "Title")
            verify(events.toast.visible)
            App.notificationRequested("Newer", "Replaces")
            compare(events.toast.title, "Newer")
        }

        function test_updateAvailableOnlyAfterThePledge() {
            App.pledgeAccepted = false
            App.updateAvailable("2.0", 12, "https://example.com/setup.exe", "notes")
            verify(!events.updateOverlay.visible)
            App.pledgeAccepted = true
            App.updateAvailable("2.0", 12, "https://example.com/setup.exe", "notes")
            verify(events.updateOverlay.visible)
            compare(events.updateOverlay.version, "2.0")
            compare(events.updateOverlay.phase, 0)
        }

        function test_stopAllClosesEveryWindow() {
            var one = createTemporaryObject(progressStub, root)
            var two = createTemporaryObject(progressStub, root)
            stubWindow._progressWindows = { 1: one, 2: two }
            events.openAddDialog()
            events.openAddDialog()
            compare(events._addDialogs.length, 2)
            var dialog = events._addDialogs[0]
            events.playlistImportDialog = playlistStub
            playlistStub.visible = true
            App.stopAllConfirmed(false, false, true)
            compare(one.asked, ["close"])
            compare(two.asked, ["close"])
            compare(Object.keys(stubWindow._progressWindows).length, 0)
            compare(events._addDialogs.length, 0)
            verify(!playlistStub.visible)
        }

        function test_firstRunCheck() {
            events.crashReportOverlay = overlayStub
            events.extensionOverlay = overlayStub
            overlayStub.visible = false
            App.hasPendingCrash = true
            events.firstRunCheck()
            verify(overlayStub.visible)
            App.hasPendingCrash = false
            // No extension known: the extension overlay shows, and goes once one is found.
            overlayStub.visible = false
            App.pledgeAccepted = false
            App.pledgeAccepted = true
            verify(overlayStub.visible)
            App.isExtensionInstalledOnDisk = true
            App.isExtensionInstalledOnDiskChanged()
            verify(!overlayStub.visible)
            App.isExtensionInstalledOnDisk = false
        }

        function test_startupRestoresUnfinished() {
            App.previousUnfinished = true
            App.clearCalls()
            var again = createTemporaryObject(eventsComponent, root)
            verify(again)
            compare(calls("restorePreviousDownloads").length, 1)
            App.previousUnfinished = false
        }

        function test_askLanguageRestart() {
            events.askLanguageRestart()
            verify(events.glassConfirm.visible)
            compare(events.glassConfirm.title, "Language Changed")
            compare(events.glassConfirm.confirmLabel, "Apply & Restart")
            compare(events.glassConfirm.cancelLabel, "Later")
            events.glassConfirm.confirm()
            verify(!events.glassConfirm.visible)
            compare(calls("restartApp").length, 1)
        }

        // The About card's Send Feedback closes the card and opens the form for plain feedback;
        // the crash prompt's Send report opens it for a crash report.
        function test_feedbackFormRoutes() {
            events.openAbout()
            var entry = findChild(events.aboutDialog, "aboutFeedback")
            verify(entry)
            mouseClick(entry)
            verify(!events.aboutDialog.visible)
            verify(events.feedbackForm.visible)
            verify(!events.feedbackForm.crashMode)
            verify(events.overlayVisible)
            events.feedbackForm.visible = false
            events.crashPrompt.show()
            events.crashPrompt.sendReport()
            verify(events.feedbackForm.visible)
            verify(events.feedbackForm.crashMode)
            events.feedbackForm.visible = false
            verify(!events.overlayVisible)
        }

        function test_torrentLinkRoutes() {
            events.torrentImportComponent = importStub
            App.showTorrentImportDialog("https://example.com/a.torrent?token=1")
            compare(calls("addDownload"), [["https://example.com/a.torrent?token=1", "", "", true, "", "", ""]])
            App.showTorrentImportDialog("magnet:?xt=urn:btih:1&dn=film.mp4?x")
            compare(events.torrentImportLoader.active, false)
            App.showTorrentImportDialog("magnet:?xt=urn:btih:2")
            tryCompare(root, "importLog", ["magnet:?xt=urn:btih:2"])
            verify(App.torrentSupportEnabled)
            compare(stubWindow.currentPage, 3)
            verify(events.torrentImportLoader.item.forceFresh)
        }

        function test_droppedTorrentsImportOneAfterAnother() {
            events.torrentImportComponent = importStub
            verify(events.takeDroppedUrls(["file:///home/u/one.torrent", "file:///home/u/list.txt",
                                           "file:///home/u/two.torrent", "file:///home/u/three%20x.torrent"]))
            compare(stubWindow.currentPage, 3)
            tryCompare(root, "importLog", ["/home/u/one.torrent"])
            compare(events.droppedTorrentQueue, ["/home/u/two.torrent", "/home/u/three x.torrent"])
            events.torrentImportLoader.item.close()
            tryCompare(root, "importLog", ["/home/u/one.torrent", "/home/u/two.torrent"])
            events.torrentImportLoader.item.close()
            tryCompare(root, "importLog", ["/home/u/one.torrent", "/home/u/two.torrent", "/home/u/three x.torrent"])
            compare(events.droppedTorrentQueue, [])
        }

        function test_copiedPlaylistLink() {
            events.clipboard = clipboardStub
            events.playlistPopup = popupStub
            popupStub.visible = false
            popupStub.refreshes = 0
            App.autoDetectPlaylist = false
            clipboardStub.urlCopied("https://www.YouTube.com/watch?v=1&list=PL1")
            verify(!popupStub.visible)
            App.autoDetectPlaylist = true
            clipboardStub.urlCopied("https://example.com/file.zip")
            verify(!popupStub.visible)
            clipboardStub.urlCopied("https://www.YouTube.com/watch?v=1&list=PL1")
            verify(popupStub.visible)
            compare(popupStub.detectedUrl, "https://www.YouTube.com/watch?v=1&list=PL1")
            clipboardStub.urlCopied("https://youtu.be/2?list=PL2")
            compare(popupStub.refreshes, 1)
            compare(popupStub.detectedUrl, "https://youtu.be/2?list=PL2")
        }

        function test_addDialogFromTheClipboardIntoTheChosenQueue() {
            events.clipboard = clipboardStub
            clipboardStub.current = "https://example.com/pkg/tool.tar.gz"
            stubWindow.schedulerPage = queuePageStub
            events.openAddDialog()
            var dialog = events._addDialogs[0]
            compare(dialog.urlText, "https://example.com/pkg/tool.tar.gz")
            compare(dialog.filenameText, "tool.tar.gz")
            compare(dialog.isManualAdd, true)
            compare(dialog.sizeHint, -1)
            App.addDownloadResult = 12
            dialog.start(false)
            compare(calls("setTaskQueue"), [[12, 1]])
            // Queued without starting: the queue page shows it.
            compare(stubWindow.currentPage, 2)
            stubWindow.schedulerPage = null
            clipboardStub.current = ""
        }

        function test_severalLinksAtOnce() {
            events.openAddDialog()
            var dialog = events._addDialogs[0]
            App.addDownloadResult = 20
            events.startManyFromDialog(dialog, ["https://e.com/1.zip", "https://e.com/2.zip"], true)
            compare(calls("addDownload").length, 2)
            compare(calls("setTaskQueue"), [[20, 0], [20, 0]])
            compare(calls("showNotification"), [["Downloads Added", "Successfully added 2 download links."]])
            compare(stubWindow.opened, [])
        }

        function test_dropWithoutImportWindowIsRefused() {
            verify(!events.takeDroppedUrls(["file:///home/u/one.torrent"]))
            compare(stubWindow.currentPage, 0)
        }

        function test_queueCompletionToastsInOrder() {
            var toast = events.queueCompletionToast
            toast.showMs = 50
            var shown = []
            toast.filenameChanged.connect(function () { shown.push(toast.filename) })
            App.queueTaskCompleted(1, "first.zip", "/d/first.zip")
            App.queueTaskCompleted(2, "second.zip", "/d/second.zip")
            App.queueTaskCompleted(3, "third.zip", "/d/third.zip")
            compare(shown, ["first.zip"])
            compare(events.completionNotificationQueue.length, 2)
            tryVerify(function () { return shown.length === 3 && !events.completionNotificationActive }, 5000)
            compare(shown, ["first.zip", "second.zip", "third.zip"])
        }

        function test_queueToastOpenFileShowsTheNext() {
            var toast = events.queueCompletionToast
            App.queueTaskCompleted(1, "a.zip", "/d/a.zip")
            App.queueTaskCompleted(2, "b.zip", "/d/b.zip")
            compare(toast.filename, "a.zip")
            var button = findChild(toast.contentItem, "openFileButton")
            verify(button)
            button.clicked()
            compare(calls("openFileNative"), [["/d/a.zip"]])
            tryCompare(toast, "filename", "b.zip")
            verify(events.completionNotificationActive)
            toast.visible = false
            tryCompare(events, "completionNotificationActive", false)
        }
    }
}
