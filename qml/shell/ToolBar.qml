import QtQuick
import "../controls"

// Add, the page buttons and the bulk actions. Pages that are not part of this build keep their
// buttons hidden.
Rectangle {
    id: bar

    property var window
    property var categoryDialog

    implicitHeight: 56
    color: Theme.realGlass ? "transparent" : Theme.background

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Rectangle {
            id: addButton
            objectName: "addButton"
            width: addRow.implicitWidth + 28
            height: 36
            radius: 9
            color: addArea.containsMouse ? Theme.accentHover : Theme.accent
            scale: addArea.pressed ? 0.96 : 1.0
            Behavior on scale { NumberAnimation { duration: 80 } }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Add URL")

            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 6
                Glyph {
                    anchors.verticalCenter: parent.verticalCenter
                    kind: "plus"
                    lineWidth: 2
                    color: Theme.accentText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Add URL")
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.accentText
                }
            }
            MouseArea {
                id: addArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.window.openAddDialog()
            }
        }

        NavButton {
            objectName: "navHome"
            label: qsTr("HOME")
            glyph: "home"
            selected: bar.window.currentPage === 0
            onClicked: bar.window.currentPage = 0
        }
        NavButton {
            objectName: "navQueue"
            visible: bar.window.pageAvailable(2)
            label: qsTr("Queue Manager")
            badgeKey: "stop-schedule"
            selected: bar.window.currentPage === 2
            onClicked: bar.window.showPage(2, "stop-schedule")
        }
        NavButton {
            objectName: "navTorrent"
            visible: bar.window.pageAvailable(3) && App.torrentSupportEnabled
            emoji: "🌀"
            label: qsTr("Torrent")
            badgeKey: "torrent-queue"
            selected: bar.window.currentPage === 3
            onClicked: bar.window.showPage(3, "torrent-queue")
        }
        NavButton {
            objectName: "navClip"
            visible: bar.window.pageAvailable(4)
            emoji: "✂"
            label: qsTr("Clip")
            badgeKey: "clip"
            selected: bar.window.currentPage === 4
            onClicked: bar.window.showPage(4, "clip")
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        NavActionButton {
            id: stopAll
            objectName: "stopAllButton"
            label: qsTr("Stop All")
            onClicked: bar.categoryDialog.showDialog("stop", function (home, queue, torrent) {
                App.stopCategories(home, queue, torrent)
            })
            Glyph { kind: "stop"; color: stopAll.hovered ? Theme.accent : Theme.textSecondary }
        }
        NavActionButton {
            id: clearAll
            objectName: "clearAllButton"
            label: qsTr("Clear All")
            onClicked: bar.categoryDialog.showDialog("clearAll", function (home, queue, torrent, fromMs, toMs) {
                TaskModel.clearCategories(home, queue, torrent, false, fromMs, toMs)
            })
            Glyph { kind: "clear"; color: clearAll.hovered ? Theme.accent : Theme.textSecondary }
        }
        NavActionButton {
            id: clearCompleted
            objectName: "clearCompletedButton"
            label: qsTr("Clear Completed")
            onClicked: bar.categoryDialog.showDialog("clearCompleted", function (home, queue, torrent) {
                TaskModel.clearCategories(home, queue, torrent, true)
            })
            Glyph { kind: "check"; color: clearCompleted.hovered ? Theme.accent : Theme.textSecondary }
        }
        NavActionButton {
            id: clearError
            objectName: "clearErrorButton"
            label: qsTr("Clear Error")
            onClicked: bar.categoryDialog.showDialog("clearError", function (home, queue, torrent) {
                TaskModel.clearErrorCategories(home, queue, torrent)
            })
            Glyph { kind: "error"; color: clearError.hovered ? Theme.accent : Theme.textSecondary }
        }
        NavButton {
            objectName: "navSettings"
            visible: bar.window.pageAvailable(1)
            label: qsTr("Settings")
            glyph: "settings"
            selected: bar.window.currentPage === 1
            onClicked: bar.window.currentPage = 1
        }
    }
}
