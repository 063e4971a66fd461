.pragma library

// What the home list decides from a task's values, kept free of the window so that it can be
// tested alone. Status words are the list's labels ("Downloading", "Paused", ...).

var statusLabels = ["Queued", "Downloading", "Paused", "Completed", "Failed", "Cancelled",
                    "Preparing", "Resuming", "Reconnecting", "Merging"]

function isKnownStatus(label) {
    return statusLabels.indexOf(label) >= 0
}

// The task's status word: the row's label when it is one, else what the task's details say (a
// video download shows its progress line as its label while it downloads).
function effectiveStatus(label, detailsStatus) {
    if (isKnownStatus(label))
        return label
    return detailsStatus ? String(detailsStatus) : ""
}

function isActive(status) {
    return status === "Downloading" || status === "Preparing" || status === "Resuming"
            || status === "Reconnecting" || status === "Merging"
}

function isRunning(status) {
    return status === "Downloading" || status === "Reconnecting"
}

// Whether a row is listed on the home page: direct downloads only, whose name holds the search
// text (any case), passing the filter "All", "Active" or "Completed".
function rowShown(isTorrent, queueId, name, status, filter, search) {
    if (isTorrent || Number(queueId) > 0)
        return false
    var needle = String(search || "").toLowerCase()
    if (needle.length > 0 && String(name || "").toLowerCase().indexOf(needle) < 0)
        return false
    if (filter === "Active")
        return status !== "Completed"
    if (filter === "Completed")
        return status === "Completed"
    return true
}

// The pause/resume button: "pause" while the task runs, "none" while it is busy otherwise (a
// resume would do nothing), "resume" for everything else.
function pauseResumeAction(status) {
    if (isRunning(status))
        return "pause"
    if (isActive(status))
        return "none"
    return "resume"
}

// A double click on a row: the progress window of a running or paused task, the file of a
// finished one, nothing otherwise.
function doubleClickAction(status) {
    if (status === "Completed")
        return "openFile"
    if (status === "Downloading" || status === "Paused" || status === "Reconnecting")
        return "progress"
    return "none"
}

// Which context menu entries are enabled, by entry name.
function menuEnabled(entry, status, url, isTorrent) {
    switch (entry) {
    case "progress":
        return status === "Downloading" || status === "Paused" || status === "Reconnecting"
    case "resume":
        return status === "Paused" || status === "Queued"
    case "pause":
        return isRunning(status)
    case "refresh":
        return !isTorrent && (status === "Paused" || status === "Failed" || status === "Cancelled")
    case "queue":
        return status === "Paused" || status === "Failed" || status === "Cancelled"
    case "openFile":
        return status === "Completed"
    case "copyUrl":
        return String(url || "").length > 0
    default:
        return true
    }
}

// The cap the speed toggle applies: none when one is set, else the global cap, else 1 MB/s.
function speedToggleTarget(currentKBps, globalKBps) {
    if (Number(currentKBps) > 0)
        return 0
    return Number(globalKBps) > 0 ? Number(globalKBps) : 1024
}

function clamp01(value) {
    var v = Number(value)
    if (!isFinite(v) || v < 0)
        return 0
    return v > 1 ? 1 : v
}

function percent(progress) {
    return Math.round(clamp01(progress) * 100)
}

// A glyph by the file name's ending.
function fileIcon(name) {
    var n = String(name || "").toLowerCase()
    function endsWith(s) { return n.length >= s.length && n.slice(n.length - s.length) === s }
    if (endsWith(".zip") || endsWith(".rar") || endsWith(".tar.gz"))
        return "📦"
    if (endsWith(".mp4") || endsWith(".mkv") || endsWith(".avi"))
        return "🎥"
    if (endsWith(".exe") || endsWith(".msi") || endsWith(".dmg"))
        return "⚙"
    return "📄"
}

// Speed and time left mean nothing for a finished or paused task.
function ratesShown(status) {
    return status !== "Completed" && status !== "Paused"
}

// The status as shown: through `translate`, "Reconnecting..." while reconnecting, and the merge
// percent after "Merging".
function statusText(label, timeLeft, translate) {
    if (label === "Reconnecting")
        return translate("Reconnecting...")
    if (label === "Merging" && String(timeLeft || "").length > 0)
        return translate("Merging") + " (" + timeLeft + ")"
    return translate(label)
}

// The colour of a status, as the name of a theme colour ("violet" has no theme colour).
function statusColorName(status) {
    switch (status) {
    case "Completed": return "success"
    case "Failed": return "danger"
    case "Paused": return "muted"
    case "Preparing": return "violet"
    default: return "accent"
    }
}

// The row outline: busy rows get the outline colour at 2 px, others their status colour at
// 1.5 px; some glow, and the glow pulses unless the task is finished.
function outlineStyle(status) {
    var busy = isActive(status)
    var glow = status === "Downloading" || status === "Reconnecting" || status === "Completed"
            || status === "Failed"
    return { width: busy ? 2 : 1.5, useOutlineColor: busy, glow: glow, pulse: glow && status !== "Completed" }
}

// Where keyboard scrolling moves the list: Up/Down by 80 px, Page Up/Down by a view less 40 px
// (at least 40), Home/End to the ends. Returns the new contentY, or null for other keys.
function scrollTarget(key, contentY, viewHeight, contentHeight, originY) {
    var top = originY || 0
    var bottom = Math.max(top, top + contentHeight - viewHeight)
    var page = Math.max(40, viewHeight - 40)
    var y
    switch (key) {
    case "up": y = contentY - 80; break
    case "down": y = contentY + 80; break
    case "pageUp": y = contentY - page; break
    case "pageDown": y = contentY + page; break
    case "home": y = top; break
    case "end": y = bottom; break
    default: return null
    }
    return Math.min(bottom, Math.max(top, y))
}
