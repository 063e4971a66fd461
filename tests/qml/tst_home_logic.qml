import QtQuick
import QtTest
import "qrc:/qml/home/homelogic.js" as HomeLogic

// What the home list decides from a task's values.
TestCase {
    name: "HomeLogic"

    function test_rowShown_data() {
        return [
            { tag: "direct, all", torrent: false, queue: 0, name: "a.zip", status: "Downloading", filter: "All", search: "", shown: true },
            { tag: "torrent", torrent: true, queue: 0, name: "a", status: "DOWNLOADING", filter: "All", search: "", shown: false },
            { tag: "queue download", torrent: false, queue: 3, name: "a", status: "Queued", filter: "All", search: "", shown: false },
            { tag: "active shows failed", torrent: false, queue: 0, name: "a", status: "Failed", filter: "Active", search: "", shown: true },
            { tag: "active shows paused", torrent: false, queue: 0, name: "a", status: "Paused", filter: "Active", search: "", shown: true },
            { tag: "active shows queued", torrent: false, queue: 0, name: "a", status: "Queued", filter: "Active", search: "", shown: true },
            { tag: "active hides completed", torrent: false, queue: 0, name: "a", status: "Completed", filter: "Active", search: "", shown: false },
            { tag: "completed only", torrent: false, queue: 0, name: "a", status: "Paused", filter: "Completed", search: "", shown: false },
            { tag: "completed shows completed", torrent: false, queue: 0, name: "a", status: "Completed", filter: "Completed", search: "", shown: true },
            { tag: "search any case", torrent: false, queue: 0, name: "Holiday.MP4", status: "Paused", filter: "All", search: "daY.mp", shown: true },
            { tag: "search misses", torrent: false, queue: 0, name: "Holiday.mp4", status: "Paused", filter: "All", search: "zip", shown: false },
            { tag: "search and filter", torrent: false, queue: 0, name: "Holiday.mp4", status: "Completed", filter: "Active", search: "holi", shown: false }
        ]
    }

    function test_rowShown(data) {
        compare(HomeLogic.rowShown(data.torrent, data.queue, data.name, data.status, data.filter, data.search), data.shown)
    }

    // The pause/resume button goes by the task's status: a video download's progress line as its
    // label still pauses, and a busy task is not resumed.
    function test_pauseResume_data() {
        return [
            { tag: "downloading", label: "Downloading", details: "Downloading", action: "pause" },
            { tag: "reconnecting", label: "Reconnecting", details: "Reconnecting", action: "pause" },
            { tag: "video line as label", label: "[download] 42% of 10MiB", details: "Downloading", action: "pause" },
            { tag: "paused", label: "Paused", details: "Paused", action: "resume" },
            { tag: "queued", label: "Queued", details: "Queued", action: "resume" },
            { tag: "failed", label: "Failed", details: "Failed", action: "resume" },
            { tag: "cancelled", label: "Cancelled", details: "Cancelled", action: "resume" },
            { tag: "preparing", label: "Preparing", details: "Preparing", action: "none" },
            { tag: "resuming", label: "Resuming", details: "Resuming", action: "none" },
            { tag: "merging", label: "Merging", details: "Merging", action: "none" }
        ]
    }

    function test_pauseResume(data) {
        var status = HomeLogic.effectiveStatus(data.label, data.details)
        compare(HomeLogic.pauseResumeAction(status), data.action)
    }

    function test_menuEnabled_data() {
        return [
            { tag: "progress while paused", entry: "progress", status: "Paused", enabled: true },
            { tag: "progress while failed", entry: "progress", status: "Failed", enabled: false },
            { tag: "resume queued", entry: "resume", status: "Queued", enabled: true },
            { tag: "resume downloading", entry: "resume", status: "Downloading", enabled: false },
            { tag: "pause reconnecting", entry: "pause", status: "Reconnecting", enabled: true },
            { tag: "pause merging", entry: "pause", status: "Merging", enabled: false },
            { tag: "refresh cancelled", entry: "refresh", status: "Cancelled", enabled: true },
            { tag: "refresh torrent", entry: "refresh", status: "Paused", torrent: true, enabled: false },
            { tag: "queue failed", entry: "queue", status: "Failed", enabled: true },
            { tag: "queue completed", entry: "queue", status: "Completed", enabled: false },
            { tag: "open file completed", entry: "openFile", status: "Completed", enabled: true },
            { tag: "open file paused", entry: "openFile", status: "Paused", enabled: false },
            { tag: "copy url", entry: "copyUrl", status: "Paused", url: "http://x/", enabled: true },
            { tag: "copy no url", entry: "copyUrl", status: "Paused", url: "", enabled: false },
            { tag: "folder always", entry: "folder", status: "Failed", enabled: true }
        ]
    }

    function test_menuEnabled(data) {
        compare(HomeLogic.menuEnabled(data.entry, data.status, data.url || "", !!data.torrent), data.enabled)
    }

    function test_doubleClick() {
        compare(HomeLogic.doubleClickAction("Completed"), "openFile")
        compare(HomeLogic.doubleClickAction("Paused"), "progress")
        compare(HomeLogic.doubleClickAction("Reconnecting"), "progress")
        compare(HomeLogic.doubleClickAction("Failed"), "none")
    }

    function test_speedToggle() {
        compare(HomeLogic.speedToggleTarget(512, 2048), 0)
        compare(HomeLogic.speedToggleTarget(0, 2048), 2048)
        // No global limit configured: 1 MB/s.
        compare(HomeLogic.speedToggleTarget(0, 0), 1024)
        compare(HomeLogic.speedToggleTarget(0, undefined), 1024)
    }

    function test_statusText() {
        function tr(s) { return "<" + s + ">" }
        compare(HomeLogic.statusText("Reconnecting", "", tr), "<Reconnecting...>")
        compare(HomeLogic.statusText("Merging", "42%", tr), "<Merging> (42%)")
        compare(HomeLogic.statusText("Merging", "", tr), "<Merging>")
        compare(HomeLogic.statusText("Completed", "", tr), "<Completed>")
    }

    function test_iconsAndPercent() {
        compare(HomeLogic.fileIcon("Archive.TAR.GZ"), "📦")
        compare(HomeLogic.fileIcon("clip.mkv"), "🎥")
        compare(HomeLogic.fileIcon("setup.msi"), "⚙")
        compare(HomeLogic.fileIcon("notes"), "📄")
        compare(HomeLogic.percent(0.994), 99)
        compare(HomeLogic.percent(1.5), 100)
        compare(HomeLogic.percent(-0.2), 0)
    }

    function test_outline() {
        compare(HomeLogic.outlineStyle("Merging"), { width: 2, useOutlineColor: true, glow: false, pulse: false })
        compare(HomeLogic.outlineStyle("Downloading"), { width: 2, useOutlineColor: true, glow: true, pulse: true })
        compare(HomeLogic.outlineStyle("Completed"), { width: 1.5, useOutlineColor: false, glow: true, pulse: false })
        compare(HomeLogic.outlineStyle("Paused"), { width: 1.5, useOutlineColor: false, glow: false, pulse: false })
    }

    function test_scrollTarget() {
        // A 400 px view over 2000 px of rows.
        compare(HomeLogic.scrollTarget("down", 0, 400, 2000, 0), 80)
        compare(HomeLogic.scrollTarget("up", 40, 400, 2000, 0), 0)
        compare(HomeLogic.scrollTarget("pageDown", 100, 400, 2000, 0), 460)
        compare(HomeLogic.scrollTarget("pageUp", 100, 60, 2000, 0), 60)
        compare(HomeLogic.scrollTarget("end", 0, 400, 2000, 0), 1600)
        compare(HomeLogic.scrollTarget("home", 900, 400, 2000, 0), 0)
        compare(HomeLogic.scrollTarget("pageDown", 1500, 400, 2000, 0), 1600)
        compare(HomeLogic.scrollTarget("end", 0, 400, 100, 0), 0)
        compare(HomeLogic.scrollTarget(undefined, 0, 400, 2000, 0), null)
    }
}
