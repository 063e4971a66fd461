import QtQuick

// The version (marked while an update waits; a click opens the about card) and the ready light.
Rectangle {
    id: bar

    property var window

    implicitHeight: 28
    color: Theme.realGlass ? "transparent" : Theme.sidebar

    Rectangle {
        id: versionBadge
        objectName: "versionBadge"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: versionText.implicitWidth + 16
        height: 20
        radius: 10
        color: "transparent"

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1.5
            border.color: "#F5A623"
            visible: App.updatePending
            SequentialAnimation on opacity {
                running: App.updatePending
                loops: Animation.Infinite
                NumberAnimation { from: 0.25; to: 1.0; duration: 900 }
                NumberAnimation { from: 1.0; to: 0.25; duration: 900 }
            }
        }
        Text {
            id: versionText
            objectName: "versionText"
            anchors.centerIn: parent
            text: "V " + App.appVersion + (App.updatePending ? "  •" : "")
            color: App.updatePending ? "#F5A623" : Theme.textSecondary
            font.pixelSize: 11
            font.bold: true
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.window.openAbout()
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: Theme.success
            SequentialAnimation on opacity {
                running: bar.visible
                loops: Animation.Infinite
                NumberAnimation { from: 1.0; to: 0.4; duration: 1200 }
                NumberAnimation { from: 0.4; to: 1.0; duration: 1200 }
            }
        }
        Text {
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("System Ready")
            color: Theme.textSecondary
            font.pixelSize: 11
        }
    }
}
