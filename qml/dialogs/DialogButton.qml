import QtQuick
import QtQuick.Controls

// The button of the window's dialogs: a plain one on the surface colour, or one filled with
// `fill` (1.15 times darker under the pointer) with the contrasting text colour.
Button {
    id: button
    property color fill: "transparent"
    readonly property bool filled: fill.a > 0

    implicitHeight: 38
    implicitWidth: Math.max(96, label.implicitWidth + 28)
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    contentItem: Text {
        id: label
        text: button.text
        font.pixelSize: 14
        font.bold: button.filled
        color: button.filled ? Theme.contrastText(button.fill) : Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        color: button.filled ? (button.hovered ? Qt.darker(button.fill, 1.15) : button.fill)
                             : (button.hovered ? Theme.surfaceHover : Theme.surface)
        border.width: button.filled ? 0 : 1
        border.color: button.activeFocus ? Theme.accent : Theme.border
    }
}
