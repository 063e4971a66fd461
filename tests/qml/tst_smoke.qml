import QtQuick
import QtTest

// The QML test setup itself: the theme, the mock controller and the list are where the window's
// QML looks for them.
TestCase {
    name: "Setup"

    function test_contextObjects() {
        verify(Theme.background !== undefined)
        compare(App.trans("Settings"), "Settings")
        App.clearCalls()
        compare(App.calls.length, 0)
        compare(TaskModel.count(), 0)
    }
}
