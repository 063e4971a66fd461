import QtQuick
import QtQuick.Controls

// One choice of a pair of mode buttons: accent-filled while selected.
Button {
    id: button
    property bool selected: false
    implicitHeight: 32
    implicitWidth: label.implicitWidth + 28
    hoverEnabled: true
    contentItem: Text {
        id: label
        text: button.text
        font.pixelSize: 13
        font.bold: button.selected
        color: button.selected ? Theme.accentText : Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 16
        color: button.selected ? Theme.accent : (button.hovered ? Theme.surfaceHover : Theme.surface)
        border.width: button.selected ? 0 : 1
        border.color: Theme.border
    }
}
