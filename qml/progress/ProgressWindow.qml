import QtQuick
import QtQml
import QtQuick.Window
import "progresslogic.js" as ProgressLogic

// The floating progress window of one direct download. It reads the task's details every 500 ms
// while it or its tray icon shows and the task has not ended, comes to the front and stays there
// once the task completes, and closes when its task goes away.
Window {
    id: progressWindow

    property var taskId: -1

    // The list, the controller and the main window; tests put their own here. The main window,
    // when it does not set itself, is found by its id through the creating context.
    property var taskModel: TaskModel
    property var app: App
    property var hostWindow: typeof mainWindow !== "undefined" ? mainWindow : null

    // What the window shows, refreshed from the task's details.
    property string filename: ""
    property string status: "Queued"
    property string size: ""
    property string downloaded: ""
    property real progress: 0
    property string speed: ""
    property string timeLeft: ""
    property string savePath: ""
    property string errorMessage: ""
    property string remaining: "0 B"
    property string format: "UNKNOWN"
    property string quality: "N/A"
    property string playlistName: ""
    property var segmentsList: []
    property bool showDetails: false
    property var startTime: null
    property real startBytes: 0
    property real averageSpeedVal: 0

    property bool trayIconVisible: false
    property bool stayOnTop: false
    property bool polling: true
    property string trayTooltip: ""
    readonly property bool glass: Theme.realGlass
    readonly property string percentText: ProgressLogic.percentText(progress)

    width: 540
    height: card.height
    color: "transparent"
    title: qsTr("Tarrowind — Progress")
    flags: Qt.Window | Qt.FramelessWindowHint | (stayOnTop ? Qt.WindowStaysOnTopHint : 0)

    function decorate() {
        if (typeof app.applyProgressWindowDecorations === "function")
            app.applyProgressWindowDecorations(progressWindow)
    }

    // One read of the task's details; see progresslogic.js for the rules.
    function refresh() {
        var state = {
            status: status,
            average: { startTime: startTime, startBytes: startBytes, averageSpeedVal: averageSpeedVal }
        }
        var next = ProgressLogic.refresh(state, taskModel.taskDetails(taskId), Date.now())
        if (next.close) {
            dispose()
            return
        }
        var f = next.fields
        filename = f.filename
        status = f.status
        size = f.size
        downloaded = f.downloaded
        progress = f.progress
        speed = f.speed
        timeLeft = f.timeLeft
        savePath = f.savePath
        errorMessage = f.errorMessage
        remaining = f.remaining
        format = f.format
        quality = f.quality
        playlistName = f.playlistName
        trayTooltip = filename + " - " + percentText + "%"
        if (next.wantSegments)
            segmentsList = taskModel.taskSegments(taskId)
        startTime = next.average.startTime
        startBytes = next.average.startBytes || 0
        averageSpeedVal = next.average.averageSpeedVal || 0
        polling = next.polling
        if (next.justCompleted)
            comeToFront()
    }

    // The task has completed: to the front, above other windows, and once more after this turn
    // of the event loop, when the window manager has taken the new flags.
    function comeToFront() {
        if (hostWindow && typeof hostWindow.onProgressWindowCompleted === "function")
            hostWindow.onProgressWindowCompleted(taskId)
        trayIconVisible = false
        stayOnTop = true
        show()
        raise()
        requestActivate()
        Qt.callLater(function () {
            decorate()
            show()
            raise()
            requestActivate()
        })
    }

    function pauseOrResume() {
        if (ProgressLogic.pauseResumeAction(status) === "resume")
            taskModel.resumeTask(taskId)
        else
            taskModel.pauseTask(taskId)
        refresh()
    }

    function sendToTray() {
        trayIconVisible = true
        hide()
    }

    function restoreFromTray() {
        trayIconVisible = false
        show()
        raise()
        requestActivate()
    }

    // Fades the card out, then the window goes.
    function closeWindow() {
        fadeOut.start()
    }

    function dispose() {
        trayIconVisible = false
        hide()
        progressWindow.destroy()
    }

    // The window's entry in the main window's map goes with it.
    Component.onDestruction: {
        trayIconVisible = false
        var windows = hostWindow ? hostWindow._progressWindows : null
        if (windows && windows[taskId] === progressWindow)
            delete windows[taskId]
    }

    Component.onCompleted: {
        x = Screen.virtualX + (Screen.width - width) / 2
        y = Screen.virtualY + (Screen.height - height) / 2
        decorate()
        refresh()
    }

    onClosing: function (close) {
        close.accepted = false
        closeWindow()
    }

    onVisibilityChanged: function (visibility) {
        if (visibility === Window.Minimized)
            sendToTray()
    }

    Connections {
        target: Theme
        function onThemeChanged() { progressWindow.decorate() }
    }

    Connections {
        target: progressWindow.app
        ignoreUnknownSignals: true
        function onDownloadCompleted(id) {
            if (Number(id) === Number(progressWindow.taskId))
                progressWindow.refresh()
        }
        function onTaskRemoved(id) {
            if (Number(id) === Number(progressWindow.taskId))
                progressWindow.dispose()
        }
    }

    Timer {
        id: pollTimer
        objectName: "pollTimer"
        interval: 500
        repeat: true
        running: progressWindow.polling && (progressWindow.visible || progressWindow.trayIconVisible)
        onTriggered: progressWindow.refresh()
    }

    NumberAnimation {
        id: fadeOut
        target: card
        property: "opacity"
        to: 0
        duration: 200
        onFinished: progressWindow.dispose()
    }

    ProgressCard {
        id: card
        width: parent.width
        view: progressWindow
        LayoutMirroring.enabled: progressWindow.app.language !== "en"
        LayoutMirroring.childrenInherit: true
    }

    Instantiator {
        active: progressWindow.trayIconVisible
        delegate: ProgressTray { view: progressWindow }
    }
}
