import QtQuick
import Qt.labs.platform

// The second tray icon, shown while torrents are active; it brings the window back.
SystemTrayIcon {
    id: trayIcon

    property var window

    icon.source: App.getTorrentTrayIconUrl()
    tooltip: TaskModel.activeTorrentTooltip()

    // Shown once the icon is set: a tray icon without a picture is refused.
    Component.onCompleted: visible = true

    function refreshTooltip() {
        tooltip = TaskModel.activeTorrentTooltip()
    }

    onActivated: trayIcon.window.bringToFront()

    menu: Menu {
        MenuItem {
            text: qsTr("Show Tarrowind")
            onTriggered: trayIcon.window.bringToFront()
        }
    }
}
