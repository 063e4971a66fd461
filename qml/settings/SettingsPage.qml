import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings page: statistics, transfers, general options, language and BitTorrent, the
// look, the queue and the factory reset, top to bottom in one scrolling column. Each control
// writes its preference at once and shows the stored value, so a change made elsewhere shows
// here too.
Item {
    id: page
    objectName: "settingsPage"

    // The main window: its `scaleFactor`, `glassConfirm` and `askLanguageRestart()`.
    property var window: null
    readonly property real scale_: window && window.scaleFactor ? window.scaleFactor / 1.15 : 1.0
    readonly property var confirm: window ? window.glassConfirm : null
    readonly property alias flick: flick

    // Whether the MP4 option's "New" mark shows: decided the first time the page is seen in
    // this run, and kept while the page lives.
    property bool mp4MarkDecided: false
    property bool showMp4Mark: false

    function noteSeen() {
        if (!visible || mp4MarkDecided)
            return
        mp4MarkDecided = true
        showMp4Mark = !App.mp4BadgeSeen
        App.mp4BadgeSeen = true
    }

    onVisibleChanged: noteSeen()
    Component.onCompleted: noteSeen()

    Flickable {
        id: flick
        objectName: "settingsFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 48, 860)
            x: (flick.width - width) / 2
            y: 20
            spacing: 14

            Text {
                text: qsTr("Settings")
                font.pixelSize: Math.round(22 * page.scale_)
                font.bold: true
                color: Theme.textPrimary
            }
            StatsCards { scale_: page.scale_ }
            TransferSection { scale_: page.scale_ }
            GeneralSection {
                scale_: page.scale_
                confirm: page.confirm
                showMp4Mark: page.showMp4Mark
            }
            LanguageTorrentSection {
                scale_: page.scale_
                onLanguageSwitched: {
                    if (page.window && typeof page.window.askLanguageRestart === "function")
                        page.window.askLanguageRestart()
                }
            }
            AppearanceSection { scale_: page.scale_ }
            QueueDangerSection {
                scale_: page.scale_
                confirm: page.confirm
            }
        }
    }
}
