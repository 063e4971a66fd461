import QtQuick
import QtQuick.Controls

// A thin line between groups of a GlassMenu.
MenuSeparator {
    topPadding: 5
    bottomPadding: 5
    leftPadding: 0
    rightPadding: 0

    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.border
        opacity: 0.7
    }
}
