import QtQuick
import QtQuick.Layouts

// Offered after a run that ended without a clean exit: send a report (through the feedback
// form, in crash mode) or let it be. Escape counts as "Not now".
Item {
    id: prompt
    objectName: "crashReportOverlay"
    anchors.fill: parent
    visible: false

    signal reportRequested()

    // Its texts come from App.trans and read the language, so they follow a change at once.
    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    function show() {
        prompt.visible = true
        sendButton.forceActiveFocus()
    }

    function notNow() {
        App.dismissCrashReport()
        prompt.visible = false
    }

    function sendReport() {
        prompt.visible = false
        prompt.reportRequested()
    }

    Keys.onEscapePressed: prompt.notNow()

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.background, 0.6)
        // Clicks beside the card do nothing.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: card
        objectName: "crashCard"
        anchors.centerIn: parent
        width: 480
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surface
        border.color: Theme.border
        border.width: 1

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "🛠️"
                font.pixelSize: 40
            }
            Text {
                objectName: "crashTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: { App.language; return App.trans("Tarrowind closed unexpectedly") }
                font.pixelSize: 18
                font.bold: true
                color: Theme.textPrimary
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: { App.language; return App.trans("Sorry about that. Sending a quick report (version, OS and the last log) helps get it fixed. No personal data is included.") }
                font.pixelSize: 13
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 12
                DialogButton {
                    objectName: "crashNotNow"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: { App.language; return App.trans("Not now") }
                    onClicked: prompt.notNow()
                }
                DialogButton {
                    id: sendButton
                    objectName: "crashSend"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    fill: Theme.accent
                    text: { App.language; return App.trans("Send report") }
                    onClicked: prompt.sendReport()
                }
            }
        }
    }
}
