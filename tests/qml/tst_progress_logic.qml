import QtQuick
import QtTest
import "qrc:/qml/progress/progresslogic.js" as ProgressLogic

// The progress window's state machine as plain functions.
TestCase {
    name: "ProgressLogic"

    function test_foldStatus_data() {
        return [
            { tag: "torrent downloading", status: "DOWNLOADING", folded: "Downloading" },
            { tag: "torrent ready", status: "READY", folded: "Downloading" },
            { tag: "torrent paused", status: "PAUSED", folded: "Paused" },
            { tag: "torrent imported", status: "IMPORTED", folded: "Paused" },
            { tag: "torrent completed", status: "COMPLETED", folded: "Completed" },
            { tag: "direct word kept", status: "Reconnecting", folded: "Reconnecting" },
            { tag: "missing", status: undefined, folded: "Queued" },
            { tag: "empty", status: "", folded: "Queued" }
        ]
    }

    function test_foldStatus(data) {
        compare(ProgressLogic.foldStatus(data.status), data.folded)
    }

    function test_fallbacks() {
        var f = ProgressLogic.fields({ name: "", size: "", progress: "" })
        compare(f.filename, "")
        compare(f.status, "Queued")
        compare(f.progress, 0)
        compare(f.remaining, "0 B")
        compare(f.format, "UNKNOWN")
        compare(f.quality, "N/A")
        compare(f.playlistName, "")
    }

    function test_refreshSteps() {
        var state = { status: "Queued", average: { startTime: null, startBytes: 0, averageSpeedVal: 0 } }
        verify(ProgressLogic.refresh(state, {}, 0).close)
        verify(ProgressLogic.refresh(state, undefined, 0).close)

        var r = ProgressLogic.refresh(state, { status: "Downloading", downloadedBytes: 1000 }, 10000)
        verify(!r.close)
        verify(r.polling)
        verify(r.wantSegments)
        verify(!r.justCompleted)
        compare(r.average.startTime, 10000)
        compare(r.average.startBytes, 1000)

        state = { status: r.fields.status, average: r.average }
        r = ProgressLogic.refresh(state, { status: "Completed", downloadedBytes: 5000 }, 12000)
        verify(r.justCompleted)
        verify(!r.polling)
        verify(!r.wantSegments)
        compare(r.average.startTime, null)

        state = { status: r.fields.status, average: r.average }
        r = ProgressLogic.refresh(state, { status: "Completed" }, 13000)
        verify(!r.justCompleted)

        for (var i = 0; i < 2; ++i) {
            var word = ["Failed", "Cancelled"][i]
            verify(!ProgressLogic.refresh(state, { status: word }, 0).polling, word)
        }
        verify(ProgressLogic.refresh(state, { status: "Paused" }, 0).polling)
    }

    function test_averageSpeed() {
        var a = { startTime: null, startBytes: 0, averageSpeedVal: 0 }
        a = ProgressLogic.nextAverage(a, "Downloading", 1000, 100)
        compare(a.startTime, 1000)
        // Not more than half a second yet: no average.
        a = ProgressLogic.nextAverage(a, "Downloading", 1500, 600)
        compare(a.averageSpeedVal, 0)
        a = ProgressLogic.nextAverage(a, "Downloading", 3000, 4100)
        compare(a.averageSpeedVal, 2000)
        // The average runs from the start: a stall lowers it.
        a = ProgressLogic.nextAverage(a, "Downloading", 5000, 4100)
        compare(a.averageSpeedVal, 1000)
        // Leaving the state forgets the start; coming back starts again.
        a = ProgressLogic.nextAverage(a, "Paused", 6000, 4100)
        compare(a.startTime, null)
        a = ProgressLogic.nextAverage(a, "Downloading", 7000, 9000)
        compare(a.startTime, 7000)
        compare(a.startBytes, 9000)
    }

    function test_formatSpeed_data() {
        return [
            { tag: "zero", v: 0, text: "—" },
            { tag: "negative", v: -5, text: "—" },
            { tag: "bytes", v: 1023.4, text: "1023 B/s" },
            { tag: "kilobytes", v: 1024, text: "1.0 KB/s" },
            { tag: "below a megabyte", v: 1048575, text: "1024.0 KB/s" },
            { tag: "megabytes", v: 1048576 * 2.5, text: "2.50 MB/s" }
        ]
    }

    function test_formatSpeed(data) {
        compare(ProgressLogic.formatSpeed(data.v), data.text)
    }

    function test_percentText_data() {
        return [
            { tag: "zero", p: 0, text: "0" },
            { tag: "below zero", p: -1, text: "0" },
            { tag: "small", p: 0.0004, text: "0.0" },
            { tag: "quarter", p: 0.25, text: "25.0" },
            { tag: "almost", p: 0.99994, text: "100.0" },
            { tag: "rounds to whole", p: 0.99995, text: "100" },
            { tag: "above one", p: 1.7, text: "100" }
        ]
    }

    function test_percentText(data) {
        compare(ProgressLogic.percentText(data.p), data.text)
    }

    function test_buttons_data() {
        return [
            { tag: "downloading", s: "Downloading", pause: true, resume: false, open: false, close: false, last: "pauseAndClose" },
            { tag: "paused", s: "Paused", pause: true, resume: true, open: false, close: false, last: "pauseAndClose" },
            { tag: "completed", s: "Completed", pause: false, resume: false, open: true, close: true, last: "close" },
            { tag: "failed", s: "Failed", pause: false, resume: false, open: false, close: false, last: "pauseAndClose" },
            { tag: "cancelled", s: "Cancelled", pause: false, resume: false, open: false, close: false, last: "pauseAndClose" }
        ]
    }

    function test_buttons(data) {
        var b = ProgressLogic.buttons(data.s)
        compare(b.pauseResumeShown, data.pause)
        compare(b.resumeLabel, data.resume)
        compare(b.openShown, data.open)
        compare(b.closeLabel, data.close)
        compare(ProgressLogic.lastButtonAction(data.s), data.last)
        compare(ProgressLogic.pauseResumeAction(data.s), data.resume ? "resume" : "pause")
    }

    function test_trayName() {
        compare(ProgressLogic.trayName("short.zip"), "short.zip")
        compare(ProgressLogic.trayName("exactly-twenty-five-c.zip"), "exactly-twenty-five-c.zip")
        compare(ProgressLogic.trayName("a-name-longer-than-25-chars.zip"), "a-name-longer-than-25-...")
        verify(ProgressLogic.trayPauses("Downloading"))
        verify(!ProgressLogic.trayPauses("Reconnecting"))
    }

    function test_threadStream() {
        compare(ProgressLogic.streamBars(0), { bars: 16, shown: 1 })
        compare(ProgressLogic.streamBars(8), { bars: 8, shown: 8 })
        // 4 bars at 50%: the first two lit.
        var lit = []
        for (var i = 0; i < 4; ++i)
            lit.push(ProgressLogic.barLit(i, 4, "Downloading", 0.5))
        compare(lit, [true, true, false, false])
        // Up to 6% lights at once: the first of 20 bars, none of 16; nothing unless downloading.
        verify(ProgressLogic.barLit(0, 20, "Downloading", 0))
        verify(!ProgressLogic.barLit(1, 20, "Downloading", 0))
        verify(!ProgressLogic.barLit(0, 16, "Downloading", 0))
        verify(!ProgressLogic.barLit(0, 4, "Paused", 1))
    }
}
