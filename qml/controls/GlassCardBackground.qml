import QtQuick

// The glass look of a card: a bright rim fading downwards, a faint fill and a sheen across the
// top. Put it first in the card so the content lies above it; shown only in glass mode.
Item {
    id: glass

    anchors.fill: parent
    visible: Theme.realGlass

    readonly property real strength: Theme.realGlassStyle === "dark_clear" ? 0.9 : 1.0
    readonly property real rimAlpha: (Theme.isDark ? 0.15 : 0.30) * strength
    readonly property real fillAlpha: (Theme.isDark ? 0.03 : 0.12) * strength
    readonly property real sheenAlpha: (Theme.isDark ? 0.07 : 0.22) * strength

    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, glass.rimAlpha) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 11
        color: Qt.rgba(1, 1, 1, glass.fillAlpha)

        Rectangle {
            anchors.fill: parent
            radius: 11
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, glass.sheenAlpha) }
                GradientStop { position: 0.40; color: "transparent" }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }
}
