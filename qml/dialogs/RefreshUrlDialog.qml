import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts

// Asks for a fresh link for a download whose link expired. Opening it starts the controller's
// wait (the task pauses and its web page opens in the browser; the next link that arrives is
// handed to the task); the user can also paste a link. Closing ends the wait, and so does the
// dialog's own time limit.
Window {
    id: dialog
    title: qsTr("Refresh Download URL")
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    modality: Qt.NonModal
    color: Theme.background
    width: 520
    height: Math.max(300, column.implicitHeight + 40)
    minimumWidth: 420
    visible: false

    property var taskId: 0
    property string taskName: ""
    property string currentUrl: ""
    property string errorMessage: ""
    // How long the dialog waits for the browser's link before giving up.
    property int waitLimitMs: 180000

    function openDialog(taskId, name, currentUrl, errorMessage) {
        dialog.taskId = taskId
        dialog.taskName = name || ""
        dialog.currentUrl = currentUrl || ""
        dialog.errorMessage = errorMessage || ""
        urlField.text = ""
        dialog.waiting = true
        App.startUrlRefreshWaiting(taskId)
        waitTimer.restart()
        dialog.show()
        dialog.raise()
        dialog.requestActivate()
    }

    // Applies the pasted link and closes.
    function applyUrl() {
        var link = urlField.text.trim()
        if (link === "")
            return
        App.refreshTaskUrl(dialog.taskId, link)
        dialog.close()
    }

    // The controller's wait runs from `openDialog` until the dialog goes, whichever way it goes.
    property bool waiting: false

    function endWait() {
        if (!dialog.waiting)
            return
        dialog.waiting = false
        waitTimer.stop()
        App.cancelUrlRefreshWaiting()
    }

    onClosing: endWait()
    onVisibleChanged: {
        if (!visible)
            endWait()
    }

    Connections {
        target: App
        // The wait ended with a link from the browser: the controller has told the user.
        function onRefreshWaitingTaskIdChanged(id) {
            if (dialog.visible && Number(id) === 0)
                dialog.close()
        }
    }

    Timer {
        id: waitTimer
        interval: dialog.waitLimitMs
        onTriggered: {
            dialog.close()
            App.showNotification(qsTr("Link Refresh Timed Out"),
                                 qsTr("No new download link was received in time. Please try again."))
        }
    }

    Item {
        anchors.fill: parent
        LayoutMirroring.enabled: App.language !== "en"
        LayoutMirroring.childrenInherit: true

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: qsTr("Refresh Download URL")
                font.pixelSize: 18
                font.bold: true
                color: Theme.textPrimary
            }
            Text {
                objectName: "refreshTaskName"
                Layout.fillWidth: true
                visible: text !== ""
                text: dialog.taskName
                font.pixelSize: 14
                color: Theme.textPrimary
                elide: Text.ElideMiddle
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: dialog.errorMessage
                font.pixelSize: 13
                color: Theme.warning
                wrapMode: Text.WordWrap
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: waitColumn.implicitHeight + 20
                radius: 8
                color: Theme.surface
                border.color: Theme.border
                ColumnLayout {
                    id: waitColumn
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Waiting for the new download link...")
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.accent
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Download page opened in browser. Click download there to resume automatically.")
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: qsTr("Or paste link manually")
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            DialogField {
                id: urlField
                objectName: "refreshUrlField"
                Layout.fillWidth: true
                placeholderText: qsTr("Paste new URL here...")
                onAccepted: dialog.applyUrl()
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                DialogButton {
                    objectName: "refreshCancel"
                    text: qsTr("Cancel")
                    onClicked: dialog.close()
                }
                DialogButton {
                    objectName: "refreshApply"
                    text: qsTr("Refresh")
                    fill: Theme.accent
                    enabled: urlField.text.trim() !== ""
                    onClicked: dialog.applyUrl()
                }
            }
        }
    }
}
