import QtQuick

// The window's own title bar: drag to move, double-click to maximise, the category pills, the
// restart offer of a downloaded update, the theme switch and the window buttons.
Rectangle {
    id: bar

    property var window

    implicitHeight: 50
    color: Theme.realGlass ? "transparent" : Theme.background

    // The move starts once the pointer leaves the press point by a few pixels: a system move
    // started on the press itself takes the pointer, and the double click never arrives.
    MouseArea {
        id: dragArea
        property point pressPoint
        property bool moving: false

        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: function (mouse) {
            pressPoint = Qt.point(mouse.x, mouse.y)
            moving = false
        }
        onPositionChanged: function (mouse) {
            if (!pressed || moving || Math.abs(mouse.x - pressPoint.x) + Math.abs(mouse.y - pressPoint.y) < 4)
                return
            moving = true
            if (bar.window.isMaximized)
                bar.window.toggleMaximize()
            bar.window.startSystemMove()
        }
        onDoubleClicked: bar.window.toggleMaximize()
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/resources/appicon.png"
            sourceSize.width: 28
            sourceSize.height: 28
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Tarrowind"
            font.pixelSize: 16
            font.bold: true
            color: Theme.textPrimary
        }
        Item { width: 6; height: 1 }
        CategoryPill {
            objectName: "homePill"
            anchors.verticalCenter: parent.verticalCenter
            letter: "H"
            activeCount: bar.window.homeActiveCount
            activeProgress: bar.window.homeActiveProgress
            pausedCount: bar.window.homePausedCount
            pausedProgress: bar.window.homePausedProgress
        }
        CategoryPill {
            objectName: "queuePill"
            anchors.verticalCenter: parent.verticalCenter
            letter: "Q"
            activeCount: bar.window.queueActiveCount
            activeProgress: bar.window.queueActiveProgress
            pausedCount: bar.window.queuePausedCount
            pausedProgress: bar.window.queuePausedProgress
        }
        CategoryPill {
            objectName: "torrentPill"
            anchors.verticalCenter: parent.verticalCenter
            visible: App.torrentSupportEnabled
            letter: "T"
            activeCount: bar.window.torrentActiveCount
            activeProgress: bar.window.torrentActiveProgress
            pausedCount: bar.window.torrentPausedCount
            pausedProgress: bar.window.torrentPausedProgress
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: Theme.realGlass ? 16 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            id: restartButton
            objectName: "restartButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: App.isUpdateRestartPending
            width: restartText.implicitWidth + 20
            height: 28
            radius: 8
            color: "transparent"

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 2
                border.color: "#e74c3c"
                SequentialAnimation on opacity {
                    running: restartButton.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.2; to: 1.0; duration: 800 }
                    NumberAnimation { from: 1.0; to: 0.2; duration: 800 }
                }
            }
            Text {
                id: restartText
                anchors.centerIn: parent
                text: "🔄 " + qsTr("Restart Now")
                color: "#e74c3c"
                font.pixelSize: 12
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: App.installAndRestart()
            }
        }

        Rectangle {
            objectName: "themePill"
            anchors.verticalCenter: parent.verticalCenter
            width: themeText.implicitWidth + 22
            height: 28
            radius: 14
            color: themeArea.containsMouse ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: Theme.border

            Text {
                id: themeText
                anchors.centerIn: parent
                text: Theme.isDark ? "☾ Dark" : "☀ Light"
                color: Theme.textPrimary
                font.pixelSize: 12
                font.bold: true
            }
            MouseArea {
                id: themeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: Theme.toggle()
            }
        }

        WindowButtons {
            anchors.verticalCenter: parent.verticalCenter
            window: bar.window
        }
    }

    // Activity line: shown while anything downloads, a highlight sweeping along it.
    Rectangle {
        objectName: "activityLine"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 2
        color: Theme.accent
        visible: bar.window.activeCount > 0
        clip: true

        Rectangle {
            id: sweep
            width: parent.width * 0.2
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.5; color: "white" }
                GradientStop { position: 1.0; color: "transparent" }
            }
            NumberAnimation on x {
                running: sweep.parent.visible
                loops: Animation.Infinite
                from: -sweep.width
                to: sweep.parent.width
                duration: 1800
            }
        }
    }
}
