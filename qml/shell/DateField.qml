import QtQuick
import QtQuick.Controls
import "../controls"

// A short "YYYY-MM-DD" field in the theme's control colours.
TextField {
    id: field

    width: 140
    placeholderText: "YYYY-MM-DD"
    placeholderTextColor: Theme.textMuted
    color: Theme.textPrimary
    selectByMouse: true

    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: Theme.controlBg
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.accent : Theme.controlBorder
    }

    FieldRightClickMenu {}
}
