import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The About card over the main window: the program's name, version and build, and the one
// button of updates: restart into a downloaded update, fetch an announced one, or check.
Item {
    id: about
    anchors.fill: parent
    visible: false

    property bool checking: false
    // The outcome of the last check started here: "" none yet, "found" or "none".
    property string checkResult: ""

    // The user picked "Send Feedback": the window opens the feedback form.
    signal feedbackRequested()

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    function open() {
        about.checkResult = ""
        about.visible = true
        closeButton.forceActiveFocus()
    }

    function close() {
        about.visible = false
    }

    function mainAction() {
        if (App.isUpdateRestartPending) {
            App.installAndRestart()
        } else if (App.updatePending) {
            about.close()
            App.checkForUpdates(false)
        } else {
            about.checking = true
            about.checkResult = ""
            App.checkForUpdates(false)
        }
    }

    Connections {
        target: App
        function onUpdateCheckFinished(found) {
            if (!about.checking)
                return
            about.checking = false
            about.checkResult = found ? "found" : "none"
        }
    }

    Keys.onEscapePressed: about.close()

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.background, 0.55)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
            onClicked: about.close()
        }
    }

    Rectangle {
        id: card
        objectName: "aboutCard"
        anchors.centerIn: parent
        width: 460
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surface
        border.color: Theme.border
        border.width: 1

        MouseArea { anchors.fill: parent } // clicks on the card stay on it

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 10

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/resources/appicon.png"
                sourceSize.width: 64
                sourceSize.height: 64
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Tarrowind")
                font.pixelSize: 22
                font.bold: true
                color: Theme.textPrimary
            }
            Text {
                objectName: "aboutVersion"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "V " + App.appVersion + "  ·  Build " + App.appBuild
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Made with care by the Tarrowind team")
                font.pixelSize: 12
                color: Theme.textMuted
            }
            Text {
                objectName: "aboutCheckResult"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: about.checkResult !== ""
                text: about.checkResult === "found" ? qsTr("A new version is available!")
                                                    : qsTr("You're up to date.")
                font.pixelSize: 13
                color: about.checkResult === "found" ? Theme.accent : Theme.success
            }
            DialogButton {
                objectName: "aboutFeedback"
                Layout.alignment: Qt.AlignHCenter
                text: "💬 " + qsTr("Send Feedback")
                onClicked: about.feedbackRequested()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 12
                DialogButton {
                    id: closeButton
                    objectName: "aboutClose"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("Close")
                    onClicked: about.close()
                }
                DialogButton {
                    objectName: "aboutUpdate"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !about.checking
                    fill: Theme.accent
                    text: App.isUpdateRestartPending ? qsTr("Restart Now")
                        : App.updatePending ? qsTr("Update Now")
                        : about.checking ? qsTr("Checking…") : qsTr("Check for updates")
                    onClicked: about.mainAction()
                }
            }
        }
    }
}
