import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/qml/dialogs"

// The countdown before the machine is shut down, put to sleep or hibernated when the downloads
// are done. It covers the whole window and takes every click; Cancel (or Escape) keeps the
// computer on. At zero it stays up while the command runs.
Item {
    id: overlay
    anchors.fill: parent
    visible: false
    z: 196000

    property string action: ""
    property int secondsLeft: 0

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    // Each text reads App.language first, so it follows a change of language while shown.
    function phrase(token) {
        if (!App.language)
            return ""
        if (token === "sleep")
            return App.trans("Sleeping in")
        if (token === "hibernate")
            return App.trans("Hibernating in")
        return App.trans("Shutting down in")
    }

    function show(token, seconds) {
        overlay.action = token
        overlay.secondsLeft = seconds > 0 ? seconds : 8
        overlay.visible = true
        overlay.forceActiveFocus()
        tick.restart()
    }

    function hide() {
        tick.stop()
        overlay.visible = false
    }

    function cancel() {
        App.cancelPostQueueAction()
        hide()
    }

    Connections {
        target: App
        function onPostActionPending(action, countdownSeconds) {
            overlay.show(action, countdownSeconds)
        }
        function onPostActionCancelled() {
            overlay.hide()
        }
    }

    Timer {
        id: tick
        objectName: "countdownTimer"
        interval: 1000
        repeat: true
        onTriggered: {
            overlay.secondsLeft = Math.max(0, overlay.secondsLeft - 1)
            if (overlay.secondsLeft === 0)
                stop()
        }
    }

    Keys.onReleased: function (event) {
        if (event.key === Qt.Key_Escape) {
            event.accepted = true
            overlay.cancel()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.isDark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(1, 1, 1, 0.45)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 420
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surface
        border.color: Theme.accent
        border.width: 1

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            Text {
                Layout.fillWidth: true
                text: App.language ? App.trans("Queue finished") : ""
                font.pixelSize: 20
                font.bold: true
                color: Theme.textPrimary
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "countdownText"
                Layout.fillWidth: true
                text: overlay.phrase(overlay.action) + " " + overlay.secondsLeft + " " + (App.language ? App.trans("seconds") : "")
                font.pixelSize: 16
                color: Theme.accent
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                text: App.language ? App.trans("Press Cancel to keep your computer on.") : ""
                font.pixelSize: 13
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            DialogButton {
                objectName: "cancelButton"
                Layout.alignment: Qt.AlignHCenter
                text: App.language ? App.trans("Cancel") : ""
                fill: Theme.accent
                onClicked: overlay.cancel()
            }
        }
    }
}
