import QtQuick
import QtQuick.Controls

// A text button of the home page's dialogs and the progress window: plain, or filled with `fill`.
AbstractButton {
    id: button
    property color fill: "transparent"
    readonly property bool filled: fill.a > 0
    property int fontSize: 13

    hoverEnabled: true
    implicitHeight: 34
    implicitWidth: Math.max(90, label.implicitWidth + 28)

    contentItem: Text {
        id: label
        text: button.text
        color: button.filled ? Theme.contrastText(button.fill) : Theme.textPrimary
        font.pixelSize: button.fontSize
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: button.filled ? (button.hovered ? Qt.darker(button.fill, 1.15) : button.fill)
                             : (button.hovered ? Theme.surfaceHover : Theme.surface)
        border.width: button.filled ? 0 : 1
        border.color: Theme.border
    }
}
