import QtQuick
import QtQuick.Controls

// A 28 px square glyph button (task rows, the progress window's header): an accessible name
// (the tooltip unless set) and an optional tooltip.
AbstractButton {
    id: button

    property string glyph: ""
    property string tip: ""
    property color glyphColor: Theme.textSecondary
    property color hoverColor: Theme.accent

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.4
    Accessible.name: tip

    contentItem: Text {
        text: button.glyph
        color: button.hovered ? button.hoverColor : button.glyphColor
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: button.down ? Theme.alpha(button.hoverColor, 0.22)
                           : (button.hovered ? Theme.alpha(button.hoverColor, 0.12) : "transparent")
        border.width: button.hovered ? 1 : 0
        border.color: Theme.alpha(button.hoverColor, 0.5)
    }

    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.delay: 400
    ToolTip.text: tip
}
