import QtQuick
import QtQuick.Controls
import "homelogic.js" as HomeLogic

// The context menu of a task row. The speed entry opens its submenu after the pointer rests on it
// for 180 ms; the submenu closes 250 ms after the pointer has left both.
Item {
    id: menu

    required property Item row
    readonly property string status: row.taskStatus

    // Hover of the speed entry and of the submenu's entries.
    property bool speedItemHovered: speedItem.hovered
    property int subHoverCount: 0
    readonly property bool speedHovered: speedItemHovered || subHoverCount > 0

    onSpeedHoveredChanged: {
        if (speedHovered) {
            closeTimer.stop()
            if (!speedMenu.visible)
                openTimer.restart()
        } else {
            openTimer.stop()
            if (speedMenu.visible)
                closeTimer.restart()
        }
    }
    function popup() {
        mainMenu.popup()
    }

    Connections {
        target: mainMenu
        function onClosed() {
            openTimer.stop()
            closeTimer.stop()
            speedMenu.close()
        }
    }

    Timer {
        id: openTimer
        interval: 180
        onTriggered: menu.openSpeedMenu()
    }
    Timer {
        id: closeTimer
        interval: 250
        onTriggered: speedMenu.close()
    }

    function speedEntryText(label, kbps) {
        return label + (kbps === row.rowSpeedLimit ? "   ✓" : "")
    }

    function noteSubHover(hovered) {
        subHoverCount = Math.max(0, subHoverCount + (hovered ? 1 : -1))
    }

    function applySpeed(kbps) {
        row.taskModel.setTaskSpeedLimit(row.rowTaskId, kbps)
        speedMenu.close()
        mainMenu.close()
    }

    function openSpeedMenu() {
        speedMenu.popup(mainMenu.contentItem, mainMenu.width - 4, speedItem.y)
    }

    Menu {
        id: mainMenu
        objectName: "mainMenu"
        width: 260
        palette.window: Theme.surface
        palette.windowText: Theme.textPrimary
        palette.midlight: Theme.alpha(Theme.accent, 0.15)
        palette.light: Theme.surface
        palette.dark: Theme.border
        palette.mid: Theme.textMuted
        palette.highlightedText: Theme.textPrimary
        palette.buttonText: Theme.textPrimary
        palette.button: Theme.surface
        palette.text: Theme.textPrimary

        RowMenuItem {
            text: qsTr("📊  Show Progress Window")
            enabled: HomeLogic.menuEnabled("progress", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: menu.row.progressWindowRequested(menu.row.rowTaskId)
        }
        RowMenuItem {
            text: qsTr("▶  Start / Resume")
            enabled: HomeLogic.menuEnabled("resume", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: {
                menu.row.taskModel.resumeTask(menu.row.rowTaskId)
                menu.row.progressWindowRequested(menu.row.rowTaskId)
            }
        }
        RowMenuItem {
            text: qsTr("⏸  Pause")
            enabled: HomeLogic.menuEnabled("pause", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: menu.row.taskModel.pauseTask(menu.row.rowTaskId)
        }
        RowMenuItem {
            text: qsTr("🔄  Refresh URL")
            enabled: HomeLogic.menuEnabled("refresh", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: menu.row.refreshUrlRequested(menu.row.rowTaskId, menu.row.rowName, menu.row.rowUrl)
        }
        RowMenuItem {
            text: qsTr("📥  Add to Queue")
            enabled: HomeLogic.menuEnabled("queue", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: menu.row.app.queueTask(menu.row.rowTaskId)
        }
        RowMenuItem {
            text: qsTr("↗  Open File")
            enabled: HomeLogic.menuEnabled("openFile", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: menu.row.taskModel.openFile(menu.row.rowTaskId)
        }
        RowMenuItem {
            text: qsTr("📁  Open Folder")
            onTriggered: menu.row.taskModel.openFolder(menu.row.rowTaskId)
        }
        RowMenuItem {
            text: qsTr("🔗  Copy URL")
            enabled: HomeLogic.menuEnabled("copyUrl", menu.status, menu.row.rowUrl, menu.row.rowIsTorrent)
            onTriggered: Clipboard.setText(menu.row.rowUrl)
        }
        // Not a MenuItem: a click on it opens the submenu instead of closing the menu.
        ItemDelegate {
            id: speedItem
        objectName: "speedItem"
            width: parent ? parent.width : implicitWidth
            text: qsTr("⚡  Set Speed Limit  ›")
            hoverEnabled: true
            onClicked: menu.openSpeedMenu()
        }
        RowMenuItem {
            text: qsTr("🔄  Re-download")
            onTriggered: menu.row.app.redownloadTask(menu.row.rowTaskId)
        }
        RowMenuItem {
            text: qsTr("🗑  Delete Task")
            onTriggered: menu.row.deleteRequested(menu.row.rowTaskId, menu.row.rowName)
        }
    }

    Menu {
        id: speedMenu
        objectName: "speedMenu"
        // A menu of its own, not a cascading submenu: its timing is ours.
        onClosed: menu.subHoverCount = 0
        width: 160
        palette.window: Theme.surface
        palette.windowText: Theme.textPrimary
        palette.midlight: Theme.alpha(Theme.accent, 0.15)
        palette.light: Theme.surface
        palette.dark: Theme.border
        palette.mid: Theme.textMuted
        palette.highlightedText: Theme.textPrimary
        palette.buttonText: Theme.textPrimary
        palette.button: Theme.surface
        palette.text: Theme.textPrimary
        RowMenuItem {
            text: menu.speedEntryText(qsTr("No Limit"), 0)
            onHoveredChanged: menu.noteSubHover(hovered)
            onTriggered: menu.applySpeed(0)
        }
        RowMenuItem {
            text: menu.speedEntryText(qsTr("512 KB/s"), 512)
            onHoveredChanged: menu.noteSubHover(hovered)
            onTriggered: menu.applySpeed(512)
        }
        RowMenuItem {
            text: menu.speedEntryText(qsTr("1 MB/s"), 1024)
            onHoveredChanged: menu.noteSubHover(hovered)
            onTriggered: menu.applySpeed(1024)
        }
        RowMenuItem {
            text: menu.speedEntryText(qsTr("2 MB/s"), 2048)
            onHoveredChanged: menu.noteSubHover(hovered)
            onTriggered: menu.applySpeed(2048)
        }
        RowMenuItem {
            text: menu.speedEntryText(qsTr("5 MB/s"), 5120)
            onHoveredChanged: menu.noteSubHover(hovered)
            onTriggered: menu.applySpeed(5120)
        }
    }
}
