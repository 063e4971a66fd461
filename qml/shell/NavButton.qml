import QtQuick

// A page button of the toolbar: filled and accent while its page is shown, with an optional
// NEW badge while the controller lists its feature key as new.
Rectangle {
    id: nav

    property string label: ""
    property string glyph: ""      // a line drawing of Glyph
    property string emoji: ""      // or a text symbol
    property bool selected: false
    property string badgeKey: ""
    readonly property bool hovered: area.containsMouse
    readonly property bool showBadge: badgeKey !== "" && App.newFeatures.indexOf(badgeKey) >= 0

    signal clicked()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 36
    radius: 9
    color: selected ? (Theme.isDark ? "#101B2B" : "#EBF5FF") : (hovered ? Theme.surfaceHover : Theme.surface)
    border.width: Theme.outlineEnabled && (selected || hovered) ? 2 : 1
    border.color: Theme.outlineEnabled ? ((selected || hovered) ? Theme.outlineColor : Theme.border)
                                       : (selected ? Theme.accent : Theme.border)

    readonly property color tone: selected ? Theme.accent : Theme.textSecondary

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: nav.clicked()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            visible: nav.glyph !== ""
            width: visible ? 14 : 0
            kind: nav.glyph
            color: nav.tone
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: nav.emoji !== ""
            text: nav.emoji
            font.pixelSize: 13
            color: nav.tone
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: nav.label
            font.pixelSize: 13
            font.bold: true
            color: nav.tone
        }
    }

    Rectangle {
        objectName: "newBadge"
        visible: nav.showBadge
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: -7
        anchors.rightMargin: -6
        width: badgeText.implicitWidth + 10
        height: 16
        radius: 8
        color: "#22C55E"

        Text {
            id: badgeText
            anchors.centerIn: parent
            text: qsTr("NEW")
            font.pixelSize: 9
            font.bold: true
            color: "white"
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: nav.clicked()
    }
}
