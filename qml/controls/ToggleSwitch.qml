import QtQuick

// A controlled switch: a click, Return, Enter or Space only asks for the other state through
// `toggled`; the caller stores it and the `checked` binding moves the knob. In a right-to-left
// layout "on" is at the left end.
Item {
    id: toggle

    property bool checked: false
    property string accessibleName: ""

    signal toggled(bool value)

    implicitWidth: 46
    implicitHeight: 26
    activeFocusOnTab: true
    opacity: enabled ? 1.0 : 0.5

    readonly property bool knobAtEnd: checked !== LayoutMirroring.enabled

    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onPressAction: toggle.toggled(!toggle.checked)
    Accessible.onToggleAction: toggle.toggled(!toggle.checked)

    Keys.onReturnPressed: toggle.toggled(!toggle.checked)
    Keys.onEnterPressed: toggle.toggled(!toggle.checked)
    Keys.onSpacePressed: toggle.toggled(!toggle.checked)

    onCheckedChanged: squash.restart()

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? Theme.accent : Theme.surfaceHover
        border.width: 1
        border.color: toggle.checked ? Theme.accent : Theme.border

        Behavior on color { ColorAnimation { duration: 140 } }
        Behavior on border.color { ColorAnimation { duration: 140 } }
    }

    Rectangle {
        id: knob
        objectName: "knob"
        width: track.height - 6
        height: width
        radius: width / 2
        y: 3
        x: toggle.knobAtEnd ? track.width - width - 3 : 3
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)

        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        transform: Scale {
            id: knobScale
            origin.x: knob.width / 2
            origin.y: knob.height / 2
        }
    }

    SequentialAnimation {
        id: squash
        ParallelAnimation {
            NumberAnimation { target: knobScale; property: "xScale"; to: 1.35; duration: 90 }
            NumberAnimation { target: knobScale; property: "yScale"; to: 0.88; duration: 90 }
        }
        ParallelAnimation {
            NumberAnimation { target: knobScale; property: "xScale"; to: 1.0; duration: 160; easing.type: Easing.OutBack }
            NumberAnimation { target: knobScale; property: "yScale"; to: 1.0; duration: 160; easing.type: Easing.OutBack }
        }
    }

    // Focus ring
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: toggle.activeFocus
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            toggle.forceActiveFocus()
            toggle.toggled(!toggle.checked)
        }
    }
}
