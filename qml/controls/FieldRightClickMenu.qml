import QtQuick

// Cut, copy, paste and select-all on the right button of a text field or area. Placed as a
// child of the field; the left button stays with the field for editing and selection.
MouseArea {
    id: area

    property Item field: parent

    anchors.fill: parent
    acceptedButtons: Qt.RightButton
    cursorShape: Qt.IBeamCursor

    onClicked: function (mouse) {
        area.field.forceActiveFocus()
        menu.popup(mouse.x, mouse.y)
    }

    GlassMenu {
        id: menu
        objectName: "fieldMenu"

        // The menu holds the focus while open; the field gets it back afterwards.
        onClosed: if (area.field) area.field.forceActiveFocus()

        GlassMenuItem {
            objectName: "cutItem"
            text: qsTr("Cut")
            enabled: area.field && area.field.selectedText.length > 0
            onTriggered: area.field.cut()
        }
        GlassMenuItem {
            objectName: "copyItem"
            text: qsTr("Copy")
            enabled: area.field && area.field.selectedText.length > 0
            onTriggered: area.field.copy()
        }
        GlassMenuItem {
            objectName: "pasteItem"
            text: qsTr("Paste")
            onTriggered: area.field.paste()
        }
        GlassMenuItem {
            objectName: "selectAllItem"
            text: qsTr("Select All")
            enabled: area.field && area.field.text.length > 0
            onTriggered: area.field.selectAll()
        }
    }
}
