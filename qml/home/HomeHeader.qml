import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The top of the home page: its title and line, the filter pills, the name search and the sort
// menu. It holds the chosen filter and search text; the page filters the rows with them.
Item {
    id: header

    property string filter: "All"
    property alias search: searchField.text
    property int sortIndex: 0
    property real fontScale: 1.0

    signal sortChosen(string key, bool descending)

    implicitHeight: column.implicitHeight

    function px(n) { return Math.round(n * fontScale) }

    // The shown label of a sort choice.
    function sortLabel(index) {
        switch (index) {
        case 1: return qsTr("Name (A–Z)")
        case 2: return qsTr("Size (Largest)")
        case 3: return qsTr("Date Added")
        case 4: return qsTr("Status")
        default: return qsTr("Default Order")
        }
    }

    function chooseSort(index, key, descending) {
        sortIndex = index
        sortChosen(key, descending)
    }

    component Pill: AbstractButton {
        id: pill
        required property string key
        checked: header.filter === key
        hoverEnabled: true
        implicitHeight: 32
        implicitWidth: pillText.implicitWidth + 28
        onClicked: header.filter = key
        contentItem: Text {
            id: pillText
            text: pill.text
            color: pill.checked ? Theme.accentText : (pill.hovered ? Theme.accent : Theme.textSecondary)
            font.pixelSize: header.px(12)
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 16
            color: pill.checked ? Theme.accent : Theme.surface
            border.width: 1
            border.color: pill.checked ? Theme.accent : Theme.border
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10

        Text {
            text: qsTr("HOME")
            color: Theme.textPrimary
            font.pixelSize: header.px(20)
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Manage and monitor all direct downloads started immediately by the user.")
            color: Theme.textSecondary
            font.pixelSize: header.px(12)
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Pill { objectName: "filterAll"; key: "All"; text: qsTr("All") }
            Pill { objectName: "filterActive"; key: "Active"; text: qsTr("Active") }
            Pill { objectName: "filterCompleted"; key: "Completed"; text: qsTr("Completed") }
            Item { Layout.fillWidth: true }
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.preferredWidth: 300
                implicitHeight: 34
                placeholderText: qsTr("Search download items by name...")
                placeholderTextColor: Theme.textMuted
                color: Theme.textPrimary
                font.pixelSize: header.px(12)
                selectByMouse: true
                background: Rectangle {
                    radius: 8
                    color: Theme.controlBg
                    border.width: 1
                    border.color: searchField.activeFocus ? Theme.accent : Theme.controlBorder
                }
            }
            AbstractButton {
                id: sortButton
                objectName: "sortButton"
                implicitHeight: 34
                implicitWidth: sortText.implicitWidth + 24
                hoverEnabled: true
                text: qsTr("Sort by:") + " " + header.sortLabel(header.sortIndex)
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height + 4)
                contentItem: Text {
                    id: sortText
                    text: sortButton.text + "  ▾"
                    color: sortButton.hovered ? Theme.accent : Theme.textSecondary
                    font.pixelSize: header.px(12)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: Theme.surface
                    border.width: 1
                    border.color: sortButton.hovered ? Theme.accent : Theme.border
                }
                Menu {
                    id: sortMenu
                    objectName: "sortMenu"
                    palette.window: Theme.surface
                    palette.windowText: Theme.textPrimary
                    palette.midlight: Theme.alpha(Theme.accent, 0.15)
                    palette.highlightedText: Theme.textPrimary
                    palette.dark: Theme.border
                    MenuItem { text: header.sortLabel(0); onTriggered: header.chooseSort(0, "default", false) }
                    MenuItem { text: header.sortLabel(1); onTriggered: header.chooseSort(1, "name", false) }
                    MenuItem { text: header.sortLabel(2); onTriggered: header.chooseSort(2, "size", true) }
                    MenuItem { text: header.sortLabel(3); onTriggered: header.chooseSort(3, "date", true) }
                    MenuItem { text: header.sortLabel(4); onTriggered: header.chooseSort(4, "status", false) }
                }
            }
        }
    }
}
