import QtQuick
import "../controls"

// The confirmation every page can ask for: a card over the whole window with a title, a
// message and Cancel and Confirm buttons; clicks outside the card are swallowed.
Item {
    id: dialog
    objectName: "glassConfirm"

    property string title: ""
    property string message: ""
    property string accentColor: "#DC3545"
    property string confirmLabel: qsTr("Confirm")
    property string cancelLabel: qsTr("Cancel")
    property var confirmAction: null
    property var cancelAction: null

    visible: false

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    function ask(title, message, color, label, fn) {
        askWithCancel(title, message, color, label, qsTr("Cancel"), fn, null)
    }

    function askWithCancel(title, message, color, confirmLabel, cancelLabel, confirmFn, cancelFn) {
        dialog.title = title
        dialog.message = message
        dialog.accentColor = String(color)
        dialog.confirmLabel = confirmLabel
        dialog.cancelLabel = cancelLabel
        dialog.confirmAction = confirmFn || null
        dialog.cancelAction = cancelFn || null
        dialog.visible = true
        popIn.restart()
    }

    function dismiss() {
        dialog.visible = false
        dialog.cancelAction = null
    }

    function cancel() {
        var action = cancelAction
        dismiss()
        if (typeof action === "function")
            action()
    }

    function confirm() {
        var action = confirmAction
        dismiss()
        if (typeof action === "function")
            action()
    }

    // One channel of a "#RRGGBB" text as 0..1; a malformed text gives 0.5 for that channel.
    function channel(text, index) {
        if (text.length < 7 || text.charAt(0) !== "#")
            return 0.5
        var pair = text.substr(1 + index * 2, 2)
        if (!/^[0-9a-fA-F]{2}$/.test(pair))
            return 0.5
        return parseInt(pair, 16) / 255
    }

    function borderColorFor(text) {
        return Qt.rgba(channel(text, 0) * 0.7, channel(text, 1) * 0.7, channel(text, 2) * 0.7, 0.55)
    }

    Keys.onEscapePressed: dialog.cancel()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: function (wheel) { wheel.accepted = true }
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: 400
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.realGlass ? Theme.glassSurface : Theme.surface
        border.width: 1
        border.color: dialog.borderColorFor(dialog.accentColor)

        NumberAnimation on scale {
            id: popIn
            from: 0.88
            to: 1.0
            duration: 220
            easing.type: Easing.OutCubic
        }

        GlassCardBackground {}

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 14

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                radius: 24
                color: Theme.alpha(dialog.accentColor, 0.15)
                border.width: 2
                border.color: dialog.accentColor

                Text {
                    anchors.centerIn: parent
                    text: "!"
                    font.pixelSize: 24
                    font.bold: true
                    color: dialog.accentColor
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: dialog.title
                font.pixelSize: 17
                font.bold: true
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: dialog.message
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            Row {
                width: parent.width
                spacing: 12

                ActionButton {
                    objectName: "glassConfirmCancel"
                    width: (parent.width - parent.spacing) / 2
                    label: dialog.cancelLabel
                    onClicked: dialog.cancel()
                }
                Rectangle {
                    id: confirmButton
                    objectName: "glassConfirmConfirm"
                    width: (parent.width - parent.spacing) / 2
                    height: 34
                    radius: 8
                    color: confirmArea.containsMouse ? Qt.darker(dialog.accentColor, 1.15) : dialog.accentColor
                    Accessible.role: Accessible.Button
                    Accessible.name: dialog.confirmLabel

                    Text {
                        anchors.centerIn: parent
                        text: dialog.confirmLabel
                        font.pixelSize: 13
                        font.bold: true
                        color: "white"
                    }
                    MouseArea {
                        id: confirmArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.confirm()
                    }
                }
            }
        }
    }
}
