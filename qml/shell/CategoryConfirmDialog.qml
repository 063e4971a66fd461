import QtQuick
import "../controls"

// The two steps before a bulk action: pick the categories (and, for Clear All, a time window),
// then confirm a summary. It only calls back; the caller acts.
Item {
    id: dialog
    objectName: "categoryDialog"

    property string mode: "stop"
    property int currentStep: 1
    property bool homeSelected: false
    property bool queueSelected: false
    property bool torrentSelected: false
    property var onConfirmCallback: null
    property string datePreset: "all"
    property alias fromText: fromField.text
    property alias toText: toField.text
    readonly property bool showDateRange: mode === "clearAll"

    property bool shown: false
    opacity: shown ? 1.0 : 0.0
    visible: opacity > 0.01
    Behavior on opacity { NumberAnimation { duration: 200 } }

    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    onVisibleChanged: {
        if (visible) {
            currentStep = 1
            homeSelected = queueSelected = torrentSelected = false
            datePreset = "all"
            fromField.text = ""
            toField.text = ""
        }
    }

    function showDialog(dialogMode, callback) {
        mode = dialogMode
        onConfirmCallback = callback
        shown = true
    }

    function dismiss() {
        shown = false
        onConfirmCallback = null
    }

    // A "YYYY-MM-DD" text as a local date, or null when blank, malformed or not a real day.
    function parseDay(text) {
        var m = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$/.exec(text)
        if (!m)
            return null
        var year = parseInt(m[1], 10), month = parseInt(m[2], 10), day = parseInt(m[3], 10)
        var date = new Date(year, month - 1, day)
        if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day)
            return null
        return date
    }

    // [from, to] in milliseconds since the epoch, 0 for no bound.
    function rangeBounds(nowMs) {
        if (!showDateRange || datePreset === "all")
            return [0, 0]
        var days = { "24h": 1, "7d": 7, "30d": 30 }[datePreset]
        if (days)
            return [nowMs - 86400000 * days, 0]
        var from = parseDay(fromText), to = parseDay(toText)
        if (to)
            to.setHours(23, 59, 59, 999)
        return [from ? from.getTime() : 0, to ? to.getTime() : 0]
    }

    function titleText() {
        switch (mode) {
        case "stop": return qsTr("Stop Downloads")
        case "clearAll": return qsTr("Clear Downloads")
        case "clearCompleted": return qsTr("Clear Completed Downloads")
        case "clearError": return qsTr("Clear Error Downloads")
        }
        return qsTr("Confirmation Required")
    }

    function verbText() {
        switch (mode) {
        case "stop": return qsTr("stop")
        case "clearAll": return qsTr("remove")
        case "clearCompleted": return qsTr("clear completed items of")
        }
        return qsTr("clear error items of")
    }

    function selectionText() {
        var parts = []
        if (homeSelected) parts.push(App.trans("HOME"))
        if (queueSelected) parts.push(App.trans("QUEUE"))
        if (torrentSelected) parts.push(App.trans("TORRENT"))
        return parts.length ? parts.join(" + ") : qsTr("all downloads everywhere (HOME, QUEUE, and TORRENT)")
    }

    function rangeText() {
        switch (datePreset) {
        case "24h": return qsTr("Last 24 hours")
        case "7d": return qsTr("Last 7 days")
        case "30d": return qsTr("Last 30 days")
        case "custom":
            var from = parseDay(fromText) ? fromText.trim() : ""
            var to = parseDay(toText) ? toText.trim() : ""
            if (from === "" && to === "")
                return qsTr("All time")
            return qsTr("From %1 to %2").arg(from !== "" ? from : qsTr("the beginning")).arg(to !== "" ? to : qsTr("now"))
        }
        return qsTr("All time")
    }

    function confirm() {
        var callback = onConfirmCallback
        var range = rangeBounds(Date.now())
        var home = homeSelected, queue = queueSelected, torrent = torrentSelected
        dismiss()
        if (typeof callback === "function")
            callback(home, queue, torrent, range[0], range[1])
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.shown
        onActivated: dialog.dismiss()
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: function (wheel) { wheel.accepted = true }
    }

    component CategoryCard: Rectangle {
        id: card
        property string title: ""
        property string subtitle: ""
        property bool selected: false
        signal toggled()
        width: 150
        height: 70
        radius: 10
        color: selected ? Theme.alpha(Theme.accent, 0.12) : Theme.surface
        border.width: selected ? 2 : 1
        border.color: selected ? Theme.accent : Theme.border
        Accessible.role: Accessible.CheckBox
        Accessible.name: title
        Accessible.checked: selected

        Column {
            anchors.centerIn: parent
            spacing: 4
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.title
                font.pixelSize: 14
                font.bold: true
                color: card.selected ? Theme.accent : Theme.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.subtitle
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.toggled()
        }
    }

    component PresetChip: Rectangle {
        id: chip
        property string label: ""
        property string key: ""
        readonly property bool selected: dialog.datePreset === key
        width: chipText.implicitWidth + 20
        height: 28
        radius: 14
        color: selected ? Theme.accent : Theme.surface
        border.width: 1
        border.color: selected ? Theme.accent : Theme.border
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            font.pixelSize: 12
            color: chip.selected ? Theme.accentText : Theme.textPrimary
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: dialog.datePreset = chip.key
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 540
        height: content.implicitHeight + 48
        radius: 16
        color: Theme.realGlass ? Theme.glassSurface : Theme.surface
        border.width: 1
        border.color: Theme.border

        GlassCardBackground {}

        Text {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 14
            text: "✕"
            font.pixelSize: 16
            color: Theme.textSecondary
            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.dismiss()
            }
        }

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 14

            Text {
                text: dialog.titleText()
                font.pixelSize: 18
                font.bold: true
                color: Theme.textPrimary
            }

            // Step 1: the choice
            Column {
                width: parent.width
                spacing: 12
                visible: dialog.currentStep === 1

                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: qsTr("Select which download categories you want to target:")
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
                Row {
                    spacing: 12
                    CategoryCard {
                        objectName: "homeCard"
                        title: App.trans("HOME")
                        subtitle: qsTr("Direct Downloads")
                        selected: dialog.homeSelected
                        onToggled: dialog.homeSelected = !dialog.homeSelected
                    }
                    CategoryCard {
                        objectName: "queueCard"
                        title: App.trans("QUEUE")
                        subtitle: qsTr("Scheduled Tasks")
                        selected: dialog.queueSelected
                        onToggled: dialog.queueSelected = !dialog.queueSelected
                    }
                    CategoryCard {
                        objectName: "torrentCard"
                        title: App.trans("TORRENT")
                        subtitle: qsTr("P2P Transfers")
                        selected: dialog.torrentSelected
                        onToggled: dialog.torrentSelected = !dialog.torrentSelected
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: qsTr("💡 Leaving all options unselected will default to target all categories.")
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
                Column {
                    width: parent.width
                    spacing: 8
                    visible: dialog.showDateRange

                    Text {
                        text: qsTr("Time range (optional):")
                        font.pixelSize: 13
                        font.bold: true
                        color: Theme.textPrimary
                    }
                    Flow {
                        width: parent.width
                        spacing: 6
                        PresetChip { label: qsTr("All time"); key: "all" }
                        PresetChip { label: qsTr("Last 24h"); key: "24h" }
                        PresetChip { label: qsTr("Last 7 days"); key: "7d" }
                        PresetChip { label: qsTr("Last 30 days"); key: "30d" }
                        PresetChip { label: qsTr("Custom"); key: "custom" }
                    }
                    Row {
                        spacing: 10
                        visible: dialog.datePreset === "custom"
                        Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("From"); color: Theme.textSecondary; font.pixelSize: 12 }
                        DateField { id: fromField }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("To"); color: Theme.textSecondary; font.pixelSize: 12 }
                        DateField { id: toField }
                    }
                    Text {
                        width: parent.width
                        visible: dialog.datePreset === "custom"
                        wrapMode: Text.WordWrap
                        text: qsTr("Leave a field empty for no limit on that side. Filters by the date each download was added.")
                        font.pixelSize: 11
                        color: Theme.textMuted
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    ActionButton { objectName: "categoryCancel"; label: qsTr("Cancel"); onClicked: dialog.dismiss() }
                    ActionButton { objectName: "categoryNext"; label: qsTr("Next"); primary: true; onClicked: dialog.currentStep = 2 }
                }
            }

            // Step 2: the summary
            Column {
                width: parent.width
                spacing: 12
                visible: dialog.currentStep === 2

                Text {
                    text: qsTr("Are you sure?")
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: qsTr("This action will %1 the selected downloads:").arg(dialog.verbText())
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "selectionSummary"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: dialog.selectionText()
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.accent
                }
                Text {
                    objectName: "rangeSummary"
                    visible: dialog.showDateRange
                    text: dialog.rangeText()
                    font.pixelSize: 13
                    color: Theme.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: qsTr("Please confirm if you want to proceed. This operation cannot be undone.")
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    ActionButton { objectName: "categoryBack"; label: qsTr("Back"); onClicked: dialog.currentStep = 1 }
                    ActionButton { objectName: "categoryConfirm"; label: qsTr("Confirm"); danger: true; onClicked: dialog.confirm() }
                }
            }
        }
    }
}
