import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "EventRules.js" as Rules

// The shared confirmation dialog of every page: a card over the whole window that swallows
// every click beside it, with a warning circle in the caller's colour, a title, a message and
// two equal buttons.
Item {
    id: dialog
    anchors.fill: parent
    visible: false

    property string title: ""
    property string message: ""
    property string accentColor: "#DC3545"
    property string confirmLabel: qsTr("Confirm")
    property string cancelLabel: qsTr("Cancel")
    property var confirmAction: null
    property var cancelAction: null

    readonly property var borderParts: Rules.colourComponents(accentColor)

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
        card.scale = 0.88
        popIn.restart()
    }

    function dismiss() {
        dialog.visible = false
        dialog.cancelAction = null
    }

    function cancel() {
        var fn = dialog.cancelAction
        dismiss()
        if (fn)
            fn()
    }

    function confirm() {
        var fn = dialog.confirmAction
        dismiss()
        if (fn)
            fn()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.background, 0.55)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: card
        objectName: "glassConfirmCard"
        anchors.centerIn: parent
        width: 400
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surface
        border.width: 1
        border.color: Qt.rgba(dialog.borderParts[0] * 0.7, dialog.borderParts[1] * 0.7,
                              dialog.borderParts[2] * 0.7, 0.55)

        NumberAnimation {
            id: popIn
            target: card
            property: "scale"
            from: 0.88
            to: 1.0
            duration: 220
            easing.type: Easing.OutCubic
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 48
                height: 48
                radius: 24
                color: Theme.alpha(dialog.accentColor, 0.15)
                border.color: dialog.accentColor
                border.width: 2
                Text {
                    anchors.centerIn: parent
                    text: "!"
                    font.pixelSize: 24
                    font.bold: true
                    color: dialog.accentColor
                }
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: dialog.title
                font.pixelSize: 18
                font.bold: true
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: dialog.message
                font.pixelSize: 14
                color: Theme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                DialogButton {
                    objectName: "glassConfirmCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: dialog.cancelLabel
                    onClicked: dialog.cancel()
                }
                DialogButton {
                    objectName: "glassConfirmConfirm"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: dialog.confirmLabel
                    fill: dialog.accentColor
                    onClicked: dialog.confirm()
                }
            }
        }
    }
}
