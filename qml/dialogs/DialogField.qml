import QtQuick
import QtQuick.Controls

// A one-line text field of the window's dialogs.
TextField {
    id: field
    implicitHeight: 36
    font.pixelSize: 14
    color: Theme.textPrimary
    placeholderTextColor: Theme.textMuted
    selectByMouse: true
    background: Rectangle {
        radius: 6
        color: Theme.controlBg
        border.color: field.activeFocus ? Theme.accent : Theme.controlBorder
    }
}
