import QtQuick
import QtQuick.Controls

// One entry of a GlassMenu; `danger` makes it red and bold.
MenuItem {
    id: item

    property bool danger: false
    readonly property real uiScale: (typeof mainWindow !== "undefined" && mainWindow) ? mainWindow.scaleFactor : 1.0

    // A menu is a popup over the window: it mirrors on its own, as every free-standing piece does.
    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    implicitWidth: 232
    implicitHeight: 36
    leftPadding: 12
    rightPadding: 12

    contentItem: Text {
        text: item.text
        font.pixelSize: Math.round(12 * item.uiScale)
        font.bold: item.danger
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        color: !item.enabled ? Theme.textMuted : (item.danger ? Theme.danger : Theme.textPrimary)
        opacity: item.enabled ? 1.0 : 0.5
    }

    background: Item {
        // A menu is a popup over the window: it mirrors on its own, as every free-standing piece does.
    LayoutMirroring.enabled: App.language !== "en"
    LayoutMirroring.childrenInherit: true

    implicitWidth: 232
        implicitHeight: 36

        Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: 8
            visible: item.hovered && item.enabled
            color: item.danger ? Theme.alpha(Theme.danger, 0.15) : Theme.surfaceHover
        }
    }
}
