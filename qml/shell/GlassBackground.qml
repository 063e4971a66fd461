import QtQuick

// The glass window's fill: the theme's background framed by a thin line, with three soft glow
// spots drifting beneath the content.
Rectangle {
    id: glass

    readonly property real side: Math.min(width, height)

    visible: Theme.realGlass
    color: Theme.background
    radius: 16
    border.width: 1
    border.color: Theme.border
    clip: true

    // The glow colours follow every theme change; reading the background ties them to it.
    function glowOf(spot, themeDependency) {
        return Theme.glowColor(spot)
    }

    GlowSpot {
        width: glass.side * 1.3
        height: width
        homeX: -width * 0.35
        homeY: -height * 0.35
        legMs: 36000
        glow: glass.glowOf(1, Theme.background)
        running: glass.visible
    }
    GlowSpot {
        width: glass.side * 1.2
        height: width
        homeX: glass.width - width * 0.65
        homeY: glass.height - height * 0.65
        legMs: 33000
        drift: -70
        glow: glass.glowOf(2, Theme.background)
        running: glass.visible
    }
    GlowSpot {
        width: glass.side * 1.0
        height: width
        homeX: (glass.width - width) / 2
        homeY: -height * 0.45
        legMs: 39000
        drift: 50
        glow: glass.glowOf(3, Theme.background)
        running: glass.visible
    }
}
