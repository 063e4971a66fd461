import QtQuick
import QtQuick.Layouts

// The look: dark or light, classic or glass with its style, and the card outlines with their
// accent colour. Everything is written to the theme, which stores it.
SettingsCard {
    id: section

    title: qsTr("Appearance")

    readonly property var outlineColours: [
        { name: qsTr("Default Blue"), colour: "#007bff" }, { name: qsTr("Glacial Blue"), colour: "#38bdf8" },
        { name: qsTr("Lavender"), colour: "#a78bfa" }, { name: qsTr("Teal"), colour: "#14b8a6" },
        { name: qsTr("Green"), colour: "#22c55e" }, { name: qsTr("Gold"), colour: "#eab308" },
        { name: qsTr("Orange"), colour: "#f97316" }, { name: qsTr("Ruby"), colour: "#e11d48" },
        { name: qsTr("Onyx"), colour: "#6b7280" }, { name: qsTr("Sunstone"), colour: "#fb923c" }
    ]

    Text {
        text: qsTr("Theme Preset")
        font.pixelSize: Math.round(13 * section.scale_)
        font.bold: true
        color: Theme.textPrimary
    }
    ChoicePills {
        objectName: "themeDark"
        scale_: section.scale_
        choices: [ { value: true, label: qsTr("Dark") }, { value: false, label: qsTr("Light") } ]
        current: Theme.isDark
        onChosen: function (value) { Theme.isDark = value }
    }
    ChoicePills {
        objectName: "themeGlass"
        scale_: section.scale_
        choices: [ { value: false, label: qsTr("Classic Theme") }, { value: true, label: qsTr("Glass Theme") } ]
        current: Theme.realGlass
        onChosen: function (value) { Theme.realGlass = value }
    }
    Text {
        Layout.fillWidth: true
        text: Theme.realGlass ? qsTr("Frosted translucent glass layouts overlaying dynamic harmonious gradients.")
                              : qsTr("Solid flat backgrounds with high contrast and clean, traditional layouts.")
        font.pixelSize: Math.round(11 * section.scale_)
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
    }
    ChoicePills {
        objectName: "glassStyle"
        visible: Theme.realGlass
        scale_: section.scale_
        caption: qsTr("Theme style")
        choices: [ { value: "dark_clear", label: qsTr("Translucent Dark") },
                   { value: "deep_blue", label: qsTr("Blue Glass") },
                   { value: "deep_purple", label: qsTr("Purple Glass") },
                   { value: "glass", label: qsTr("Royal Glass") },
                   { value: "gstyle", label: qsTr("Colored Glass") } ]
        current: Theme.realGlassStyle
        onChosen: function (value) { Theme.realGlassStyle = value }
    }

    SwitchRow {
        objectName: "outlineEnabled"
        scale_: section.scale_
        label: qsTr("Enable Card Outlines")
        description: qsTr("Accent color used across the whole app — buttons, highlights, queue, torrents, dialogs and item outlines. (Clear All / Stop All / Clear Error stay red; Clear Completed stays green.)")
        checked: Theme.outlineEnabled
        onToggled: function (value) { Theme.outlineEnabled = value }
    }
    Text {
        visible: Theme.outlineEnabled
        text: qsTr("Classic Outline Colors")
        font.pixelSize: Math.round(12 * section.scale_)
        color: Theme.textSecondary
    }
    Flow {
        objectName: "outlineColours"
        Layout.fillWidth: true
        visible: Theme.outlineEnabled
        spacing: 8
        Repeater {
            model: section.outlineColours
            delegate: Rectangle {
                id: swatch
                required property var modelData
                required property int index
                readonly property bool selected: Theme.outlineColorHex === modelData.colour
                objectName: "outlineColour_" + index
                width: swatchRow.implicitWidth + 20
                height: 30
                radius: 15
                color: selected ? Theme.alpha(modelData.colour, 0.18) : Theme.controlBg
                border.width: selected ? 2 : 1
                border.color: selected ? modelData.colour : Theme.controlBorder
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.name

                function click() { Theme.setOutlineColor(modelData.colour) }

                Row {
                    id: swatchRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: swatch.modelData.colour
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: swatch.modelData.name
                        font.pixelSize: Math.round(11 * section.scale_)
                        color: Theme.textPrimary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: swatch.click()
                }
            }
        }
    }
}
