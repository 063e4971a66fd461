import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The first-run pledge: above everything, it takes every click and key until accepted.
Rectangle {
    id: overlay
    objectName: "pledgeOverlay"

    visible: !App.pledgeAccepted
    color: Qt.rgba(0.06, 0.09, 0.16, 0.8)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: function (wheel) { wheel.accepted = true }
    }

    Keys.onEscapePressed: function (event) { event.accepted = true }
    Keys.onBackPressed: function (event) { event.accepted = true }

    // Keys go nowhere else while the pledge is open: whatever takes the focus beneath it (a
    // page focusing its list when it appears) hands it back, once that change is over.
    Connections {
        target: overlay.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(overlay.keepFocus) }
    }
    onVisibleChanged: keepFocus()
    Component.onCompleted: Qt.callLater(overlay.keepFocus)

    function keepFocus() {
        if (!visible)
            return
        for (var item = overlay.Window.activeFocusItem; item; item = item.parent) {
            if (item === overlay)
                return
        }
        pledgeButton.forceActiveFocus()
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        height: pledgeColumn.implicitHeight + 48
        radius: 14
        color: Theme.isDark ? Theme.surface : "white"
        border.width: 1
        border.color: Theme.border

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
                color: Theme.textPrimary
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignRight
                LayoutMirroring.enabled: false
                text: "أتعهد باستخدام Tarrowind لتنزيل ما يحق لي تنزيله فقط، وباحترام حقوق أصحاب المحتوى وناشريه."
                font.pixelSize: 16
                color: Theme.textPrimary
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignLeft
                LayoutMirroring.enabled: false
                text: "I commit to using Tarrowind only to download what I have the right to download, and to respecting the rights of creators and publishers."
                font.pixelSize: 15
                color: Theme.textPrimary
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
                    color: Theme.accentText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 44
                    radius: 8
                    color: pledgeButton.down || pledgeButton.hovered ? Theme.accentHover : Theme.accent
                    border.width: pledgeButton.activeFocus ? 2 : 0
                    border.color: Theme.alpha(Theme.accentText, 0.6)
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
