import QtQuick
import QtTest
import "qrc:/qml/dialogs"

// The dialogs the main window opens: what each asks of the controller.
Item {
    id: root
    width: 1200
    height: 720

    Component { id: addDialog; DownloadInfoDialog {} }
    Component { id: updateOverlay; UpdateOverlay { anchors.fill: parent } }
    Component { id: aboutDialog; AboutDialog { anchors.fill: parent } }
    Component { id: refreshDialog; RefreshUrlDialog {} }
    Component { id: glassConfirm; GlassConfirm { anchors.fill: parent } }

    TestCase {
        name: "EventDialogs"
        when: windowShown

        function init() {
            App.clearCalls()
            App.folderChoice = ""
            App.updatePending = false
            App.isUpdateRestartPending = false
            App.updatePaused = false
        }

        function calls(name) { return App.callsNamed(name) }

        function test_addDialogManualLink() {
            var dialog = createTemporaryObject(addDialog, root, { urlText: "" })
            dialog.open(0)
            verify(!dialog.canStart)
            var url = findChild(dialog.contentItem, "urlField")
            url.forceActiveFocus()
            url.text = "https://example.com/files/report.pdf"
            url.textEdited()
            compare(dialog.filenameText, "report.pdf")
            compare(findChild(dialog.contentItem, "sizeText").text, "Size: Unknown")
            verify(dialog.canStart)
            // A name of the user's own is kept when the link changes.
            var name = findChild(dialog.contentItem, "nameField")
            name.text = "mine.pdf"
            name.textEdited()
            url.text = "https://example.com/files/other.pdf"
            url.textEdited()
            compare(dialog.filenameText, "mine.pdf")
            var asked = []
            dialog.requestStart.connect(function (autoStart) { asked.push([dialog.urlText, dialog.fullFilename(), autoStart]) })
            findChild(dialog.contentItem, "startButton").clicked()
            compare(asked, [["https://example.com/files/other.pdf", "mine.pdf", true]])
        }

        function test_addDialogKnownSize() {
            var dialog = createTemporaryObject(addDialog, root, { urlText: "https://e.com/a.bin", sizeHint: 5000 })
            dialog.open(0)
            compare(findChild(dialog.contentItem, "sizeText").text, "Size: 5000 B")
        }

        function test_addDialogSeveralLinks() {
            var dialog = createTemporaryObject(addDialog, root, { urlText: "https://e.com/1.zip\n\n  https://e.com/2.zip " })
            dialog.open(0)
            verify(dialog.multiMode)
            compare(dialog.links, ["https://e.com/1.zip", "https://e.com/2.zip"])
            var asked = []
            dialog.requestStartMany.connect(function (links, autoStart) { asked.push([links, autoStart]) })
            findChild(dialog.contentItem, "laterButton").clicked()
            compare(asked, [[["https://e.com/1.zip", "https://e.com/2.zip"], false]])
        }

        function test_addDialogFolderPicker() {
            var dialog = createTemporaryObject(addDialog, root, { urlText: "https://e.com/a.bin" })
            dialog.open(0)
            compare(dialog.pathText, "/tmp/downloads")
            var browse = findChild(dialog.contentItem, "browseButton")
            browse.clicked() // cancelled: the folder stays
            compare(dialog.pathText, "/tmp/downloads")
            App.folderChoice = "/home/u/Videos"
            browse.clicked()
            compare(dialog.pathText, "/home/u/Videos")
            compare(calls("browseForFolder"), [["/tmp/downloads"], ["/tmp/downloads"]])
        }

        function test_updatePhases() {
            var overlay = createTemporaryObject(updateOverlay, root, { installStepMs: 1 })
            overlay.show("2.1", 40, "https://example.com/setup.exe", "Faster")
            compare(findChild(overlay, "updateOffer").text,
                    "A new version of Tarrowind (2.1 Build 40) is available. You're on V 0.0.0-test (Build 7).")
            findChild(overlay, "updateAccept").clicked()
            compare(overlay.phase, 1)
            compare(calls("downloadAndInstallUpdate"), [["https://example.com/setup.exe"]])
            App.updateDownloadProgress(40)
            compare(findChild(overlay, "updateProgress").text, "Downloading… 40%")
            App.updatePaused = true
            compare(findChild(overlay, "updateProgress").text, "Paused 40%")
            findChild(overlay, "updatePauseResume").clicked()
            compare(calls("resumeUpdateDownload").length, 1)
            App.updatePaused = false
            App.updateDownloadFinished(true, "")
            compare(overlay.phase, 2)
            tryCompare(overlay, "phase", 3)
            compare(calls("installAndRestart").length, 0) // nothing runs before the user says so
            findChild(overlay, "updateAccept").clicked()
            compare(overlay.phase, 4)
            compare(calls("installAndRestart").length, 1)
        }

        function test_updateRestartLater() {
            var overlay = createTemporaryObject(updateOverlay, root, { installStepMs: 1 })
            overlay.show("2.1", 0, "https://example.com/setup.exe", "")
            compare(findChild(overlay, "updateOffer").text,
                    "A new version of Tarrowind (2.1) is available. You're on V 0.0.0-test (Build 7).")
            overlay.startUpdate()
            App.updateDownloadFinished(true, "")
            tryCompare(overlay, "phase", 3)
            findChild(overlay, "updateLater").clicked()
            verify(App.isUpdateRestartPending)
            verify(!overlay.visible)
        }

        function test_updateFailureAndCancel() {
            var overlay = createTemporaryObject(updateOverlay, root)
            overlay.show("2.1", 40, "https://example.com/setup.exe", "")
            overlay.startUpdate()
            App.updateDownloadFinished(false, "Download failed. Please try again.")
            compare(overlay.phase, 0)
            compare(findChild(overlay, "updateError").text, "Download failed. Please try again.")
            verify(findChild(overlay, "updateRetry").visible)
            findChild(overlay, "updateRetry").clicked()
            compare(calls("checkForUpdates"), [[false]])
            overlay.startUpdate()
            compare(overlay.errorText, "")
            findChild(overlay, "updateCancel").clicked()
            compare(calls("cancelUpdateDownload").length, 1)
            App.updateDownloadFinished(false, "cancelled")
            verify(!overlay.visible)
        }

        function test_updateLaterDefers() {
            var overlay = createTemporaryObject(updateOverlay, root)
            overlay.show("2.1", 40, "https://example.com/setup.exe", "")
            findChild(overlay, "updateLater").clicked()
            compare(calls("deferUpdate"), [["2.1", 0]])
            verify(!overlay.visible)
        }

        function test_updateEscapeOnlyOnTheOffer() {
            var overlay = createTemporaryObject(updateOverlay, root)
            overlay.show("2.1", 40, "https://example.com/setup.exe", "")
            overlay.startUpdate()
            keyClick(Qt.Key_Escape)
            verify(overlay.visible)
            App.updateDownloadFinished(false, "Download failed. Please try again.")
            overlay.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(!overlay.visible)
        }

        function test_aboutButton_data() {
            return [
                { tag: "check", pending: false, restart: false, label: "Check for updates", call: "checkForUpdates", stays: true },
                { tag: "announced update", pending: true, restart: false, label: "Update Now", call: "checkForUpdates", stays: false },
                { tag: "installer waiting", pending: true, restart: true, label: "Restart Now", call: "installAndRestart", stays: true },
            ]
        }
        function test_aboutButton(data) {
            App.updatePending = data.pending
            App.isUpdateRestartPending = data.restart
            var about = createTemporaryObject(aboutDialog, root)
            about.open()
            compare(findChild(about, "aboutVersion").text, "V 0.0.0-test  ·  Build 7")
            var button = findChild(about, "aboutUpdate")
            compare(button.text, data.label)
            button.clicked()
            compare(calls(data.call).length, 1)
            compare(about.visible, data.stays)
        }

        function test_aboutCheckResult() {
            var about = createTemporaryObject(aboutDialog, root)
            about.open()
            findChild(about, "aboutUpdate").clicked()
            compare(findChild(about, "aboutUpdate").text, "Checking…")
            App.updateCheckFinished(false)
            compare(findChild(about, "aboutCheckResult").text, "You're up to date.")
            compare(findChild(about, "aboutUpdate").text, "Check for updates")
        }

        function test_refreshPastedLink() {
            var dialog = createTemporaryObject(refreshDialog, root)
            dialog.openDialog(3, "file.iso", "https://old/file.iso", "expired")
            compare(calls("startUrlRefreshWaiting"), [[3]])
            var field = findChild(dialog.contentItem, "refreshUrlField")
            field.text = "  https://new/file.iso "
            findChild(dialog.contentItem, "refreshApply").clicked()
            compare(calls("refreshTaskUrl"), [[3, "https://new/file.iso"]])
            tryCompare(dialog, "visible", false)
            tryVerify(function () { return calls("cancelUrlRefreshWaiting").length > 0 })
            compare(calls("cancelUrlRefreshWaiting").length, 1)
        }

        function test_refreshTimesOut() {
            var dialog = createTemporaryObject(refreshDialog, root, { waitLimitMs: 20 })
            dialog.openDialog(4, "", "https://old/x", "")
            tryVerify(function () { return calls("showNotification").length === 1 })
            compare(calls("showNotification")[0], ["Link Refresh Timed Out",
                                                   "No new download link was received in time. Please try again."])
            tryVerify(function () { return calls("cancelUrlRefreshWaiting").length === 1 })
        }

        function test_glassConfirm() {
            var dialog = createTemporaryObject(glassConfirm, root)
            compare(dialog.accentColor, "#DC3545")
            compare(dialog.confirmLabel, "Confirm")
            var confirmed = 0
            var cancelled = 0
            dialog.askWithCancel("T", "M", "#112233", "Yes", "No", function () { confirmed++ }, function () { cancelled++ })
            verify(dialog.visible)
            findChild(dialog, "glassConfirmCancel").clicked()
            compare([confirmed, cancelled], [0, 1])
            verify(!dialog.visible)
            dialog.ask("T", "M", "#112233", "Delete", function () { confirmed++ })
            compare(dialog.cancelLabel, "Cancel")
            findChild(dialog, "glassConfirmConfirm").clicked()
            compare([confirmed, cancelled], [1, 1])
            // Dismissing forgets the cancel action.
            dialog.askWithCancel("T", "M", "#112233", "Yes", "No", null, function () { cancelled++ })
            dialog.dismiss()
            dialog.cancel()
            compare(cancelled, 1)
        }
    }
}
