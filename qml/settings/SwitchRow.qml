import QtQuick
import QtQuick.Layouts
import "../controls"

// A labelled switch with an optional explanation below its label. The switch only asks for
// the other state (`toggled`); the caller writes the preference and `checked` follows it.
RowLayout {
    id: row

    property string label: ""
    property string description: ""
    property bool checked: false
    property real scale_: 1.0
    // A small mark after the label (the settings page's "New").
    property string mark: ""
    readonly property alias toggle: toggle

    signal toggled(bool value)

    Layout.fillWidth: true
    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: row.label
                font.pixelSize: Math.round(13 * row.scale_)
                font.bold: true
                color: Theme.textPrimary
            }
            Rectangle {
                objectName: "switchMark"
                visible: row.mark !== ""
                implicitWidth: markText.implicitWidth + 12
                implicitHeight: markText.implicitHeight + 4
                radius: height / 2
                color: "#22C55E"
                Text {
                    id: markText
                    anchors.centerIn: parent
                    text: row.mark
                    font.pixelSize: Math.round(9 * row.scale_)
                    font.bold: true
                    color: "white"
                }
            }
            Item { Layout.fillWidth: true }
        }
        Text {
            Layout.fillWidth: true
            visible: row.description !== ""
            text: row.description
            font.pixelSize: Math.round(11 * row.scale_)
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
        }
    }
    ToggleSwitch {
        id: toggle
        objectName: row.objectName + "Switch"
        Layout.alignment: Qt.AlignVCenter
        checked: row.checked
        accessibleName: row.label
        onToggled: function (value) { row.toggled(value) }
    }
}
