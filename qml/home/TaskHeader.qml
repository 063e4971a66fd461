import QtQuick
import QtQuick.Layouts

// The column captions of the home list, as wide as the row cells below them. The side where the
// list's scroll bar shows (the left one when mirrored) keeps 40 px, the other 30 px.
Item {
    id: header
    property real fontScale: 1.0

    implicitHeight: 30

    // Each cell keeps 6 px free on its trailing side, as in the rows.
    component Caption: Text {
        Layout.rightMargin: 6
        color: Theme.textMuted
        font.pixelSize: Math.round(11 * header.fontScale)
        font.bold: true
        elide: Text.ElideRight
        // Explicit, so that it turns with the layout like the row cells.
        horizontalAlignment: Text.AlignLeft
    }

    RowLayout {
        anchors.fill: parent
        // Anchor margins follow the mirroring, so the scroll bar side stays the wider one.
        anchors.leftMargin: 30
        anchors.rightMargin: 40
        spacing: 0
        Caption { text: qsTr("Name"); Layout.preferredWidth: 280; Layout.fillWidth: true }
        Caption { text: qsTr("Size"); Layout.preferredWidth: 90 }
        Caption { text: qsTr("Progress"); Layout.preferredWidth: 180 }
        Caption { text: qsTr("Speed"); Layout.preferredWidth: 90 }
        Caption { text: qsTr("Time Left"); Layout.preferredWidth: 80 }
        Caption { text: qsTr("Status"); Layout.preferredWidth: 110 }
        Caption { text: qsTr("Actions"); Layout.preferredWidth: 168; Layout.rightMargin: 0 }
    }
}
