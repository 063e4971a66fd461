import QtQuick

// What the home list shows while it has no downloads at all.
Item {
    id: empty
    property real fontScale: 1.0

    Column {
        anchors.centerIn: parent
        width: 320
        spacing: 12
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.alpha(Theme.accent, 0.12)
            Text {
                anchors.centerIn: parent
                text: "↓"
                color: Theme.accent
                font.pixelSize: 34
                font.bold: true
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("No downloads yet")
            color: Theme.textPrimary
            font.pixelSize: Math.round(16 * empty.fontScale)
            font.bold: true
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Click \"+ Add URL\" to start a new download, or copy a link to your clipboard.")
            color: Theme.textSecondary
            font.pixelSize: Math.round(12 * empty.fontScale)
        }
    }
}
