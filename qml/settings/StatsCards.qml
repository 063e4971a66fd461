import QtQuick
import QtQuick.Layouts

// The two statistics cards at the top of the settings page.
RowLayout {
    id: stats
    property real scale_: 1.0

    Layout.fillWidth: true
    spacing: 12

    Repeater {
        model: [
            { name: "statTotal", title: qsTr("Total Downloaded"), value: App.totalDownloadedText },
            { name: "statCount", title: qsTr("Downloads Completed"), value: String(App.totalDownloadedCount) }
        ]
        delegate: SettingsCard {
            required property var modelData
            scale_: stats.scale_
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Text {
                text: modelData.title
                font.pixelSize: Math.round(11 * stats.scale_)
                color: Theme.textSecondary
            }
            Text {
                objectName: modelData.name
                text: modelData.value
                font.pixelSize: Math.round(22 * stats.scale_)
                font.bold: true
                color: Theme.accent
            }
        }
    }
}
