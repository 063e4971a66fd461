import QtQuick
import QtTest
import "qrc:/qml/home"

// A task row's buttons against a recording list and controller, and the page's delete flow.
Item {
    id: root
    width: 1200
    height: 640

    QtObject {
        id: fakeModel
        property var details: ({})
        property var calls: []
        function record(call) { calls = calls.concat([call]) }
        function taskDetails(id) { return details }
        function pauseTask(id) { record("pauseTask:" + id) }
        function resumeTask(id) { record("resumeTask:" + id) }
        function openFile(id) { record("openFile:" + id) }
        function openFolder(id) { record("openFolder:" + id) }
        function setTaskSpeedLimit(id, kbps) { record("setTaskSpeedLimit:" + id + ":" + kbps) }
    }

    QtObject {
        id: fakeApp
        property int speedLimitKBps: 0
        property var calls: []
        signal requestUrlRefresh(var taskId, string currentUrl, string errorMessage)
        function trans(text) { return text }
        function deleteTask(id, deleteFiles) { calls = calls.concat(["deleteTask:" + id + ":" + deleteFiles]) }
    }

    Component {
        id: rowComponent
        TaskRow {
            width: 1100
            rowTaskId: 5
            rowName: "clip.mp4"
            taskModel: fakeModel
            app: fakeApp
        }
    }

    Component {
        id: pageComponent
        HomePage { anchors.fill: parent; app: fakeApp }
    }

    Component {
        id: headerComponent
        HomeHeader { width: 1100 }
    }

    SignalSpy { id: progressSpy; signalName: "progressWindowRequested" }
    SignalSpy { id: refreshSpy; target: fakeApp; signalName: "requestUrlRefresh" }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "HomeActions"
        when: windowShown

        function init() {
            failOnWarning(/^(qrc|file):|TypeError|ReferenceError|Binding loop/)
            fakeModel.calls = []
            fakeApp.calls = []
            fakeApp.speedLimitKBps = 0
            progressSpy.clear()
        }

        function makeRow(label, detailStatus, props) {
            fakeModel.details = { id: 5, status: detailStatus }
            var p = { rowStatus: label }
            for (var k in props)
                p[k] = props[k]
            var row = createTemporaryObject(rowComponent, root, p)
            verify(row)
            progressSpy.target = row
            return row
        }

        // The button goes by the task's status, not by the label text.
        function test_pauseResume_data() {
            return [
                { tag: "downloading", label: "Downloading", details: "Downloading", calls: ["pauseTask:5"], progress: 0 },
                { tag: "video line as label", label: "[download] 42%", details: "Downloading", calls: ["pauseTask:5"], progress: 0 },
                { tag: "paused", label: "Paused", details: "Paused", calls: ["resumeTask:5"], progress: 1 },
                { tag: "failed", label: "Failed", details: "Failed", calls: ["resumeTask:5"], progress: 1 },
                { tag: "merging", label: "Merging", details: "Merging", calls: [], progress: 0 },
                { tag: "preparing", label: "Preparing", details: "Preparing", calls: [], progress: 0 },
                // The label is behind: the task runs already, so the click does not resume it.
                { tag: "stale label", label: "Paused", details: "Resuming", calls: [], progress: 0 }
            ]
        }

        function test_pauseResume(data) {
            var row = makeRow(data.label, data.details)
            row.togglePauseResume()
            compare(fakeModel.calls, data.calls)
            compare(progressSpy.count, data.progress)
        }

        function test_videoLabelShowsPauseSign() {
            var row = makeRow("[download] 42%", "Downloading")
            compare(row.taskStatus, "Downloading")
            var button = findChild(row, "pauseResumeButton")
            compare(button.Accessible.name, "Pause download")
            compare(findChild(row, "rowStatus").text, "[download] 42%")
        }

        // A finished row keeps a steady glow, whatever point the pulse had reached.
        function test_glowSettlesWhenTheTaskCompletes() {
            Theme.outlineEnabled = true
            var row = makeRow("Downloading", "Downloading")
            var glow = findChild(row, "rowGlow")
            verify(glow.visible)
            tryVerify(function () { return glow.opacity < 0.95 })
            row.rowStatus = "Completed"
            verify(glow.visible)
            compare(glow.opacity, 1)
        }

        function test_speedCap_data() {
            return [
                { tag: "no global limit", cap: 0, global: 0, call: "setTaskSpeedLimit:5:1024" },
                { tag: "global limit", cap: 0, global: 300, call: "setTaskSpeedLimit:5:300" },
                { tag: "cap set", cap: 512, global: 300, call: "setTaskSpeedLimit:5:0" }
            ]
        }

        function test_speedCap(data) {
            fakeApp.speedLimitKBps = data.global
            var row = makeRow("Downloading", "Downloading", { rowSpeedLimit: data.cap })
            mouseClick(findChild(row, "speedCapButton"))
            compare(fakeModel.calls, [data.call])
        }

        function test_openButton() {
            var row = makeRow("Completed", "Completed")
            mouseClick(findChild(row, "openButton"))
            compare(fakeModel.calls, ["openFile:5"])
            row = makeRow("Paused", "Paused")
            mouseClick(findChild(row, "openButton"))
            compare(progressSpy.count, 1)
        }

        // The speed submenu waits for the pointer to rest on its entry, and lingers after it leaves.
        function test_speedSubmenuTiming() {
            var row = makeRow("Downloading", "Downloading", { rowSpeedLimit: 1024 })
            verify(!findChild(row, "rowMenu")) // made only when first opened
            var rowMenu = row.ensureMenu()
            var mainMenu = findChild(rowMenu, "mainMenu")
            var speedMenu = findChild(rowMenu, "speedMenu")
            mouseMove(root, 5, 5)
            rowMenu.popup()
            tryVerify(function () { return mainMenu.opened })
            var speedItem = findChild(mainMenu, "speedItem")
            mouseMove(speedItem, 20, speedItem.height / 2)
            verify(speedItem.hovered)
            wait(90)
            verify(!speedMenu.visible)
            tryVerify(function () { return speedMenu.opened })
            // The entry of the current cap carries the mark.
            compare(speedMenu.itemAt(2).text, "1 MB/s   ✓")
            compare(speedMenu.itemAt(1).text, "512 KB/s")
            // Leaving both: still open a moment, then closed.
            mouseMove(root, root.width - 5, root.height - 5)
            verify(speedMenu.visible)
            tryVerify(function () { return !speedMenu.visible })
            speedMenu.popup()
            tryVerify(function () { return speedMenu.opened })
            mouseClick(speedMenu.itemAt(4))
            compare(fakeModel.calls, ["setTaskSpeedLimit:5:5120"])
            tryVerify(function () { return !mainMenu.visible })
        }

        function test_sortMenuSendsKeyAndDirection() {
            var header = createTemporaryObject(headerComponent, root)
            var spy = createTemporaryObject(spyComponent, root, { target: header, signalName: "sortChosen" })
            var button = findChild(header, "sortButton")
            compare(button.text, "Sort by: Default Order")
            mouseClick(button)
            var menu = findChild(button, "sortMenu")
            tryVerify(function () { return menu.opened })
            mouseClick(menu.itemAt(3))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "date")
            compare(spy.signalArguments[0][1], true)
            compare(button.text, "Sort by: Date Added")
        }

        // Without a main window's dialog the page asks through the controller's refresh request.
        function test_refreshUrlGoesToTheController() {
            refreshSpy.clear()
            TaskModel.cacheMetadata(12, { filename: "stale.bin", status: "Failed", url: "http://old/stale.bin" })
            TaskModel.setInitialIds([12])
            var page = createTemporaryObject(pageComponent, root)
            var row = null
            tryVerify(function () { row = findChild(page.listView, "row12"); return row !== null })
            row.refreshUrlRequested(12, "stale.bin", "http://old/stale.bin")
            compare(refreshSpy.count, 1)
            compare(refreshSpy.signalArguments[0][0], 12)
            compare(refreshSpy.signalArguments[0][1], "http://old/stale.bin")
            compare(refreshSpy.signalArguments[0][2], "")
            TaskModel.setInitialIds([])
        }

        function test_deleteWithAndWithoutFiles_data() {
            return [{ tag: "keep file", files: false }, { tag: "with file", files: true }]
        }

        function test_deleteWithAndWithoutFiles(data) {
            TaskModel.cacheMetadata(11, { filename: "gone.zip", status: "Completed" })
            TaskModel.setInitialIds([11])
            var page = createTemporaryObject(pageComponent, root)
            var row = null
            tryVerify(function () { row = findChild(page.listView, "row11"); return row !== null })
            waitForRendering(page)
            mouseClick(findChild(row, "deleteButton"))
            var dialog = findChild(page, "deleteDialog")
            tryVerify(function () { return dialog.opened })
            compare(dialog.deleteFiles, false)
            dialog.deleteFiles = data.files
            mouseClick(findChild(dialog.contentItem, "confirmDelete"))
            compare(fakeApp.calls, ["deleteTask:11:" + data.files])
            TaskModel.setInitialIds([])
        }
    }
}
