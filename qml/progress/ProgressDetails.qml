import QtQuick
import QtQuick.Layouts
import "progresslogic.js" as ProgressLogic

// The detail panel of a progress window: speeds, sizes, time, connections, format and quality;
// the glass look adds the thread stream.
ColumnLayout {
    id: details

    required property var view
    readonly property int connections: view.segmentsList ? view.segmentsList.length : 0

    spacing: 10

    component Cell: Rectangle {
        id: cell
        property string caption: ""
        property string value: ""
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        radius: 8
        color: Theme.alpha(Theme.surfaceHover, 0.7)
        border.width: 1
        border.color: Theme.border
        Column {
            anchors.fill: parent
            anchors.margins: 6
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 1
            Text {
                width: parent.width
                text: cell.caption
                color: Theme.textMuted
                font.pixelSize: 10
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: cell.value
                color: Theme.textPrimary
                font.pixelSize: 12
                font.bold: true
                elide: Text.ElideRight
            }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 4
        columnSpacing: 8
        rowSpacing: 8
        Cell { caption: qsTr("Current Speed"); value: details.view.speed }
        Cell {
            objectName: "averageSpeed"
            caption: qsTr("Average Speed")
            value: ProgressLogic.formatSpeed(details.view.averageSpeedVal)
        }
        Cell { caption: qsTr("Downloaded Size"); value: details.view.downloaded }
        Cell { caption: qsTr("File Size"); value: details.view.size }
        Cell { caption: qsTr("Remaining Size"); value: details.view.remaining }
        Cell {
            caption: details.view.glass ? qsTr("Time Remaining") : qsTr("ETA")
            value: details.view.timeLeft
        }
        Cell {
            caption: details.view.glass ? qsTr("Parts") : qsTr("Segments")
            value: String(details.connections)
        }
        Cell { caption: qsTr("Threads"); value: String(details.connections) }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        Text {
            text: qsTr("Format: ") + details.view.format
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Quality: ") + details.view.quality
            color: Theme.textSecondary
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }

    ThreadStream {
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: details.view.glass
        view: details.view
    }

    Item {
        Layout.fillHeight: true
        visible: !details.view.glass
    }
}
