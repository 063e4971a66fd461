import QtQuick
import QtQuick.Controls

// The context menu of the whole window: rounded, glass in glass mode, near-opaque otherwise.
// Callers add GlassMenuItem and GlassSeparator children.
Menu {
    id: menu

    modal: true
    dim: false
    width: 240
    padding: 6
    overlap: 0

    background: Rectangle {
        implicitWidth: 240
        radius: 14
        color: Theme.realGlass ? Theme.glassSurface
                               : (Theme.isDark ? Qt.rgba(0.10, 0.10, 0.10, 0.96) : Qt.rgba(1, 1, 1, 0.97))
        border.width: 1
        border.color: Theme.realGlass ? Theme.border
                                      : (Theme.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.10))
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; duration: 110 }
        NumberAnimation { property: "scale"; from: 0.95; to: 1.0; duration: 110 }
    }
}
