import QtQuick

// A toolbar action: the caller's icon, then a bold label; both turn accent while hovered.
// The caller binds its icon's colour to `hovered`.
Rectangle {
    id: button

    property string label: ""
    readonly property bool hovered: mouse.containsMouse
    default property alias icon: iconSlot.data

    signal clicked()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 36
    radius: 9
    color: hovered ? Theme.surfaceHover : Theme.surface
    border.width: 1
    border.color: hovered ? Theme.accent : Theme.border
    scale: mouse.pressed ? 0.96 : 1.0

    Behavior on scale { NumberAnimation { duration: 80 } }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.clicked()

    Row {
        id: content
        anchors.centerIn: parent
        spacing: iconSlot.childrenRect.width > 0 ? 6 : 0

        Item {
            id: iconSlot
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            font.bold: true
            font.pixelSize: 13
            color: button.hovered ? Theme.accent : Theme.textSecondary
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
