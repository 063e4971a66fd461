import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import "home"
import "settings"
import "shell"

// The main window: its own title bar, the toolbar, the page stack and the status bar, in a
// frameless window of fixed size that can be maximised. Closing hides it into the tray when
// there is one, and quits otherwise.
ApplicationWindow {
    id: mainWindow

    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: 1200
    height: 720
    visible: !App.startHidden
    title: qsTr("Tarrowind - HOME")

    // The size is locked while not maximised; maximised, the window manager sizes it to the
    // available area of the screen it is on.
    minimumWidth: 1200
    minimumHeight: 720
    maximumWidth: isMaximized ? 16777215 : 1200
    maximumHeight: isMaximized ? 16777215 : 720

    LayoutMirroring.enabled: App.language === "ar"
    LayoutMirroring.childrenInherit: true

    // 0 home, 1 settings, 2 queue manager, 3 torrent, 4 clip
    property int currentPage: 0
    property bool isMaximized: false
    property rect _restoreGeometry: Qt.rect(120, 80, 1200, 720)
    readonly property real scaleFactor: Math.max(1.15, Math.min(width / (1200 * 0.95), height / (720 * 0.95)))

    // Counters of the one-second poll, by category (home, queue, torrent).
    property int homeActiveCount: 0
    property real homeActiveProgress: 0
    property int homePausedCount: 0
    property real homePausedProgress: 0
    property int queueActiveCount: 0
    property real queueActiveProgress: 0
    property int queuePausedCount: 0
    property real queuePausedProgress: 0
    property int torrentActiveCount: 0
    property real torrentActiveProgress: 0
    property int torrentPausedCount: 0
    property real torrentPausedProgress: 0
    property int activeCount: 0

    // One progress window per task id.
    property var _progressWindows: ({})

    // Pages this build has; the toolbar hides the buttons of the others.
    function pageAvailable(index) {
        return index === 0 || index === 1
    }

    function showPage(index, featureKey) {
        currentPage = index
        if (featureKey)
            App.markFeatureSeen(featureKey)
    }

    function toggleMaximize() {
        if (isMaximized) {
            isMaximized = false
            showNormal()
            x = _restoreGeometry.x
            y = _restoreGeometry.y
            width = _restoreGeometry.width
            height = _restoreGeometry.height
        } else {
            _restoreGeometry = Qt.rect(x, y, width, height)
            isMaximized = true
            showMaximized()
        }
    }

    function bringToFront() {
        if (!mainWindow.visible || mainWindow.visibility === Window.Minimized)
            mainWindow.showNormal()
        mainWindow.show()
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    // The dialogs and the routing live with the event handler; these are the window's names for
    // them. The shared confirmation dialog is `glassConfirm`, the link refresh dialog
    // `refreshUrlDialog`.
    readonly property var glassConfirm: mainEvents.glassConfirm
    readonly property var refreshUrlDialog: mainEvents.refreshUrlDialog

    function openAddDialog() {
        mainEvents.openAddDialog()
    }

    function openPlaylistImport(url) {
        mainEvents.openPlaylistImport(url)
    }

    function handleShowTorrentImportDialog(pathOrMagnet) {
        mainEvents.handleShowTorrentImportDialog(pathOrMagnet)
    }

    function askLanguageRestart() {
        mainEvents.askLanguageRestart()
    }

    function openAbout() {
        mainEvents.openAbout()
    }

    function openProgressWindow(taskId) {
        var details = TaskModel.taskDetails(taskId)
        if (details.isTorrent)
            return
        var existing = _progressWindows[taskId]
        if (existing) {
            existing.show()
            existing.raise()
            existing.requestActivate()
            return
        }
        if (details.status === "Completed")
            closeCompletedProgressWindows(taskId)
        var component = Qt.createComponent("progress/ProgressWindow.qml")
        if (component.status !== Component.Ready) {
            console.error("Error creating progress window: " + component.errorString())
            return
        }
        var window = component.createObject(null, { "taskId": taskId })
        if (!window) {
            console.error("Error creating progress window: " + component.errorString())
            return
        }
        _progressWindows[taskId] = window
        window.show()
    }

    // Completion windows do not stack: a newly completed task's window closes the others.
    function onProgressWindowCompleted(taskId) {
        closeCompletedProgressWindows(taskId)
    }

    function closeCompletedProgressWindows(exceptTaskId) {
        for (var id in _progressWindows) {
            var window = _progressWindows[id]
            if (String(id) !== String(exceptTaskId) && window && window.status === "Completed")
                window.close()
        }
    }

    function refreshTorrentTrayTooltip() {
        if (torrentTray.item)
            torrentTray.item.refreshTooltip()
    }

    // Restoring the previous run's downloads and coming to the front on request are the event
    // handler's (MainEvents).

    onClosing: function (close) {
        if (App.closeToTray && App.trayAvailable) {
            close.accepted = false
            mainWindow.hide()
            App.onWindowHidden()
        } else {
            Qt.quit()
        }
    }

    onVisibilityChanged: function (visibility) {
        if (visibility === Window.Minimized)
            App.onWindowHidden()
        else if (visibility === Window.Maximized)
            isMaximized = true
        else if (visibility === Window.Windowed && isMaximized)
            isMaximized = false     // restored by the window manager: lock the size again
    }

    // Everything below the overlays, so it can be blurred behind them. The event handler's
    // overlays lie above the blur and below the category dialog; the pledge is above everything.
    Item {
        id: windowContent
        anchors.fill: parent
        z: -2

        Rectangle {
            anchors.fill: parent
            visible: !Theme.realGlass
            color: Theme.background
        }
        GlassBackground {
            anchors.fill: parent
            radius: mainWindow.isMaximized ? 0 : 16
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TitleBar {
                Layout.fillWidth: true
                window: mainWindow
            }
            ToolBar {
                Layout.fillWidth: true
                window: mainWindow
                categoryDialog: categoryDialog
            }
            StackLayout {
                id: pageStack
                objectName: "pageStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: mainWindow.currentPage

                HomePage {}
                SettingsPage { window: mainWindow }
                Item {}     // queue manager
                Item {}     // torrent
                Item {}     // clip
            }
            StatusBar {
                Layout.fillWidth: true
                window: mainWindow
            }
        }
    }

    readonly property bool overlayShown: pledge.visible || categoryDialog.visible || mainEvents.overlayVisible === true

    // Blurs the window behind an overlay. The blurred copy lies over the content rather than
    // replacing it, so a renderer without shader effects still shows the window.
    FastBlur {
        anchors.fill: windowContent
        source: windowContent
        radius: 48
        z: -1
        visible: mainWindow.overlayShown
    }

    MainEvents {
        id: mainEvents
        window: mainWindow
    }

    CategoryConfirmDialog {
        id: categoryDialog
        anchors.fill: parent
        z: 100
    }

    PledgeOverlay {
        id: pledge
        anchors.fill: parent
        z: 1000
    }

    // The countdown before a power action, above everything.
    PostActionOverlay {
        anchors.fill: parent
    }

    Loader {
        id: torrentTray
        objectName: "torrentTray"
        active: mainWindow.torrentActiveCount > 0 && App.trayAvailable
        sourceComponent: TorrentTrayIcon { window: mainWindow }
    }

    WindowMonitors {
        window: mainWindow
    }
}
