import QtQuick
import Qt.labs.platform as Platform
import "progresslogic.js" as ProgressLogic

// The tray icon of a progress window sent to the tray: its tooltip and menu follow the task; a
// click brings the window back.
Platform.SystemTrayIcon {
    id: tray

    required property var view

    visible: true
    icon.source: typeof view.app.getTrayIconUrl === "function" ? view.app.getTrayIconUrl(true) : ""
    tooltip: view.trayTooltip

    onActivated: function (reason) {
        if (reason === Platform.SystemTrayIcon.Trigger || reason === Platform.SystemTrayIcon.DoubleClick)
            tray.view.restoreFromTray()
    }

    menu: Platform.Menu {
        Platform.MenuItem {
            text: ProgressLogic.trayName(tray.view.filename)
            enabled: false
        }
        Platform.MenuItem {
            text: qsTr("Progress: ") + tray.view.percentText + "% (" + tray.view.downloaded + " / " + tray.view.size + ")"
            enabled: false
        }
        Platform.MenuItem {
            text: qsTr("Speed: ") + tray.view.speed + " | " + qsTr("ETA: ") + tray.view.timeLeft
            enabled: false
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: qsTr("Open Progress Window")
            onTriggered: tray.view.restoreFromTray()
        }
        Platform.MenuItem {
            text: ProgressLogic.trayPauses(tray.view.status) ? qsTr("Pause") : qsTr("Resume")
            onTriggered: {
                if (ProgressLogic.trayPauses(tray.view.status))
                    tray.view.taskModel.pauseTask(tray.view.taskId)
                else
                    tray.view.taskModel.resumeTask(tray.view.taskId)
                tray.view.refresh()
            }
        }
        Platform.MenuItem {
            text: qsTr("Close Progress Window")
            onTriggered: tray.view.dispose()
        }
    }
}
