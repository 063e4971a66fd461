import QtQuick
import QtQuick.Layouts

// A row of pills of which the one whose value equals `current` is highlighted. `choices` is a
// list of { value, label }; a click asks for that value through `chosen`.
Flow {
    id: pills

    property var choices: []
    property var current
    property string caption: ""
    property real scale_: 1.0

    signal chosen(var value)

    Layout.fillWidth: true
    spacing: 8
    opacity: enabled ? 1.0 : 0.5

    Text {
        visible: pills.caption !== ""
        height: 30
        verticalAlignment: Text.AlignVCenter
        text: pills.caption
        font.pixelSize: Math.round(12 * pills.scale_)
        color: Theme.textSecondary
    }

    Repeater {
        model: pills.choices
        delegate: Rectangle {
            id: pill
            required property var modelData
            required property int index
            readonly property bool selected: pills.current === modelData.value
            objectName: pills.objectName + "_" + index
            width: label.implicitWidth + 24
            height: 30
            radius: 15
            color: selected ? Theme.accent : (area.containsMouse ? Theme.surfaceHover : Theme.controlBg)
            border.width: 1
            border.color: selected ? Theme.accent : Theme.controlBorder
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checked: selected

            function click() { pills.chosen(modelData.value) }

            Text {
                id: label
                anchors.centerIn: parent
                text: pill.modelData.label
                font.pixelSize: Math.round(12 * pills.scale_)
                font.bold: pill.selected
                color: pill.selected ? Theme.accentText : Theme.textPrimary
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: pill.click()
            }
        }
    }
}
