import QtQuick
import QtQuick.Layouts

// A short notice at the bottom of the main window: a title and a message that fade out by
// themselves. A new notice replaces the one on screen and starts the time again.
Item {
    id: toast
    anchors.fill: parent
    visible: shown || fade.running

    property string title: ""
    property string message: ""
    property bool shown: false
    property int showMs: 4000

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    function show(title, message) {
        toast.title = title
        toast.message = message
        toast.shown = true
        hideTimer.restart()
    }

    function dismiss() {
        hideTimer.stop()
        toast.shown = false
    }

    Timer {
        id: hideTimer
        interval: toast.showMs
        onTriggered: toast.dismiss()
    }

    Rectangle {
        id: card
        objectName: "toastCard"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        width: Math.min(parent.width - 48, Math.max(280, column.implicitWidth + 40))
        height: column.implicitHeight + 24
        radius: 12
        color: Theme.surface
        border.color: Theme.accent
        border.width: 1
        opacity: toast.shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation { id: fade; duration: 200 }
        }

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: card.width - 40
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: toast.title
                font.pixelSize: 14
                font.bold: true
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: toast.message
                visible: text !== ""
                font.pixelSize: 13
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: toast.dismiss()
        }
    }
}
