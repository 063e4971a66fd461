import QtQuick

// A text button in three looks: plain, primary (accent) and danger. Primary wins when both are set.
// It takes focus with Tab and presses with Return, Enter or Space.
Rectangle {
    id: button

    property string label: ""
    property bool primary: false
    property bool danger: false
    readonly property bool hovered: mouse.containsMouse
    readonly property bool filled: primary || danger

    signal clicked()

    implicitWidth: caption.implicitWidth + 30
    implicitHeight: 34
    radius: 8
    activeFocusOnTab: true
    color: primary ? (hovered ? Theme.accentHover : Theme.accent)
                   : danger ? (hovered ? Qt.darker(Theme.danger, 1.1) : Theme.danger)
                            : (hovered ? Theme.surfaceHover : Theme.surface)
    border.width: filled ? 0 : 1
    border.color: Theme.border
    scale: mouse.pressed ? 0.96 : 1.0

    Behavior on color { ColorAnimation { duration: 100 } }
    Behavior on scale { NumberAnimation { duration: 80 } }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.onPressAction: button.clicked()

    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        font.bold: true
        font.pixelSize: 13
        color: button.filled ? "white" : Theme.textPrimary
    }

    // Focus ring
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: button.radius + 3
        color: "transparent"
        border.width: 2
        border.color: button.filled ? "white" : Theme.accent
        visible: button.activeFocus
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
