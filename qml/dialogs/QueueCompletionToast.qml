import QtQuick
import QtQuick.Window
import QtQuick.Layouts

// A small window near the screen corner that announces a finished queue download, with buttons
// to open the file or its folder. It closes by itself after five seconds; `closed` tells the
// main window that the next completion may follow.
Window {
    id: toast
    title: "Queue Notification"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    visible: false

    property string filename: ""
    property string filePath: ""
    property real scaleFactor: 1.0
    property int showMs: 5000

    signal closed()

    width: Math.round(440 * scaleFactor)
    height: Math.round(60 * scaleFactor)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    function show(fileName, path) {
        toast.filename = fileName
        toast.filePath = path
        var right = Screen.virtualX + Screen.width
        var bottom = Screen.virtualY + Screen.height
        toast.x = right - toast.width - 24
        restY = bottom - toast.height - 60
        toast.y = restY + 20
        toast.showing = true
        toast.visible = true
        closeTimer.restart()
        fadeOut.stop()
        fadeIn.restart()
    }

    function dismiss() {
        closeTimer.stop()
        fadeIn.stop()
        fadeOut.restart()
    }

    property int restY: 0

    // Set while a completion is on show: `closed` is told once per completion, however the
    // window came to be hidden.
    property bool showing: false

    function finishClose() {
        if (!toast.showing)
            return
        toast.showing = false
        closeTimer.stop()
        toast.closed()
    }

    onVisibleChanged: {
        if (!visible)
            finishClose()
    }

    Timer {
        id: closeTimer
        interval: toast.showMs
        onTriggered: toast.dismiss()
    }

    ParallelAnimation {
        id: fadeIn
        NumberAnimation { target: card; property: "opacity"; to: 1; duration: 300 }
        NumberAnimation { target: toast; property: "y"; to: toast.restY; duration: 300; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: fadeOut
        NumberAnimation { target: card; property: "opacity"; to: 0; duration: 200 }
        ScriptAction {
            script: {
                toast.visible = false
                toast.finishClose()
            }
        }
    }

    Rectangle {
        id: card
        anchors.fill: parent
        opacity: 0
        radius: 10
        color: Theme.surface
        border.color: Theme.success
        border.width: 1
        LayoutMirroring.enabled: App.language !== "en"
        LayoutMirroring.childrenInherit: true

        RowLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Queue Download Completed")
                    font.pixelSize: Math.round(12 * toast.scaleFactor)
                    font.bold: true
                    color: Theme.success
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: toast.filename
                    font.pixelSize: Math.round(11 * toast.scaleFactor)
                    color: Theme.textPrimary
                    elide: Text.ElideMiddle
                }
            }
            DialogButton {
                objectName: "openFileButton"
                text: qsTr("OPEN FILE")
                implicitHeight: Math.round(30 * toast.scaleFactor)
                onClicked: {
                    App.openFileNative(toast.filePath)
                    toast.dismiss()
                }
            }
            DialogButton {
                objectName: "openFolderButton"
                text: qsTr("OPEN FOLDER")
                implicitHeight: Math.round(30 * toast.scaleFactor)
                onClicked: {
                    App.showInFolder(toast.filePath)
                    toast.dismiss()
                }
            }
        }
    }
}
