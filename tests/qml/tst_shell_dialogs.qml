import QtQuick
import QtTest
import "qrc:/qml/shell"

// The title bar's category pills and the category dialog in front of the bulk actions.
Item {
    id: root
    width: 900
    height: 700

    Component { id: pillComponent; CategoryPill { letter: "H" } }
    Component { id: categoryComponent; CategoryConfirmDialog { anchors.fill: parent } }

    TestCase {
        name: "ShellDialogs"
        when: windowShown

        function test_pillText_data() {
            return [
                { tag: "active", active: 2, activeProgress: 0.456, paused: 1, pausedProgress: 0.3, text: "ACTIVE 46%" },
                { tag: "paused with progress", active: 0, activeProgress: 0, paused: 2, pausedProgress: 0.25, text: "PAUSED 25%" },
                { tag: "paused at zero", active: 0, activeProgress: 0, paused: 2, pausedProgress: 0, text: "PAUSED" },
                { tag: "idle", active: 0, activeProgress: 0.9, paused: 0, pausedProgress: 0.9, text: "IDLE" }
            ]
        }

        function test_pillText(data) {
            var pill = createTemporaryObject(pillComponent, root, {
                "activeCount": data.active, "activeProgress": data.activeProgress,
                "pausedCount": data.paused, "pausedProgress": data.pausedProgress })
            compare(pill.stateText, data.text)
        }

        // Confirming with nothing ticked passes three falses and no time bounds.
        function test_categoryNothingSelected() {
            var dialog = createTemporaryObject(categoryComponent, root)
            var got = null
            dialog.showDialog("stop", function (h, q, t, from, to) { got = [h, q, t, from, to] })
            tryCompare(dialog, "visible", true)
            dialog.currentStep = 2
            compare(dialog.selectionText(), "all downloads everywhere (HOME, QUEUE, and TORRENT)")
            dialog.confirm()
            compare(got, [false, false, false, 0, 0])
            tryCompare(dialog, "visible", false)
        }

        // Escape cancels wherever the focus is, and the callback is dropped.
        function test_categoryEscape() {
            var dialog = createTemporaryObject(categoryComponent, root)
            var called = false
            dialog.showDialog("stop", function () { called = true })
            tryCompare(dialog, "visible", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(dialog.onConfirmCallback, null)
            dialog.confirm()
            verify(!called)
        }

        // Reopening after a cancelled use starts again at step 1 with nothing chosen.
        function test_categoryResetsOnReopen() {
            var dialog = createTemporaryObject(categoryComponent, root)
            dialog.showDialog("clearAll", null)
            tryCompare(dialog, "visible", true)
            dialog.homeSelected = true
            dialog.datePreset = "7d"
            dialog.fromText = "2024-01-01"
            dialog.currentStep = 2
            compare(dialog.selectionText(), "HOME")
            dialog.dismiss()
            tryCompare(dialog, "visible", false)
            dialog.showDialog("clearAll", null)
            tryCompare(dialog, "visible", true)
            compare(dialog.currentStep, 1)
            verify(!dialog.homeSelected)
            compare(dialog.datePreset, "all")
            compare(dialog.fromText, "")
        }

        function test_categoryRange_data() {
            var now = new Date(2024, 5, 15, 12, 0, 0).getTime()
            return [
                { tag: "all", mode: "clearAll", preset: "all", from: "", to: "", now: now, range: [0, 0], text: "All time" },
                { tag: "24h", mode: "clearAll", preset: "24h", from: "", to: "", now: now, range: [now - 86400000, 0], text: "Last 24 hours" },
                { tag: "30d", mode: "clearAll", preset: "30d", from: "", to: "", now: now, range: [now - 30 * 86400000, 0], text: "Last 30 days" },
                { tag: "custom from only", mode: "clearAll", preset: "custom", from: " 2024-01-10 ", to: "", now: now,
                  range: [new Date(2024, 0, 10).getTime(), 0], text: "From 2024-01-10 to now" },
                { tag: "custom both", mode: "clearAll", preset: "custom", from: "2024-1-5", to: "2024-01-06", now: now,
                  range: [new Date(2024, 0, 5).getTime(), new Date(2024, 0, 6, 23, 59, 59, 999).getTime()],
                  text: "From 2024-1-5 to 2024-01-06" },
                { tag: "month 13 is blank", mode: "clearAll", preset: "custom", from: "2024-13-01", to: "", now: now,
                  range: [0, 0], text: "All time" },
                { tag: "30 February is blank", mode: "clearAll", preset: "custom", from: "", to: "2024-02-30", now: now,
                  range: [0, 0], text: "All time" },
                { tag: "other modes have no window", mode: "stop", preset: "7d", from: "", to: "", now: now, range: [0, 0], text: "Last 7 days" }
            ]
        }

        function test_categoryRange(data) {
            var dialog = createTemporaryObject(categoryComponent, root)
            dialog.showDialog(data.mode, null)
            tryCompare(dialog, "visible", true)
            dialog.datePreset = data.preset
            dialog.fromText = data.from
            dialog.toText = data.to
            compare(dialog.rangeBounds(data.now), data.range)
            compare(dialog.rangeText(), data.text)
        }
    }
}
