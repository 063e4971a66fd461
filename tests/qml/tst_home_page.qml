import QtQuick
import QtTest
import "qrc:/qml/home"

// The home page on the real list model: it loads without a warning, lists only direct downloads,
// filters by the pills and the search, and its empty state counts every row of the model.
Item {
    id: root
    width: 1200
    height: 640

    Component {
        id: pageComponent
        HomePage { anchors.fill: parent }
    }

    TestCase {
        name: "HomePage"
        when: windowShown

        property var page: null

        function seed(tasks) {
            var ids = []
            for (var i = 0; i < tasks.length; ++i) {
                TaskModel.cacheMetadata(tasks[i].id, tasks[i])
                ids.push(tasks[i].id)
            }
            TaskModel.setInitialIds(ids)
        }

        function init() {
            failOnWarning(/.*/)
            TaskModel.setInitialIds([])
        }

        function cleanup() {
            if (page)
                page.destroy()
            page = null
            TaskModel.setInitialIds([])
        }

        function makePage() {
            page = createTemporaryObject(pageComponent, root)
            verify(page)
            return page
        }

        function shownIds() {
            var ids = []
            var view = page.listView
            for (var i = 0; i < view.count; ++i) {
                var slot = view.itemAtIndex(i)
                if (slot && slot.shown)
                    ids.push(slot.taskId)
            }
            return ids.sort()
        }

        function test_emptyModel() {
            makePage()
            compare(page.listView.count, 0)
            verify(findChild(page, "emptyState").visible)
            verify(page.listView.activeFocus)
        }

        function test_filtersAndSearch() {
            seed([
                { id: 1, filename: "Alpha.zip", status: "Downloading", totalBytes: 100, downloadedBytes: 40 },
                { id: 2, filename: "beta.mkv", status: "Completed", totalBytes: 100, downloadedBytes: 100 },
                { id: 3, filename: "gamma.pdf", status: "Failed" },
                { id: 4, filename: "queued.iso", status: "Queued", queueId: 2 },
                { id: 5, filename: "movie.torrent", status: "DOWNLOADING", isTorrent: true },
                { id: 6, filename: "ALPHA-notes.txt", status: "Paused" }
            ])
            makePage()
            compare(page.listView.count, 6)
            tryVerify(function () { return page.listView.itemAtIndex(5) !== null })
            compare(shownIds(), [1, 2, 3, 6])
            page.filter = "Active"
            compare(shownIds(), [1, 3, 6])
            page.filter = "Completed"
            compare(shownIds(), [2])
            page.filter = "All"
            page.search = "alpha"
            compare(shownIds(), [1, 6])
            // Hidden rows take no room and build no row.
            var hidden = findChild(page.listView, "slot2")
            compare(hidden.height, 0)
            tryVerify(function () { return findChild(hidden, "row2") === null })
            // Filtered out is not missing: no empty state.
            page.search = "nothing like this"
            compare(shownIds(), [])
            verify(!findChild(page, "emptyState").visible)
        }

        function test_onlyHiddenRowsKeepTheEmptyStateAway() {
            seed([{ id: 7, filename: "q.bin", status: "Queued", queueId: 1 },
                  { id: 8, filename: "t.torrent", status: "PAUSED", isTorrent: true }])
            makePage()
            compare(shownIds(), [])
            verify(!findChild(page, "emptyState").visible)
        }

        function test_keyboardScrolling() {
            var tasks = []
            for (var i = 1; i <= 40; ++i)
                tasks.push({ id: 100 + i, filename: "file" + i + ".bin", status: "Paused" })
            seed(tasks)
            makePage()
            var view = page.listView
            verify(view.activeFocus)
            var top = view.originY
            keyClick(Qt.Key_Down)
            compare(view.contentY, top + 80)
            keyClick(Qt.Key_Up)
            compare(view.contentY, top)
            keyClick(Qt.Key_PageDown)
            compare(view.contentY, top + view.height - 40)
            keyClick(Qt.Key_End)
            tryVerify(function () { return view.atYEnd })
            keyClick(Qt.Key_Home)
            compare(view.contentY, view.originY)
        }

        function test_rowShowsItsTask() {
            seed([{ id: 9, filename: "report.pdf", status: "Paused", totalBytes: 200, downloadedBytes: 50 }])
            makePage()
            var row = null
            tryVerify(function () { row = findChild(page.listView, "row9"); return row !== null })
            compare(findChild(row, "rowName").text, "report.pdf")
            compare(findChild(row, "rowPercent").text, "25%")
            compare(findChild(row, "rowStatus").text, "Paused")
            verify(!findChild(row, "rowSpeed").visible)
            compare(findChild(row, "pauseResumeButton").Accessible.name, "Resume download")
        }
    }
}
