import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The first window of the program: the first-run pledge, the window coming back on request
// (tray, a second start) and a status line. Closing hides it into the tray when there is one,
// and quits otherwise.
ApplicationWindow {
    id: mainWindow

    width: 1000
    height: 640
    minimumWidth: 640
    minimumHeight: 420
    visible: !App.startHidden
    title: qsTr("Tarrowind")
    color: "#F4F6FA"

    LayoutMirroring.enabled: App.language === "ar"
    LayoutMirroring.childrenInherit: true

    // Downloads the previous run left running resume at once, without a prompt.
    Component.onCompleted: {
        if (App.hasPreviousUnfinishedDownloads())
            App.restorePreviousDownloads()
    }

    onClosing: function (close) {
        if (App.closeToTray && App.trayAvailable) {
            close.accepted = false
            mainWindow.hide()
        } else {
            Qt.quit()
        }
    }

    function bringToFront() {
        if (!mainWindow.visible || mainWindow.visibility === Window.Minimized)
            mainWindow.showNormal()
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    Connections {
        target: App
        function onShowRequested() {
            mainWindow.bringToFront()
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 14

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/resources/appicon.png"
            sourceSize.width: 96
            sourceSize.height: 96
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Tarrowind"
            font.pixelSize: 30
            font.bold: true
            color: "#1F2937"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "V " + App.appVersion
            font.pixelSize: 14
            color: "#6B7280"
        }
    }

    Rectangle {
        objectName: "statusLine"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 30
        color: "#E5E9F0"

        Label {
            id: statusText
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 12
            font.pixelSize: 12
            color: "#374151"
            text: {
                var parts = ["V " + App.appVersion]
                if (App.ipcBindFailed)
                    parts.push(qsTr("Browser connection unavailable: port 17832 is in use"))
                if (!App.trayAvailable)
                    parts.push(qsTr("No system tray: closing this window quits Tarrowind"))
                if (parts.length === 1)
                    parts.push(qsTr("System Ready"))
                return parts.join("   ·   ")
            }
        }
    }

    // First-run pledge: above everything, takes every click and key until accepted.
    Rectangle {
        id: pledgeOverlay
        objectName: "pledgeOverlay"
        anchors.fill: parent
        z: 1000
        visible: !App.pledgeAccepted
        color: "#CC0F172A"

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = true }
        }

        Keys.onEscapePressed: function (event) { event.accepted = true }
        Keys.onBackPressed: function (event) { event.accepted = true }

        onVisibleChanged: if (visible) pledgeButton.forceActiveFocus()
        Component.onCompleted: if (visible) pledgeButton.forceActiveFocus()

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            height: pledgeColumn.implicitHeight + 48
            radius: 14
            color: "#FFFFFF"

            ColumnLayout {
                id: pledgeColumn
                anchors.fill: parent
                anchors.margins: 24
                spacing: 16

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Commitment — تعهد"
                    font.pixelSize: 22
                    font.bold: true
                    color: "#111827"
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignRight
                    LayoutMirroring.enabled: false
                    text: "أتعهد باستخدام Tarrowind لتنزيل ما يحق لي تنزيله فقط، وباحترام حقوق أصحاب المحتوى وناشريه."
                    font.pixelSize: 16
                    color: "#1F2937"
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignLeft
                    LayoutMirroring.enabled: false
                    text: "I commit to using Tarrowind only to download what I have the right to download, and to respecting the rights of creators and publishers."
                    font.pixelSize: 15
                    color: "#1F2937"
                }
                Button {
                    id: pledgeButton
                    objectName: "pledgeButton"
                    Layout.fillWidth: true
                    focus: true
                    text: "أتعهد بذلك — I make this commitment"
                    font.pixelSize: 15
                    contentItem: Text {
                        text: pledgeButton.text
                        font: pledgeButton.font
                        color: "#FFFFFF"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 44
                        radius: 8
                        color: pledgeButton.down ? "#1D4ED8" : (pledgeButton.hovered ? "#2563EB" : "#3B82F6")
                        border.width: pledgeButton.activeFocus ? 2 : 0
                        border.color: "#93C5FD"
                    }
                    onClicked: App.pledgeAccepted = true
                    Keys.onReturnPressed: App.pledgeAccepted = true
                    Keys.onEnterPressed: App.pledgeAccepted = true
                    Keys.onEscapePressed: function (event) { event.accepted = true }
                    Keys.onBackPressed: function (event) { event.accepted = true }
                }
            }
        }
    }
}
