import QtQuick

// What an empty list shows instead of rows: an arrow in a soft circle and a line on how to start.
Item {
    id: emptyState
    anchors.fill: parent

    readonly property real uiScale: (typeof mainWindow !== "undefined" && mainWindow) ? mainWindow.scaleFactor : 1.0

    Column {
        anchors.centerIn: parent
        width: 320
        spacing: Math.round(12 * emptyState.uiScale)

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.accent
                opacity: 0.12
            }
            Text {
                anchors.centerIn: parent
                text: "↓"
                color: Theme.accent
                font.pixelSize: 34
                font.bold: true
            }
        }

        Text {
            objectName: "emptyStateTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("No downloads yet")
            color: Theme.textPrimary
            font.pixelSize: Math.round(16 * emptyState.uiScale)
            font.bold: true
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Click \"+ Add URL\" to start a new download, or copy a link to your clipboard.")
            color: Theme.textSecondary
            font.pixelSize: Math.round(12 * emptyState.uiScale)
        }
    }
}
