import QtQuick
import QtQuick.Window

// The progress window of one download.
Window {
    id: progressWindow
    property var taskId: -1
}
