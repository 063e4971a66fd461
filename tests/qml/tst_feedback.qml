import QtQuick
import QtTest
import "qrc:/qml/dialogs"

// The crash prompt and the feedback form with the mock controller: which buttons settle a
// pending crash, and the form's phases from typing to the relay's answer.
Item {
    id: root
    width: 1200
    height: 720

    CrashReportOverlay { id: prompt }
    FeedbackOverlay { id: form }

    SignalSpy { id: reportSpy; target: prompt; signalName: "reportRequested" }

    function child(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = child(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "CrashAndFeedback"
        when: windowShown

        function init() {
            App.clearCalls()
            App.hasPendingCrash = true
            reportSpy.clear()
            prompt.visible = false
            form.visible = false
        }

        function test_notNowDismisses() {
            prompt.show()
            verify(prompt.visible)
            mouseClick(child(prompt, "crashNotNow"))
            verify(!prompt.visible)
            compare(App.callsNamed("dismissCrashReport").length, 1)
            compare(reportSpy.count, 0)
        }

        function test_escapeDismisses() {
            prompt.show()
            keyClick(Qt.Key_Escape)
            verify(!prompt.visible)
            compare(App.callsNamed("dismissCrashReport").length, 1)
        }

        function test_sendAsksForTheForm() {
            prompt.show()
            mouseClick(child(prompt, "crashSend"))
            verify(!prompt.visible)
            compare(reportSpy.count, 1)
            compare(App.callsNamed("dismissCrashReport").length, 0)
        }

        function test_phases_data() {
            return [
                { tag: "feedback sent", crash: false, ok: true, message: "Thanks! Your report was sent. 💙" },
                { tag: "crash report failed", crash: true, ok: false,
                  message: "Couldn't send right now — please check your connection and try again." }
            ]
        }

        function test_phases(data) {
            if (data.crash)
                form.openForCrash()
            else
                form.openForFeedback()
            compare(child(form, "feedbackTitle").text, data.crash ? "Report a crash" : "Send feedback")
            var send = child(form, "feedbackSend")
            verify(!send.enabled) // nothing typed yet
            keyClick(Qt.Key_Space)
            verify(!send.enabled) // blanks only
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_Space)
            verify(send.enabled)
            mouseClick(send)
            compare(form.phase, 1)
            verify(child(form, "feedbackSending").visible)
            compare(App.callsNamed("submitFeedback"), [["hi", data.crash]])
            App.feedbackResult(data.ok, data.message)
            compare(form.phase, 2)
            compare(child(form, "feedbackResult").text, data.message)
            verify(!send.visible)
            var close = child(form, "feedbackCancel")
            compare(close.text, "Close")
            mouseClick(close)
            verify(!form.visible)
            // Closing the outcome never dismisses: a failed crash report stays pending.
            compare(App.callsNamed("dismissCrashReport").length, 0)
        }

        // Cancel in crash mode settles the crash; Escape only hides the form.
        function test_cancelAndEscape() {
            form.openForCrash()
            keyClick(Qt.Key_Escape)
            verify(!form.visible)
            compare(App.callsNamed("dismissCrashReport").length, 0)
            form.openForCrash()
            compare(child(form, "feedbackCancel").text, "Cancel")
            mouseClick(child(form, "feedbackCancel"))
            verify(!form.visible)
            compare(App.callsNamed("dismissCrashReport").length, 1)
        }

        // An answer that arrives after the form was hidden still moves it to the outcome.
        function test_lateAnswer() {
            form.openForFeedback()
            keyClick(Qt.Key_X)
            mouseClick(child(form, "feedbackSend"))
            keyClick(Qt.Key_Escape)
            verify(!form.visible)
            App.feedbackResult(true, "Thanks! Your report was sent. 💙")
            compare(form.phase, 2)
        }
    }
}
