import QtQuick

// The state of one task category in the title bar: active with its progress, paused, or idle.
Rectangle {
    id: pill

    property string letter: ""
    property int activeCount: 0
    property real activeProgress: 0
    property int pausedCount: 0
    property real pausedProgress: 0

    readonly property string mode: activeCount > 0 ? "active" : (pausedCount > 0 ? "paused" : "idle")
    readonly property string stateText: {
        if (mode === "active")
            return qsTr("ACTIVE") + " " + Math.round(activeProgress * 100) + "%"
        if (mode === "paused")
            return qsTr("PAUSED") + (pausedProgress > 0 ? " " + Math.round(pausedProgress * 100) + "%" : "")
        return qsTr("IDLE")
    }
    readonly property color tone: mode === "active" ? Theme.accent
                                : mode === "paused" ? Theme.warning : Theme.textMuted

    implicitWidth: row.implicitWidth + 14
    implicitHeight: 26
    radius: height / 2
    color: mode === "idle" ? Theme.surfaceHover : Theme.alpha(tone, 0.12)
    border.width: 1
    border.color: mode === "idle" ? Theme.border : tone

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: pill.mode === "idle" ? Theme.border : pill.tone

            Text {
                anchors.centerIn: parent
                text: pill.letter
                font.pixelSize: 10
                font.bold: true
                color: pill.mode === "idle" ? Theme.textMuted : "white"
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.stateText
            font.pixelSize: 11
            font.bold: true
            color: pill.tone
        }
    }
}
