import QtQuick
import Qt5Compat.GraphicalEffects

// One soft light of the glass background, drifting slowly around its home position.
RadialGradient {
    id: spot

    property color glow: "transparent"
    property real homeX: 0
    property real homeY: 0
    property real drift: 60
    property int legMs: 36000
    property bool running: false

    x: homeX
    y: homeY
    gradient: Gradient {
        GradientStop { position: 0.0; color: spot.glow }
        GradientStop { position: 0.5; color: "transparent" }
    }

    SequentialAnimation {
        running: spot.running
        loops: Animation.Infinite
        ParallelAnimation {
            NumberAnimation { target: spot; property: "x"; to: spot.homeX + spot.drift; duration: spot.legMs; easing.type: Easing.InOutSine }
            NumberAnimation { target: spot; property: "y"; to: spot.homeY + spot.drift * 0.6; duration: spot.legMs; easing.type: Easing.InOutSine }
        }
        ParallelAnimation {
            NumberAnimation { target: spot; property: "x"; to: spot.homeX - spot.drift * 0.7; duration: spot.legMs + 6000; easing.type: Easing.InOutSine }
            NumberAnimation { target: spot; property: "y"; to: spot.homeY + spot.drift; duration: spot.legMs + 6000; easing.type: Easing.InOutSine }
        }
        ParallelAnimation {
            NumberAnimation { target: spot; property: "x"; to: spot.homeX; duration: spot.legMs - 6000; easing.type: Easing.InOutSine }
            NumberAnimation { target: spot; property: "y"; to: spot.homeY; duration: spot.legMs - 6000; easing.type: Easing.InOutSine }
        }
    }
}
