import QtQuick
import QtQuick.Layouts
import "../controls"

// How many queue downloads run at once and what happens after every download is done; and the
// factory reset, behind a confirmation.
ColumnLayout {
    id: section
    property real scale_: 1.0
    property var confirm: null

    Layout.fillWidth: true
    spacing: 12

    function requestReset() {
        if (!confirm)
            return
        confirm.ask(qsTr("Reset Application?"),
                    qsTr("Are you sure you want to permanently reset the application? All settings, history, and databases will be deleted, and the app will restart."),
                    Theme.danger, qsTr("Reset Now"), function () { App.resetApp() })
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Queue & After Downloads")
        Text {
            text: qsTr("Maximum Simultaneous Downloads")
            font.pixelSize: Math.round(13 * section.scale_)
            font.bold: true
            color: Theme.textPrimary
        }
        ChoicePills {
            objectName: "maxSimultaneousDownloads"
            scale_: section.scale_
            choices: [ { value: 1, label: "1" }, { value: 2, label: "2" }, { value: 3, label: "3" },
                       { value: 4, label: "4" }, { value: 5, label: "5" }, { value: 0, label: qsTr("Unlimited") } ]
            current: App.maxSimultaneousDownloads > 0 ? App.maxSimultaneousDownloads : 0
            onChosen: function (value) { App.maxSimultaneousDownloads = value }
        }
        Text {
            text: qsTr("When all downloads finish")
            font.pixelSize: Math.round(13 * section.scale_)
            font.bold: true
            color: Theme.textPrimary
        }
        ChoicePills {
            objectName: "postQueueAction"
            scale_: section.scale_
            choices: [ { value: 0, label: qsTr("Do Nothing") }, { value: 1, label: qsTr("Shutdown System") },
                       { value: 2, label: qsTr("Sleep Mode") } ]
            current: App.postQueueAction
            onChosen: function (value) { App.postQueueAction = value }
        }
    }

    SettingsCard {
        scale_: section.scale_
        title: qsTr("Danger Zone")
        titleColor: Theme.danger
        border.color: Theme.alpha(Theme.danger, 0.5)
        description: qsTr("Reset the application to its original factory state. This will permanently delete all download tasks, settings, categories, scheduling databases, and all application cache files. This action cannot be undone.")
        ActionButton {
            objectName: "resetButton"
            danger: true
            label: qsTr("Reset Application")
            onClicked: section.requestReset()
        }
    }
}
