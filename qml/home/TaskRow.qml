import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "homelogic.js" as HomeLogic

// One download of the home list: icon and name, size, progress, speed, time left, status and its
// five buttons; a double click and a context menu for the rest. What it cannot do itself (the
// progress window, the link refresh, the delete confirmation) it asks of the page by signal.
Item {
    id: row

    property var rowTaskId: 0
    property string rowName: ""
    property string rowUrl: ""
    property string rowSize: ""
    property real rowProgress: 0
    property string rowSpeed: ""
    property string rowStatus: ""
    property string rowTimeLeft: ""
    property int rowSpeedLimit: 0
    property bool rowIsTorrent: false
    property bool isAlternate: false

    // Where the row's actions go; tests put recorders here.
    property var taskModel: TaskModel
    property var app: App
    property real fontScale: 1.0

    signal progressWindowRequested(var taskId)
    signal refreshUrlRequested(var taskId, string name, string url)
    signal deleteRequested(var taskId, string name)

    // The task's status word, decided by the task's status rather than the label text: a video
    // download shows its progress line as its label while it downloads.
    readonly property string taskStatus: HomeLogic.isKnownStatus(rowStatus)
            ? rowStatus : HomeLogic.effectiveStatus(rowStatus, detailStatus(rowTaskId, rowStatus))
    readonly property string pauseAction: HomeLogic.pauseResumeAction(taskStatus)
    readonly property color statusColor: {
        switch (HomeLogic.statusColorName(taskStatus)) {
        case "success": return Theme.success
        case "danger": return Theme.danger
        case "muted": return Theme.textMuted
        case "violet": return Theme.isDark ? "#D68AF8" : "#8E44AD"
        default: return Theme.accent
        }
    }
    readonly property var outline: HomeLogic.outlineStyle(taskStatus)

    implicitHeight: Theme.realGlass ? 62 : 60

    function px(n) { return Math.round(n * fontScale) }

    function detailStatus(id, label) {
        var details = row.taskModel.taskDetails(id)
        return details && details.status ? String(details.status) : label
    }

    // Pause a running task, resume a stopped one (and show its progress); a task busy otherwise
    // is left alone. The status is read fresh from the task's details at the click.
    function togglePauseResume() {
        var details = row.taskModel.taskDetails(rowTaskId)
        var status = details && HomeLogic.isKnownStatus(details.status) ? details.status : taskStatus
        switch (HomeLogic.pauseResumeAction(status)) {
        case "pause":
            row.taskModel.pauseTask(rowTaskId)
            break
        case "resume":
            row.taskModel.resumeTask(rowTaskId)
            row.progressWindowRequested(rowTaskId)
            break
        }
    }

    function toggleSpeedCap() {
        row.taskModel.setTaskSpeedLimit(rowTaskId, HomeLogic.speedToggleTarget(rowSpeedLimit, row.app.speedLimitKBps))
    }

    function openOrShow() {
        if (taskStatus === "Completed")
            row.taskModel.openFile(rowTaskId)
        else
            row.progressWindowRequested(rowTaskId)
    }

    // The status outline is a call, which QML does not watch: reading Theme.outlineColor (which
    // announces every theme change) makes the binding follow the theme as well as the status.
    readonly property color statusOutline: {
        Theme.outlineColor
        return Theme.outlineColorForStatus(row.taskStatus)
    }

    // The soft glow of a running, finished or failed row.
    Rectangle {
        id: glow
        objectName: "rowGlow"
        anchors.fill: card
        anchors.margins: -2
        radius: card.radius + 2
        color: "transparent"
        visible: Theme.outlineEnabled && row.outline.glow
        border.width: 3
        border.color: Theme.alpha(row.statusOutline, 0.35)
        SequentialAnimation on opacity {
            running: Theme.outlineEnabled && row.outline.pulse && row.visible
            loops: Animation.Infinite
            onRunningChanged: if (!running) glow.opacity = 1
            NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutSine }
            NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutSine }
        }
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 10
        color: mouse.containsMouse ? Theme.surfaceHover
              : (Theme.realGlass ? Theme.glassSurface
                                 : (row.isAlternate ? Theme.alpha(Theme.surfaceHover, 0.6) : Theme.surface))
        border.width: Theme.outlineEnabled ? row.outline.width : 1
        border.color: Theme.outlineEnabled
                      ? (row.outline.useOutlineColor ? Theme.outlineColor : row.statusOutline)
                      : Theme.border

        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onDoubleClicked: function (event) {
                if (event.button !== Qt.LeftButton)
                    return
                var action = HomeLogic.doubleClickAction(row.taskStatus)
                if (action === "openFile")
                    row.taskModel.openFile(row.rowTaskId)
                else if (action === "progress")
                    row.progressWindowRequested(row.rowTaskId)
            }
            onClicked: function (event) {
                if (event.button === Qt.RightButton)
                    row.ensureMenu().popup()
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 0

            RowLayout {
                Layout.preferredWidth: 280
                Layout.fillWidth: true
                Layout.rightMargin: 6
                spacing: 8
                Text {
                    text: HomeLogic.fileIcon(row.rowName)
                    font.pixelSize: row.px(16)
                }
                Text {
                    objectName: "rowName"
                    Layout.fillWidth: true
                    text: row.rowName
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: row.px(12)
                    font.bold: true
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Text {
                Layout.preferredWidth: 90
                Layout.rightMargin: 6
                text: row.rowSize
                color: Theme.textSecondary
                font.pixelSize: row.px(11)
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            RowLayout {
                Layout.preferredWidth: 180
                Layout.maximumWidth: 180
                Layout.rightMargin: 6
                spacing: 6
                Rectangle {
                    Layout.fillWidth: true
                    height: 6
                    radius: 3
                    color: Theme.alpha(Theme.textMuted, 0.25)
                    Rectangle {
                        width: parent.width * HomeLogic.clamp01(row.rowProgress)
                        height: parent.height
                        radius: 3
                        color: row.statusColor
                        // The filled part grows from the reading side.
                        x: row.LayoutMirroring.enabled ? parent.width - width : 0
                    }
                }
                Text {
                    objectName: "rowPercent"
                    Layout.preferredWidth: 38
                    text: HomeLogic.percent(row.rowProgress) + "%"
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.textSecondary
                    font.pixelSize: row.px(11)
                }
            }
            Text {
                objectName: "rowSpeed"
                Layout.preferredWidth: 90
                Layout.rightMargin: 6
                text: row.rowSpeed
                visible: HomeLogic.ratesShown(row.taskStatus)
                color: Theme.textSecondary
                font.pixelSize: row.px(11)
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Item {
                Layout.preferredWidth: 90
                Layout.rightMargin: 6
                visible: !HomeLogic.ratesShown(row.taskStatus)
            }
            Text {
                Layout.preferredWidth: 80
                Layout.rightMargin: 6
                text: HomeLogic.ratesShown(row.taskStatus) ? row.rowTimeLeft : ""
                color: Theme.textSecondary
                font.pixelSize: row.px(11)
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: "rowStatus"
                Layout.preferredWidth: 110
                Layout.rightMargin: 6
                text: HomeLogic.statusText(row.rowStatus, row.rowTimeLeft, row.app.trans)
                color: row.statusColor
                font.pixelSize: row.px(11)
                font.bold: true
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Row {
                Layout.preferredWidth: 168
                spacing: 6
                RowButton {
                    objectName: "pauseResumeButton"
                    glyph: row.pauseAction === "pause" ? "⏸" : "▶"
                    enabled: row.pauseAction !== "none"
                    Accessible.name: row.pauseAction === "pause" ? qsTr("Pause download") : qsTr("Resume download")
                    onClicked: row.togglePauseResume()
                }
                RowButton {
                    objectName: "speedCapButton"
                    glyph: "⚡"
                    glyphColor: row.rowSpeedLimit > 0 ? Theme.warning : Theme.textSecondary
                    enabled: row.rowStatus.length > 0
                    tip: row.rowSpeedLimit > 0 ? qsTr("Speed limited to %1 KB/s — click to remove").arg(row.rowSpeedLimit)
                                               : qsTr("Limit download speed — click to apply")
                    Accessible.name: row.rowSpeedLimit > 0 ? qsTr("Remove speed limit") : qsTr("Limit download speed")
                    onClicked: row.toggleSpeedCap()
                }
                RowButton {
                    objectName: "openButton"
                    glyph: row.taskStatus === "Completed" ? "↗" : "☰"
                    Accessible.name: row.taskStatus === "Completed" ? qsTr("Open file") : qsTr("Show download details")
                    onClicked: row.openOrShow()
                }
                RowButton {
                    objectName: "folderButton"
                    glyph: "📁"
                    Accessible.name: qsTr("Open containing folder")
                    onClicked: row.taskModel.openFolder(row.rowTaskId)
                }
                RowButton {
                    objectName: "deleteButton"
                    glyph: "🗑"
                    glyphColor: Theme.danger
                    Accessible.name: qsTr("Delete download")
                    onClicked: row.deleteRequested(row.rowTaskId, row.rowName)
                }
            }
        }
    }

    // The context menu and its speed submenu are made when first opened: rows that are only
    // scrolled past (most of them) never build their sixteen entries.
    function ensureMenu() {
        menuLoader.active = true
        return menuLoader.item
    }

    Loader {
        id: menuLoader
        anchors.fill: parent
        active: false
        sourceComponent: Component {
            TaskRowMenu {
                objectName: "rowMenu"
                row: menuLoader.parent // the menu's own `row` property hides the row's id here
            }
        }
    }
}
