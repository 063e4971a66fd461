import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asks before a download is deleted, and whether its file goes with it.
Popup {
    id: dialog

    property var taskId: 0
    property string taskName: ""
    property alias deleteFiles: filesBox.checked

    signal confirmed(var taskId, bool deleteFiles)

    function ask(id, name) {
        taskId = id
        taskName = name
        deleteFiles = false
        open()
    }

    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 460) - 40)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.alpha(Theme.danger, 0.55)
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            text: qsTr("Delete download")
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            text: dialog.taskName
            color: Theme.textSecondary
            font.pixelSize: 12
            elide: Text.ElideMiddle
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Are you sure?")
            color: Theme.textPrimary
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        CheckBox {
            id: filesBox
            objectName: "deleteFilesBox"
            Layout.fillWidth: true
            text: qsTr("Also delete downloaded files from disk")
            palette.windowText: Theme.textPrimary
            palette.text: Theme.textPrimary
            palette.base: Theme.controlBg
            palette.mid: Theme.controlBorder
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            DialogButton {
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "confirmDelete"
                text: qsTr("Remove")
                fill: Theme.danger
                onClicked: {
                    dialog.close()
                    dialog.confirmed(dialog.taskId, filesBox.checked)
                }
            }
        }
    }
}
