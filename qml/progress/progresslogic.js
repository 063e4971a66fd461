.pragma library

// The progress window's state machine, free of the window so that it can be tested alone: what a
// refresh makes of the task's detail map, the average speed, and what the buttons show and do.

// A torrent's detail word folded into the words of a direct download.
function foldStatus(status) {
    switch (status) {
    case "DOWNLOADING":
    case "READY":
        return "Downloading"
    case "PAUSED":
    case "IMPORTED":
        return "Paused"
    case "COMPLETED":
        return "Completed"
    }
    return status ? String(status) : "Queued"
}

// The window stops polling for good in these states and shows the final one.
function isFinal(status) {
    return status === "Completed" || status === "Failed" || status === "Cancelled"
}

function text(map, key, fallback) {
    var v = map[key]
    return v === undefined || v === null || v === "" ? fallback : v
}

// The window's values from a detail map, each with its fallback for a missing or empty key.
function fields(details) {
    return {
        filename: String(text(details, "name", "")),
        status: foldStatus(details.status),
        size: String(text(details, "size", "")),
        downloaded: String(text(details, "downloaded", "")),
        progress: Number(text(details, "progress", 0)) || 0,
        speed: String(text(details, "speed", "")),
        timeLeft: String(text(details, "timeLeft", "")),
        savePath: String(text(details, "savePath", "")),
        errorMessage: String(text(details, "errorMessage", "")),
        remaining: String(text(details, "remaining", "0 B")),
        format: String(text(details, "format", "UNKNOWN")),
        quality: String(text(details, "quality", "N/A")),
        playlistName: String(text(details, "playlistName", ""))
    }
}

// The average speed while downloading: the first sample starts the clock; later ones, once more
// than half a second has passed and bytes have grown, set the average; any other state forgets
// the start. `avg` is {startTime (ms or null), startBytes, averageSpeedVal}; a new one is returned.
function nextAverage(avg, status, nowMs, bytes) {
    var next = { startTime: avg.startTime, startBytes: avg.startBytes, averageSpeedVal: avg.averageSpeedVal }
    if (status !== "Downloading") {
        next.startTime = null
        return next
    }
    if (next.startTime === null || next.startTime === undefined) {
        next.startTime = nowMs
        next.startBytes = bytes
        return next
    }
    var seconds = (nowMs - next.startTime) / 1000
    if (seconds > 0.5 && bytes > next.startBytes)
        next.averageSpeedVal = (bytes - next.startBytes) / seconds
    return next
}

function formatSpeed(bytesPerSecond) {
    var v = Number(bytesPerSecond)
    if (!(v > 0))
        return "—"
    if (v < 1024)
        return Math.round(v) + " B/s"
    if (v < 1048576)
        return (v / 1024).toFixed(1) + " KB/s"
    return (v / 1048576).toFixed(2) + " MB/s"
}

// One refresh: the window's new state from the previous one and the detail map read now.
// Returns {close} for an empty map, else the fields, the average-speed state and what to do:
// justCompleted (come to the front), polling (keep the timer), wantSegments.
function refresh(state, details, nowMs) {
    if (!details || Object.keys(details).length === 0)
        return { close: true }
    var f = fields(details)
    var bytes = Number(details.downloadedBytes) || 0
    return {
        close: false,
        fields: f,
        previousStatus: state.status,
        justCompleted: f.status === "Completed" && state.status !== "Completed",
        polling: !isFinal(f.status),
        wantSegments: f.status === "Downloading",
        average: nextAverage(state.average, f.status, nowMs, bytes)
    }
}

// The percent inside the bar: whole at 0 and from 99.995 up, one decimal otherwise.
function percentText(progress) {
    var p = Math.min(1, Math.max(0, Number(progress) || 0)) * 100
    if (p === 0 || p >= 99.995)
        return Math.round(p).toString()
    return p.toFixed(1)
}

// What the buttons show for a status.
function buttons(status) {
    var done = status === "Completed"
    return {
        pauseResumeShown: !isFinal(status),
        resumeLabel: status === "Paused",
        openShown: done,
        closeLabel: done
    }
}

// The pause/resume button: resume while paused, pause otherwise.
function pauseResumeAction(status) {
    return status === "Paused" ? "resume" : "pause"
}

// The last button: "close" once completed; otherwise the task is paused (not cancelled) and
// the window closes.
function lastButtonAction(status) {
    return status === "Completed" ? "close" : "pauseAndClose"
}

// The tray menu's pause/resume entry: Pause while downloading.
function trayPauses(status) {
    return status === "Downloading"
}

// The name in the tray menu: its first 22 characters and "..." when longer than 25.
function trayName(name) {
    var n = String(name || "")
    return n.length > 25 ? n.slice(0, 22) + "..." : n
}

// The thread stream: one bar per segment, 16 when there are none (the count then shows 1).
function streamBars(segmentCount) {
    return segmentCount > 0 ? { bars: segmentCount, shown: segmentCount } : { bars: 16, shown: 1 }
}

// Bar i of n is lit while downloading and (i + 1) / n is not above max(progress, 0.06).
function barLit(i, n, status, progress) {
    return status === "Downloading" && (i + 1) / n <= Math.max(Number(progress) || 0, 0.06)
}
