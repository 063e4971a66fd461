import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "progresslogic.js" as ProgressLogic
import "../home/homelogic.js" as HomeLogic
import "../home"

// The card of a progress window: the task's name, status, size, speed and bar, the buttons, and
// the detail panel when asked for.
Rectangle {
    id: card

    required property var view
    readonly property var buttons: ProgressLogic.buttons(view.status)
    readonly property color barColor: view.status === "Completed" ? Theme.success
                                     : (view.status === "Failed" ? Theme.danger : Theme.accent)

    height: view.glass ? (view.showDetails ? 600 : 230) : (view.showDetails ? 458 : 240)
    radius: 14
    color: view.glass ? Theme.glassSurface : Theme.surface
    border.width: 1
    border.color: Theme.border
    clip: true

    component CardButton: DialogButton {
        fontSize: 12
        implicitHeight: 32
    }

    component InfoLine: Text {
        Layout.fillWidth: true
        color: Theme.textSecondary
        font.pixelSize: 12
        elide: Text.ElideRight
    }

    // Pressing the top of the card moves the window.
    MouseArea {
        anchors.left: parent.left
        anchors.right: parent.right
        height: 50
        onPressed: card.view.startSystemMove()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: 10
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            spacing: 10
            Image {
                source: "qrc:/resources/appicon.png"
                sourceSize.width: 28
                sourceSize.height: 28
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Text {
                objectName: "fileName"
                Layout.fillWidth: true
                visible: card.view.playlistName.length === 0
                text: card.view.filename
                color: Theme.textPrimary
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideMiddle
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: card.view.playlistName.length > 0
                spacing: 0
                InfoLine {
                    text: qsTr("Folder:") + " " + card.view.playlistName
                    color: Theme.textPrimary
                    font.bold: true
                }
                InfoLine { text: qsTr("File:") + " " + card.view.filename }
            }
            RowButton {
                glyph: "⇲"
                tip: qsTr("Send to System Tray")
                onClicked: card.view.sendToTray()
            }
            RowButton {
                glyph: "—"
                tip: qsTr("Minimize")
                onClicked: card.view.sendToTray()
            }
            RowButton {
                objectName: "headerClose"
                glyph: "✕"
                tip: qsTr("Close")
                hoverColor: Theme.danger
                onClicked: card.view.closeWindow()
            }
        }

        InfoLine {
            objectName: "statusLine"
            text: qsTr("Status: ") + HomeLogic.statusText(card.view.status, card.view.timeLeft, card.view.app.trans)
            color: card.barColor
            font.bold: true
        }
        InfoLine {
            text: qsTr("Size: ") + card.view.downloaded + qsTr(" of ") + card.view.size
        }
        InfoLine {
            text: qsTr("Speed: ") + card.view.speed + " — " + qsTr("Time Left: ") + card.view.timeLeft
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            height: 20
            radius: 10
            color: Theme.alpha(Theme.textMuted, 0.2)
            Rectangle {
                width: parent.width * HomeLogic.clamp01(card.view.progress)
                height: parent.height
                radius: 10
                x: card.LayoutMirroring.enabled ? parent.width - width : 0
                color: card.barColor
            }
            Text {
                objectName: "percentText"
                anchors.centerIn: parent
                text: card.view.percentText + "%"
                color: Theme.textPrimary
                font.pixelSize: 11
                font.bold: true
            }
        }

        // Two positioners rather than one layout: buttons come and go with the status.
        Item {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 32
            Row {
                anchors.left: parent.left
                spacing: 8
                CardButton {
                    objectName: "detailsButton"
                    text: card.view.showDetails ? qsTr("Hide Details")
                                                : (card.view.glass ? qsTr("Show Details") : qsTr("See Details"))
                    onClicked: card.view.showDetails = !card.view.showDetails
                }
                CardButton {
                    objectName: "pauseResumeButton"
                    visible: card.buttons.pauseResumeShown
                    text: card.buttons.resumeLabel ? qsTr("Resume") : qsTr("Pause")
                    onClicked: card.view.pauseOrResume()
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                CardButton {
                    objectName: "openFolderButton"
                    visible: card.buttons.openShown
                    text: qsTr("Open Folder")
                    onClicked: {
                        card.view.taskModel.openFolder(card.view.taskId)
                        card.view.closeWindow()
                    }
                }
                CardButton {
                    objectName: "openFileButton"
                    visible: card.buttons.openShown
                    text: qsTr("Open File")
                    fill: Theme.success
                    onClicked: {
                        card.view.taskModel.openFile(card.view.taskId)
                        card.view.closeWindow()
                    }
                }
                CardButton {
                    objectName: "lastButton"
                    text: card.buttons.closeLabel ? qsTr("Close") : qsTr("Cancel")
                    fill: card.buttons.closeLabel ? Theme.accent : Theme.danger
                    onClicked: {
                        // Cancel here pauses: the download can be resumed from the list.
                        if (ProgressLogic.lastButtonAction(card.view.status) === "pauseAndClose")
                            card.view.taskModel.pauseTask(card.view.taskId)
                        card.view.closeWindow()
                    }
                }
            }
        }

        ProgressDetails {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            visible: card.view.showDetails
            view: card.view
        }
        Item {
            Layout.fillHeight: true
            visible: !card.view.showDetails
        }
    }
}
