import QtQuick
import QtTest
import "qrc:/qml/shell"

// The countdown before the post-queue power action: shown by the controller's announcement,
// counting down to zero and staying there, hidden by a cancel from either side.
Item {
    id: root
    width: 900
    height: 700

    Component { id: overlayComponent; PostActionOverlay {} }

    TestCase {
        name: "PostActionOverlay"
        when: windowShown

        function init() {
            App.clearCalls()
            App.language = "en"
        }

        function countdownText(overlay) {
            return findChild(overlay, "countdownText").text
        }

        function test_phrases_data() {
            return [
                { tag: "shutdown", action: "shutdown", text: "Shutting down in 8 seconds" },
                { tag: "sleep", action: "sleep", text: "Sleeping in 8 seconds" },
                { tag: "hibernate", action: "hibernate", text: "Hibernating in 8 seconds" },
                { tag: "unknown token", action: "reboot", text: "Shutting down in 8 seconds" }
            ]
        }

        function test_phrases(data) {
            var overlay = createTemporaryObject(overlayComponent, root)
            verify(!overlay.visible)
            App.postActionPending(data.action, 0) // no count given: eight seconds
            verify(overlay.visible)
            compare(countdownText(overlay), data.text)
        }

        function test_countsDownToZeroAndStays() {
            var overlay = createTemporaryObject(overlayComponent, root)
            App.postActionPending("sleep", 2)
            compare(overlay.secondsLeft, 2)
            tryCompare(overlay, "secondsLeft", 1, 3000)
            tryCompare(overlay, "secondsLeft", 0, 3000)
            verify(!findChild(overlay, "countdownTimer").running) // nothing lowers it further
            verify(overlay.visible)
            compare(countdownText(overlay), "Sleeping in 0 seconds")
        }

        // A new announcement restarts the count; the controller's cancel hides the overlay.
        function test_restartAndCancelFromTheController() {
            var overlay = createTemporaryObject(overlayComponent, root)
            App.postActionPending("shutdown", 1)
            tryCompare(overlay, "secondsLeft", 0, 3000)
            App.postActionPending("hibernate", 5)
            compare(overlay.secondsLeft, 5)
            compare(overlay.action, "hibernate")
            App.postActionCancelled()
            verify(!overlay.visible)
            compare(App.callsNamed("cancelPostQueueAction").length, 0)
        }

        function test_cancelButton() {
            var overlay = createTemporaryObject(overlayComponent, root)
            App.postActionPending("shutdown", 8)
            mouseClick(findChild(overlay, "cancelButton"))
            verify(!overlay.visible)
            compare(App.callsNamed("cancelPostQueueAction").length, 1)
        }

        function test_escapeCancels() {
            var overlay = createTemporaryObject(overlayComponent, root)
            App.postActionPending("sleep", 8)
            verify(overlay.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(!overlay.visible)
            compare(App.callsNamed("cancelPostQueueAction").length, 1)
        }

        function test_mirroredOutsideEnglish() {
            var overlay = createTemporaryObject(overlayComponent, root)
            verify(!overlay.LayoutMirroring.enabled)
            App.language = "ar"
            verify(overlay.LayoutMirroring.enabled)
            App.language = "en"
        }
    }
}
