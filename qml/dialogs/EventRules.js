// Pure rules of the main window's event handling: which links are playlists, where a torrent
// request goes, how dropped URLs become paths, and small text helpers of the dialogs. No QML
// objects here, so the tests call them directly.
.pragma library

// The hosts whose "list=" links are playlists.
var playlistHosts = ["youtube.com", "youtu.be"]

// Extensions that are never torrents, whatever else the text says.
var blockedExtensions = [".zip", ".rar", ".7z", ".exe", ".msi", ".iso", ".mp4", ".mkv", ".mp3", ".pdf",
                         ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".html", ".htm", ".txt", ".json", ".xml"]

function isPlaylistLink(text) {
    var s = String(text === undefined || text === null ? "" : text)
    if (s.indexOf("list=") < 0)
        return false
    for (var i = 0; i < playlistHosts.length; ++i) {
        if (s.indexOf(playlistHosts[i]) >= 0)
            return true
    }
    return false
}

function endsWith(s, tail) {
    return s.length >= tail.length && s.substring(s.length - tail.length) === tail
}

// The extension ends the text, or is followed by a query or a fragment.
function hasExtension(lower, ext) {
    return endsWith(lower, ext) || lower.indexOf(ext + "?") >= 0 || lower.indexOf(ext + "#") >= 0
}

// Where a torrent request goes: "ignore" (blocked or not a torrent), "download" (an http or https
// link of a torrent file: an ordinary download) or "import" (the import window).
function torrentRoute(pathOrMagnet) {
    var q = String(pathOrMagnet || "").toLowerCase()
    var magnet = q.indexOf("magnet:") === 0
    var torrent = magnet || hasExtension(q, ".torrent")
    for (var i = 0; i < blockedExtensions.length; ++i) {
        if (hasExtension(q, blockedExtensions[i]))
            return "ignore"
    }
    if (!torrent)
        return "ignore"
    if (!magnet && (q.indexOf("http://") === 0 || q.indexOf("https://") === 0))
        return "download"
    return "import"
}

// Percent-decodes like a tolerant URL parser: valid UTF-8 escapes are decoded, anything else
// ("%zz", a lone "%", a broken byte sequence) is kept as it is.
function percentDecode(text) {
    return String(text).replace(/(%[0-9A-Fa-f]{2})+/g, function (run) {
        try {
            return decodeURIComponent(run)
        } catch (e) {
            return run
        }
    })
}

// The local path of a "file:" URL as QUrl::toLocalFile gives it: query and fragment dropped, the
// rest percent-decoded, the path keeping its leading "/" ("file:///home/a%20b" -> "/home/a b"),
// a host other than empty kept in the network form ("file://server/share" -> "//server/share").
// Anything that is not a "file:" URL gives "".
function localFileOf(url) {
    var s = String(url === undefined || url === null ? "" : url)
    if (!/^file:/i.test(s))
        return ""
    var rest = s.substring(5)
    var end = rest.search(/[?#]/)
    if (end >= 0)
        rest = rest.substring(0, end)
    var host = ""
    if (rest.indexOf("//") === 0) {
        var slash = rest.indexOf("/", 2)
        host = slash < 0 ? rest.substring(2) : rest.substring(2, slash)
        rest = slash < 0 ? "" : rest.substring(slash)
    }
    var path = percentDecode(rest)
    return host === "" ? path : "//" + percentDecode(host) + path
}

// What a dropped URL stands for: the local path of a file URL; any other URL (a link dragged
// from a browser) stays as it is, so that the torrent routing can still take it.
function droppedPath(url) {
    var s = String(url === undefined || url === null ? "" : url)
    return /^file:/i.test(s) ? localFileOf(s) : s
}

function isTorrentName(text) {
    return endsWith(String(text).toLowerCase(), ".torrent")
}

// A drag is welcome when at least one of its URLs names a torrent file.
function dragHasTorrent(urls) {
    for (var i = 0; i < (urls ? urls.length : 0); ++i) {
        if (isTorrentName(String(urls[i])))
            return true
    }
    return false
}

// The torrent paths of a drop, in drop order.
function droppedTorrents(urls) {
    var kept = []
    for (var i = 0; i < (urls ? urls.length : 0); ++i) {
        var path = droppedPath(urls[i])
        if (path !== "" && isTorrentName(path))
            kept.push(path)
    }
    return kept
}

// A task of a queue (or run in the background by one) gets no progress window.
function isQueueTask(details) {
    if (!details)
        return false
    return details.isQueueBackground === true || Number(details.queueId) > 0
}

// Progress windows that starts may open on their own. Each is a window of its own with a poll and
// a renderer: a few hundred downloads starting at once (a restored session, a resumed batch) would
// otherwise open as many windows, hold gigabytes and stall the screen. A window the user asks for
// always opens.
var maxStartedWindows = 8

// Add Download windows that offered downloads open at once, and how many more offers wait for one
// to close. The user's own Add URL always opens a window.
var maxOfferedAddWindows = 8
var maxWaitingAdds = 200

// Whether a task that just started gets its progress window (or its own back, `hasWindow`), with
// `openWindows` open.
function opensWindowOnStart(details, hasWindow, openWindows) {
    return !isQueueTask(details) && (hasWindow || openWindows < maxStartedWindows)
}

// The red, green and blue of a "#RRGGBB" colour as fractions; 0.5 stands in for a component
// that cannot be read.
function colourComponents(hex) {
    var s = String(hex === undefined || hex === null ? "" : hex)
    var ok = s.length >= 7 && s.charAt(0) === "#"
    var parts = []
    for (var i = 0; i < 3; ++i) {
        var digits = ok ? s.substr(1 + 2 * i, 2) : ""
        parts.push(/^[0-9A-Fa-f]{2}$/.test(digits) ? parseInt(digits, 16) / 255 : 0.5)
    }
    return parts
}

// The links of a text, one a line, blanks around them dropped and empty lines skipped.
function splitLinks(text) {
    var lines = String(text === undefined || text === null ? "" : text).split(/\r?\n/)
    var links = []
    for (var i = 0; i < lines.length; ++i) {
        var line = lines[i].trim()
        if (line !== "")
            links.push(line)
    }
    return links
}
