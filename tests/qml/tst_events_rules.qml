import QtQuick
import QtTest
import "qrc:/qml/dialogs/EventRules.js" as Rules

// The pure rules of the main window's events: dropped URLs, torrent routes, playlist links.
TestCase {
    name: "EventRules"

    function test_localFile_data() {
        return [
            { tag: "Linux path keeps its leading slash", url: "file:///home/user/a.torrent", path: "/home/user/a.torrent" },
            { tag: "percent-decoded", url: "file:///home/user/My%20Files/b%C3%A9.torrent", path: "/home/user/My Files/bé.torrent" },
            { tag: "query and fragment dropped", url: "file:///tmp/x.torrent?y=1#z", path: "/tmp/x.torrent" },
            { tag: "host kept in network form", url: "file://server/share/c.torrent", path: "//server/share/c.torrent" },
            { tag: "one slash", url: "file:/tmp/d.torrent", path: "/tmp/d.torrent" },
            { tag: "scheme in capitals", url: "FILE:///tmp/e.torrent", path: "/tmp/e.torrent" },
            { tag: "bad escape kept", url: "file:///tmp/100%zz.torrent", path: "/tmp/100%zz.torrent" },
            { tag: "not a file URL", url: "https://example.com/f.torrent", path: "" },
            { tag: "empty", url: "", path: "" },
        ]
    }
    function test_localFile(data) {
        compare(Rules.localFileOf(data.url), data.path)
    }

    function test_droppedTorrents() {
        var urls = ["file:///home/u/one.torrent", "file:///home/u/notes.txt", "file:///home/u/TWO.TORRENT",
                    "https://example.com/three.torrent", "file:///home/u/four%20x.torrent"]
        compare(Rules.droppedTorrents(urls),
                ["/home/u/one.torrent", "/home/u/TWO.TORRENT", "https://example.com/three.torrent", "/home/u/four x.torrent"])
        verify(Rules.dragHasTorrent(["file:///a.txt", "file:///b.Torrent"]))
        verify(!Rules.dragHasTorrent(["file:///a.txt"]))
        verify(!Rules.dragHasTorrent([]))
    }

    function test_torrentRoute_data() {
        return [
            { tag: "local file", p: "/home/u/a.torrent", route: "import" },
            { tag: "magnet", p: "magnet:?xt=urn:btih:abc", route: "import" },
            { tag: "magnet in capitals", p: "MAGNET:?xt=urn:btih:abc", route: "import" },
            { tag: "https torrent with a query", p: "https://example.com/a.torrent?sig=1", route: "download" },
            { tag: "http torrent with a fragment", p: "http://example.com/a.torrent#x", route: "download" },
            { tag: "magnet naming a video then a query", p: "magnet:?dn=film.mp4?x", route: "ignore" },
            { tag: "archive", p: "/home/u/a.zip", route: "ignore" },
            { tag: "torrent page", p: "https://example.com/a.torrent.html", route: "ignore" },
            { tag: "not a torrent", p: "/home/u/readme", route: "ignore" },
            { tag: "empty", p: "", route: "ignore" },
        ]
    }
    function test_torrentRoute(data) {
        compare(Rules.torrentRoute(data.p), data.route)
    }

    function test_playlistLinks() {
        verify(Rules.isPlaylistLink("https://www.youtube.com/watch?v=a&list=PL1"))
        verify(Rules.isPlaylistLink("https://youtu.be/a?list=PL1"))
        verify(!Rules.isPlaylistLink("https://www.youtube.com/watch?v=a"))
        verify(!Rules.isPlaylistLink("https://example.com/?list=1"))
        verify(!Rules.isPlaylistLink(undefined))
    }

    function test_queueTask() {
        verify(Rules.isQueueTask({ queueId: 2 }))
        verify(Rules.isQueueTask({ queueId: 0, isQueueBackground: true }))
        verify(!Rules.isQueueTask({ queueId: 0 }))
        verify(!Rules.isQueueTask({}))
    }

    function test_colourComponents_data() {
        return [
            { tag: "valid", hex: "#FF0033", parts: [1, 0, 0.2] },
            { tag: "too short", hex: "#FF00", parts: [0.5, 0.5, 0.5] },
            { tag: "no hash", hex: "FF0033F", parts: [0.5, 0.5, 0.5] },
            { tag: "one bad component", hex: "#FFzz00", parts: [1, 0.5, 0] },
        ]
    }
    function test_colourComponents(data) {
        var parts = Rules.colourComponents(data.hex)
        for (var i = 0; i < 3; ++i)
            fuzzyCompare(parts[i], data.parts[i], 0.001)
    }

    function test_splitLinks() {
        compare(Rules.splitLinks("  https://a/1.zip \r\n\n https://a/2.zip\n"), ["https://a/1.zip", "https://a/2.zip"])
        compare(Rules.splitLinks(""), [])
    }
}
