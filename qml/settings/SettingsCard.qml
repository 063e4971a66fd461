import QtQuick
import QtQuick.Layouts
import "../controls"

// One card of the settings page: a title, an optional explanation and the card's controls
// stacked below them.
Rectangle {
    id: card

    property string title: ""
    property string description: ""
    property real scale_: 1.0
    property color titleColor: Theme.textPrimary
    default property alias content: body.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: Theme.realGlass ? Theme.glassSurface : Theme.surface
    border.width: 1
    border.color: Theme.outlineEnabled ? Theme.itemBorder : Theme.border

    GlassCardBackground {}

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        Text {
            Layout.fillWidth: true
            visible: card.title !== ""
            text: card.title
            font.pixelSize: Math.round(15 * card.scale_)
            font.bold: true
            color: card.titleColor
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: card.description !== ""
            text: card.description
            font.pixelSize: Math.round(11 * card.scale_)
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
