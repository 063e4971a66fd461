import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "homelogic.js" as HomeLogic

// The home page: the direct downloads with filter pills, a name search, a sort menu, the column
// captions and one row per task. Queue downloads and torrents have pages of their own and stay
// hidden here.
Item {
    id: homePage

    // The list and the controller; tests put their own here.
    property var taskModel: TaskModel
    property var app: App

    readonly property real fontScale: {
        var w = homePage.Window.window
        return w && w.scaleFactor > 0 ? w.scaleFactor : 1.0
    }
    readonly property int rowHeight: Theme.realGlass ? 62 : 60
    property alias filter: header.filter
    property alias search: header.search
    readonly property alias listView: list

    // The main window opens progress windows and the link refresh dialog; without one (a test,
    // a page shown alone) these do nothing.
    function openProgress(taskId) {
        var w = homePage.Window.window
        if (w && typeof w.openProgressWindow === "function")
            w.openProgressWindow(taskId)
    }

    function askRefreshUrl(taskId, name, url) {
        var w = homePage.Window.window
        var refreshDialog = w ? w.refreshUrlDialog : undefined
        if (refreshDialog && typeof refreshDialog.openDialog === "function")
            refreshDialog.openDialog(taskId, name, url, "")
        else if (typeof homePage.app.requestUrlRefresh === "function")
            homePage.app.requestUrlRefresh(taskId, url, "")
    }

    onVisibleChanged: if (visible) list.forceActiveFocus()
    Component.onCompleted: if (visible) list.forceActiveFocus()

    HomeHeader {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 18
        anchors.leftMargin: 30
        anchors.rightMargin: 40
        fontScale: homePage.fontScale
        onSortChosen: function (key, descending) { homePage.taskModel.sortBy(key, descending) }
    }

    TaskHeader {
        id: columns
        anchors.top: header.bottom
        anchors.topMargin: 14
        anchors.left: parent.left
        anchors.right: parent.right
        fontScale: homePage.fontScale
    }

    ListView {
        id: list
        objectName: "taskList"
        anchors.top: columns.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottomMargin: 8
        clip: true
        focus: true
        model: homePage.taskModel
        reuseItems: false
        cacheBuffer: 16 * homePage.rowHeight
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        onAtYEndChanged: if (atYEnd && count > 0) homePage.taskModel.loadMoreCompleted()

        Keys.onPressed: function (event) {
            var names = {}
            names[Qt.Key_Up] = "up"
            names[Qt.Key_Down] = "down"
            names[Qt.Key_PageUp] = "pageUp"
            names[Qt.Key_PageDown] = "pageDown"
            names[Qt.Key_Home] = "home"
            names[Qt.Key_End] = "end"
            var y = HomeLogic.scrollTarget(names[event.key], contentY, height, contentHeight, originY)
            if (y === null)
                return
            contentY = y
            event.accepted = true
        }

        delegate: Item {
            id: slot

            required property int index
            required property var taskId
            required property string name
            required property string size
            required property real progress
            required property string speed
            required property string status
            required property string timeLeft
            required property string url
            required property int speedLimit
            required property bool isTorrent
            required property var queueId

            readonly property bool shown: HomeLogic.rowShown(isTorrent, queueId, name, status,
                                                             homePage.filter, homePage.search)
            objectName: "slot" + taskId
            width: ListView.view.width
            height: shown ? homePage.rowHeight + 6 : 0
            visible: shown

            Loader {
                active: slot.shown
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.bottomMargin: 3
                anchors.leftMargin: 20
                anchors.rightMargin: 30
                sourceComponent: TaskRow {
                    objectName: "row" + slot.taskId
                    rowTaskId: slot.taskId
                    rowName: slot.name
                    rowUrl: slot.url
                    rowSize: slot.size
                    rowProgress: slot.progress
                    rowSpeed: slot.speed
                    rowStatus: slot.status
                    rowTimeLeft: slot.timeLeft
                    rowSpeedLimit: slot.speedLimit
                    rowIsTorrent: slot.isTorrent
                    isAlternate: slot.index % 2 === 1
                    taskModel: homePage.taskModel
                    app: homePage.app
                    fontScale: homePage.fontScale
                    onProgressWindowRequested: function (id) { homePage.openProgress(id) }
                    onRefreshUrlRequested: function (id, taskName, taskUrl) { homePage.askRefreshUrl(id, taskName, taskUrl) }
                    onDeleteRequested: function (id, taskName) { deleteDialog.ask(id, taskName) }
                }
            }
        }
    }

    HomeEmptyState {
        objectName: "emptyState"
        anchors.fill: list
        visible: list.count === 0
        fontScale: homePage.fontScale
    }

    DeleteTaskDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        parent: homePage
        onConfirmed: function (id, deleteFiles) { homePage.app.deleteTask(id, deleteFiles) }
    }
}
