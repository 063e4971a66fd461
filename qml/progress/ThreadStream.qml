import QtQuick
import QtQuick.Layouts
import "progresslogic.js" as ProgressLogic

// One bar per connection of the download, lit up to how far it has come.
Rectangle {
    id: stream

    required property var view
    readonly property var bars: ProgressLogic.streamBars(view.segmentsList ? view.segmentsList.length : 0)

    radius: 10
    color: Theme.alpha(Theme.surfaceHover, 0.5)
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: qsTr("DOWNLOAD THREAD STREAM")
                color: Theme.textMuted
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 1
            }
            Text {
                objectName: "connectionCount"
                text: stream.bars.shown + " " + qsTr("CONNECTIONS")
                color: Theme.accent
                font.pixelSize: 10
                font.bold: true
            }
        }
        Row {
            id: barRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 3
            Repeater {
                model: stream.bars.bars
                Rectangle {
                    required property int index
                    width: (barRow.width - barRow.spacing * (stream.bars.bars - 1)) / stream.bars.bars
                    height: barRow.height
                    radius: 2
                    color: ProgressLogic.barLit(index, stream.bars.bars, stream.view.status, stream.view.progress)
                           ? Theme.accent : Theme.alpha(Theme.textMuted, 0.2)
                }
            }
        }
    }
}
