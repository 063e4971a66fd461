import QtQuick

// The window's two one-second polls: the category counters and title (only while the window is
// shown, so hiding it to the tray freezes them), and the tray's tooltip and icon (always).
Item {
    id: monitors

    property var window
    property bool trayWasActive: false
    property bool firstTickDone: false

    function pollStatistics() {
        var w = monitors.window
        w.title = TaskModel.getDynamicTitle(false)
        w.homeActiveCount = TaskModel.categoryActiveCount(0)
        w.homeActiveProgress = TaskModel.categoryActiveProgress(0)
        w.homePausedCount = TaskModel.categoryPausedCount(0)
        w.homePausedProgress = TaskModel.categoryPausedProgress(0)
        w.queueActiveCount = TaskModel.categoryActiveCount(1)
        w.queueActiveProgress = TaskModel.categoryActiveProgress(1)
        w.queuePausedCount = TaskModel.categoryPausedCount(1)
        w.queuePausedProgress = TaskModel.categoryPausedProgress(1)
        w.torrentActiveCount = TaskModel.categoryActiveCount(2)
        w.torrentActiveProgress = TaskModel.categoryActiveProgress(2)
        w.torrentPausedCount = TaskModel.categoryPausedCount(2)
        w.torrentPausedProgress = TaskModel.categoryPausedProgress(2)
        w.activeCount = TaskModel.activeCount(false)
        firstTickDone = true
    }

    function pollTray() {
        var id = TaskModel.activeDownloadingTaskId()
        if (id !== -1) {
            var details = TaskModel.taskDetails(id)
            if (details && Object.keys(details).length > 0) {
                var name = details.name ? details.name : ""
                var progress = details.progress ? details.progress : 0
                App.setTrayToolTip(name + " - " + Math.round(progress * 100) + "%")
                App.setTrayIcon("download")
                trayWasActive = true
            }
        } else if (trayWasActive) {
            App.setTrayToolTip("Tarrowind")
            App.setTrayIcon("appicon")
            trayWasActive = false
        }
        monitors.window.refreshTorrentTrayTooltip()
    }

    Timer {
        objectName: "statisticsPoll"
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: monitors.window.visible && monitors.window.visibility !== Window.Hidden
        onTriggered: monitors.pollStatistics()
    }

    Timer {
        objectName: "trayMonitor"
        interval: 1000
        repeat: true
        running: true
        onTriggered: monitors.pollTray()
    }

    Connections {
        target: Theme
        function onThemeChanged() { App.setTrayIcon(monitors.trayWasActive ? "download" : "appicon") }
        function onAppearanceChanged() { App.setTrayIcon(monitors.trayWasActive ? "download" : "appicon") }
    }
}
