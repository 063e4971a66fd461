import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// An editable number of KB/s with step buttons, followed by the unit.
RowLayout {
    id: box

    property int value: 0
    property int step: 128
    property int maximum: 1024000
    property real scale_: 1.0
    readonly property alias spin: spin

    signal edited(int value)

    spacing: 8
    opacity: enabled ? 1.0 : 0.5

    SpinBox {
        id: spin
        objectName: box.objectName + "Spin"
        from: 0
        to: box.maximum
        stepSize: box.step
        editable: true
        value: box.value
        implicitWidth: 170
        implicitHeight: 34
        onValueModified: box.edited(spin.value)

        contentItem: TextInput {
            objectName: box.objectName + "Input"
            text: spin.displayText
            font.pixelSize: Math.round(13 * box.scale_)
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: Theme.accentText
            horizontalAlignment: Qt.AlignHCenter
            verticalAlignment: Qt.AlignVCenter
            readOnly: !spin.editable
            validator: spin.validator
            inputMethodHints: Qt.ImhDigitsOnly
            // A typed number counts when the editing ends (Return or leaving the field).
            onEditingFinished: {
                var typed = spin.valueFromText(text, spin.locale)
                if (!isNaN(typed))
                    box.edited(Math.max(spin.from, Math.min(spin.to, typed)))
            }
        }
        background: Rectangle {
            radius: 8
            color: Theme.controlBg
            border.width: 1
            border.color: spin.activeFocus ? Theme.accent : Theme.controlBorder
        }
        up.indicator: Rectangle {
            x: spin.mirrored ? 0 : spin.width - width
            height: spin.height
            width: 32
            radius: 8
            color: spin.up.pressed ? Theme.surfaceHover : "transparent"
            Text {
                anchors.centerIn: parent
                text: "+"
                font.pixelSize: 16
                color: Theme.textPrimary
            }
        }
        down.indicator: Rectangle {
            x: spin.mirrored ? spin.width - width : 0
            height: spin.height
            width: 32
            radius: 8
            color: spin.down.pressed ? Theme.surfaceHover : "transparent"
            Text {
                anchors.centerIn: parent
                text: "−"
                font.pixelSize: 16
                color: Theme.textPrimary
            }
        }
    }
    Text {
        text: qsTr("KB/s")
        font.pixelSize: Math.round(12 * box.scale_)
        color: Theme.textSecondary
    }
}
