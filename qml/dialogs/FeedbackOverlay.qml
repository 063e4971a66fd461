import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The feedback form: a note sent to the maker, plain or as a crash report (which carries the
// end of the log). Phases: 0 the form, 1 sending, 2 the outcome. The outcome arrives by the
// controller's `feedbackResult`, also while the form is hidden.
Item {
    id: form
    objectName: "feedbackOverlay"
    anchors.fill: parent
    visible: false

    property bool crashMode: false
    property int phase: 0
    property string resultText: ""
    property bool resultOk: false

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    function open(crash) {
        form.crashMode = crash
        form.phase = 0
        form.resultText = ""
        form.resultOk = false
        input.text = ""
        form.visible = true
        input.forceActiveFocus()
    }
    function openForFeedback() { open(false) }
    function openForCrash() { open(true) }

    function cancel() {
        if (form.crashMode && form.phase !== 2)
            App.dismissCrashReport()
        form.visible = false
    }

    function send() {
        var text = input.text.trim()
        if (form.phase !== 0 || text === "")
            return
        form.phase = 1
        // The text area goes away: the form keeps the keys (Escape).
        form.forceActiveFocus()
        App.submitFeedback(text, form.crashMode)
    }

    Connections {
        target: App
        function onFeedbackResult(ok, message) {
            form.resultOk = ok
            form.resultText = message
            form.phase = 2
        }
    }

    // Escape hides the form; a pending crash stays pending.
    Keys.onEscapePressed: form.visible = false

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.background, 0.6)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: card
        objectName: "feedbackCard"
        anchors.centerIn: parent
        width: 520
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

            RowLayout {
                spacing: 10
                Text {
                    text: form.crashMode ? "🛠️" : "💬"
                    font.pixelSize: 24
                }
                Text {
                    objectName: "feedbackTitle"
                    Layout.fillWidth: true
                    text: form.crashMode ? "Report a crash" : "Send feedback"
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.textPrimary
                }
            }
            Text {
                Layout.fillWidth: true
                visible: form.phase !== 2
                text: form.crashMode
                      ? "Tarrowind closed unexpectedly. Tell us what you were doing — your note plus the version, OS and last log will be sent to the developer."
                      : "Found a bug or have a suggestion? Describe it below and it'll be sent straight to the developer. No browser, no account needed."
                font.pixelSize: 13
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 140
                visible: form.phase === 0
                TextArea {
                    id: input
                    objectName: "feedbackInput"
                    wrapMode: TextEdit.Wrap
                    placeholderText: form.crashMode ? "e.g. It crashed while merging a video download…"
                                                    : "Describe the problem or your suggestion…"
                    placeholderTextColor: Theme.textMuted
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    selectByMouse: true
                    background: Rectangle {
                        radius: 8
                        color: Theme.controlBg
                        border.width: 1
                        border.color: input.activeFocus ? Theme.accent : Theme.controlBorder
                    }
                }
            }
            Text {
                objectName: "feedbackSending"
                Layout.fillWidth: true
                visible: form.phase === 1
                text: qsTr("Sending…")
                font.pixelSize: 14
                color: Theme.textSecondary
            }
            Text {
                objectName: "feedbackResult"
                Layout.fillWidth: true
                visible: form.phase === 2
                text: form.resultText
                font.pixelSize: 14
                color: form.resultOk ? Theme.success : (Theme.isDark ? "#FF6B6B" : "#D32F2F")
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 12
                DialogButton {
                    objectName: "feedbackCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: form.phase === 2 ? qsTr("Close") : qsTr("Cancel")
                    onClicked: form.cancel()
                }
                DialogButton {
                    objectName: "feedbackSend"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    visible: form.phase !== 2
                    enabled: form.phase === 0 && input.text.trim() !== ""
                    fill: Theme.accent
                    text: qsTr("Send feedback")
                    onClicked: form.send()
                }
            }
        }
    }
}
