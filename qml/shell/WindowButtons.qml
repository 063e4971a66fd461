import QtQuick

// Minimise, maximise or restore, and close: round coloured dots in glass mode, square buttons
// otherwise.
Row {
    id: buttons

    property var window
    readonly property bool glass: Theme.realGlass
    property bool groupHovered: minimize.hovered || maximize.hovered || close.hovered

    spacing: glass ? 8 : 0

    component WindowButton: Rectangle {
        id: button
        property string glyph: ""
        property color dotColor: "transparent"
        property bool closing: false
        property alias hovered: area.containsMouse
        signal activated()

        width: buttons.glass ? 16 : 34
        height: buttons.glass ? 16 : 34
        radius: buttons.glass ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        color: buttons.glass ? dotColor
                             : (hovered ? (closing ? "#E81123" : Theme.surfaceHover) : "transparent")
        Accessible.role: Accessible.Button
        Accessible.onPressAction: button.activated()

        Glyph {
            anchors.centerIn: parent
            width: buttons.glass ? 8 : 12
            height: width
            kind: button.glyph
            lineWidth: buttons.glass ? 1.4 : 1.2
            color: buttons.glass ? Qt.rgba(0, 0, 0, 0.6) : (button.closing && button.hovered ? "white" : Theme.textPrimary)
            visible: !buttons.glass || buttons.groupHovered
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.activated()
        }
    }

    WindowButton {
        id: minimize
        objectName: "minimizeButton"
        glyph: "minimize"
        dotColor: "#FEBC2E"
        Accessible.name: qsTr("Minimize")
        onActivated: buttons.window.showMinimized()
    }
    WindowButton {
        id: maximize
        objectName: "maximizeButton"
        glyph: buttons.window.isMaximized ? "restore" : "maximize"
        dotColor: "#28C840"
        Accessible.name: buttons.window.isMaximized ? qsTr("Restore") : qsTr("Maximize")
        onActivated: buttons.window.toggleMaximize()
    }
    WindowButton {
        id: close
        objectName: "closeButton"
        glyph: "close"
        dotColor: "#FF5F57"
        closing: true
        Accessible.name: qsTr("Close")
        onActivated: buttons.window.close()
    }
}
