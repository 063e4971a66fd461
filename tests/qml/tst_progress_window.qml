import QtQuick
import QtTest
import "qrc:/qml/progress"

// The progress window against a scripted task: what each refresh shows, the buttons' calls,
// completion bringing it forward for good, and the ways it closes.
Item {
    id: root

    // A list that answers with the details the test sets and records the calls made to it.
    QtObject {
        id: fakeModel
        property var details: ({})
        property var segments: []
        property var calls: []
        function record(name, id) { calls = calls.concat([name + ":" + id]) }
        function taskDetails(id) { return details }
        function taskSegments(id) { record("taskSegments", id); return segments }
        function pauseTask(id) { record("pauseTask", id) }
        function resumeTask(id) { record("resumeTask", id) }
        function openFile(id) { record("openFile", id) }
        function openFolder(id) { record("openFolder", id) }
    }

    QtObject {
        id: fakeApp
        property string language: "en"
        property int decorations: 0
        signal downloadCompleted(var taskId, string filename, string fullPath)
        signal taskRemoved(var taskId)
        function trans(text) { return text }
        function applyProgressWindowDecorations(w) { decorations += 1 }
    }

    // Stands in for the main window's members the progress window uses.
    QtObject {
        id: fakeHost
        property var _progressWindows: ({})
        property var completed: []
        function onProgressWindowCompleted(id) { completed = completed.concat([id]) }
    }

    Component {
        id: windowComponent
        ProgressWindow {
            taskId: 42
            taskModel: fakeModel
            app: fakeApp
            hostWindow: fakeHost
        }
    }

    TestCase {
        name: "ProgressWindow"

        property var win: null

        function downloading(extra) {
            var d = { id: 42, name: "movie.mkv", status: "Downloading", size: "100 MB", downloaded: "25 MB",
                      progress: 0.25, speed: "2 MB/s", timeLeft: "00:37", downloadedBytes: 25000000 }
            for (var k in extra)
                d[k] = extra[k]
            return d
        }

        function open(details) {
            fakeModel.details = details
            fakeModel.calls = []
            fakeApp.decorations = 0
            fakeHost.completed = []
            win = windowComponent.createObject(null)
            verify(win)
            fakeHost._progressWindows[42] = win
            win.show()
            waitForRendering(win.contentItem)
            return win
        }

        function init() {
            // QML's own warnings (the offscreen platform's about raise() are not ours).
            failOnWarning(/^(qrc|file):|TypeError|ReferenceError|Binding loop/)
        }

        function cleanup() {
            if (win)
                win.destroy()
            win = null
            wait(0)
        }

        function test_firstRefreshFillsTheWindow() {
            open(downloading({ format: "MKV", quality: "1080p Full HD" }))
            compare(win.filename, "movie.mkv")
            compare(win.status, "Downloading")
            compare(win.progress, 0.25)
            compare(win.format, "MKV")
            compare(win.remaining, "0 B")
            compare(win.trayTooltip, "movie.mkv - 25.0%")
            compare(findChild(win.contentItem, "statusLine").text, "Status: Downloading")
            compare(findChild(win.contentItem, "percentText").text, "25.0%")
            verify(fakeModel.calls.indexOf("taskSegments:42") >= 0)
            compare(fakeApp.decorations, 1)
            verify(win.polling)
        }

        function test_torrentWordsAreFolded() {
            open(downloading({ status: "IMPORTED" }))
            compare(win.status, "Paused")
            compare(findChild(win.contentItem, "pauseResumeButton").text, "Resume")
        }

        function test_pauseAndResumeRefreshAtOnce() {
            open(downloading({}))
            var button = findChild(win.contentItem, "pauseResumeButton")
            compare(button.text, "Pause")
            fakeModel.details = downloading({ status: "Paused" })
            mouseClick(button)
            verify(fakeModel.calls.indexOf("pauseTask:42") >= 0)
            compare(win.status, "Paused")
            compare(button.text, "Resume")
            fakeModel.details = downloading({})
            mouseClick(button)
            verify(fakeModel.calls.indexOf("resumeTask:42") >= 0)
            compare(win.status, "Downloading")
        }

        function test_cancelPausesAndCloses() {
            open(downloading({}))
            var last = findChild(win.contentItem, "lastButton")
            compare(last.text, "Cancel")
            mouseClick(last)
            verify(fakeModel.calls.indexOf("pauseTask:42") >= 0)
            verify(fakeModel.calls.indexOf("resumeTask:42") < 0)
            tryVerify(function () { return fakeHost._progressWindows[42] === undefined })
            win = null
        }

        function test_completionComesForwardAndStopsPolling() {
            open(downloading({}))
            verify(!win.stayOnTop)
            fakeModel.details = downloading({ status: "Completed", progress: 1, timeLeft: "" })
            fakeApp.downloadCompleted(42, "movie.mkv", "/tmp/movie.mkv")
            compare(win.status, "Completed")
            verify(win.stayOnTop)
            verify(!win.polling)
            compare(fakeHost.completed, [42])
            verify(!findChild(win.contentItem, "pauseResumeButton").visible)
            verify(findChild(win.contentItem, "openFileButton").visible)
            compare(findChild(win.contentItem, "lastButton").text, "Close")
            compare(findChild(win.contentItem, "percentText").text, "100%")
            // A later refresh does not announce the completion again, and the window stays open.
            win.refresh()
            compare(fakeHost.completed, [42])
            verify(win.visible)
        }

        function test_completedOpenFileCloses() {
            open(downloading({ status: "Completed", progress: 1 }))
            // A window opened on a finished task lays out the buttons its status brings apart.
            var folderButton = findChild(win.contentItem, "openFolderButton")
            var fileButton = findChild(win.contentItem, "openFileButton")
            tryVerify(function () {
                return folderButton.mapToItem(null, 0, 0).x + folderButton.width <= fileButton.mapToItem(null, 0, 0).x
            })
            mouseClick(findChild(win.contentItem, "openFileButton"))
            verify(fakeModel.calls.indexOf("openFile:42") >= 0)
            tryVerify(function () { return fakeHost._progressWindows[42] === undefined })
            win = null
        }

        function test_failedShowsFinalState() {
            open(downloading({ status: "Failed", errorMessage: "HTTP 404" }))
            verify(!win.polling)
            verify(!findChild(win.contentItem, "pauseResumeButton").visible)
            compare(findChild(win.contentItem, "lastButton").text, "Cancel")
        }

        function test_removedTaskClosesTheWindow() {
            open(downloading({}))
            fakeApp.taskRemoved(7)
            verify(fakeHost._progressWindows[42] === win)
            fakeApp.taskRemoved(42)
            tryVerify(function () { return fakeHost._progressWindows[42] === undefined })
            win = null
        }

        function test_emptyDetailsCloseTheWindow() {
            open(downloading({}))
            fakeModel.details = {}
            win.refresh()
            tryVerify(function () { return fakeHost._progressWindows[42] === undefined })
            win = null
        }

        function test_detailsToggleGrowsTheCard() {
            open(downloading({}))
            var h = win.height
            mouseClick(findChild(win.contentItem, "detailsButton"))
            verify(win.showDetails)
            verify(win.height > h)
            compare(findChild(win.contentItem, "detailsButton").text, "Hide Details")
        }
    }
}
