import QtQuick

// A small line drawing for toolbar and window buttons, so no icon depends on the fonts installed.
// kind: "plus", "stop", "clear", "check", "error", "home", "settings", "minimize", "maximize",
// "restore" or "close".
Canvas {
    id: glyph

    property string kind: ""
    property color color: "white"
    property real lineWidth: 1.6

    implicitWidth: 14
    implicitHeight: 14

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        var w = width, h = height
        ctx.reset()
        ctx.strokeStyle = color
        ctx.fillStyle = color
        ctx.lineWidth = lineWidth
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (kind) {
        case "plus":
            ctx.moveTo(w / 2, h * 0.15); ctx.lineTo(w / 2, h * 0.85)
            ctx.moveTo(w * 0.15, h / 2); ctx.lineTo(w * 0.85, h / 2)
            break
        case "stop":
            ctx.rect(w * 0.2, h * 0.2, w * 0.6, h * 0.6)
            ctx.fill()
            break
        case "close":
        case "clear":
            ctx.moveTo(w * 0.2, h * 0.2); ctx.lineTo(w * 0.8, h * 0.8)
            ctx.moveTo(w * 0.8, h * 0.2); ctx.lineTo(w * 0.2, h * 0.8)
            break
        case "check":
            ctx.moveTo(w * 0.15, h * 0.55); ctx.lineTo(w * 0.42, h * 0.8); ctx.lineTo(w * 0.85, h * 0.2)
            break
        case "error":
            ctx.arc(w / 2, h / 2, w * 0.4, 0, Math.PI * 2)
            ctx.moveTo(w / 2, h * 0.28); ctx.lineTo(w / 2, h * 0.56)
            ctx.moveTo(w / 2, h * 0.72); ctx.lineTo(w / 2, h * 0.74)
            break
        case "home":
            ctx.moveTo(w * 0.12, h * 0.5); ctx.lineTo(w / 2, h * 0.15); ctx.lineTo(w * 0.88, h * 0.5)
            ctx.moveTo(w * 0.25, h * 0.42); ctx.lineTo(w * 0.25, h * 0.85)
            ctx.lineTo(w * 0.75, h * 0.85); ctx.lineTo(w * 0.75, h * 0.42)
            break
        case "settings":
            ctx.arc(w / 2, h / 2, w * 0.18, 0, Math.PI * 2)
            for (var i = 0; i < 8; ++i) {
                var a = i * Math.PI / 4
                ctx.moveTo(w / 2 + Math.cos(a) * w * 0.3, h / 2 + Math.sin(a) * h * 0.3)
                ctx.lineTo(w / 2 + Math.cos(a) * w * 0.44, h / 2 + Math.sin(a) * h * 0.44)
            }
            break
        case "minimize":
            ctx.moveTo(w * 0.2, h / 2); ctx.lineTo(w * 0.8, h / 2)
            break
        case "maximize":
            ctx.rect(w * 0.2, h * 0.2, w * 0.6, h * 0.6)
            break
        case "restore":
            ctx.rect(w * 0.18, h * 0.34, w * 0.48, h * 0.48)
            ctx.moveTo(w * 0.34, h * 0.34); ctx.lineTo(w * 0.34, h * 0.18)
            ctx.lineTo(w * 0.82, h * 0.18); ctx.lineTo(w * 0.82, h * 0.66); ctx.lineTo(w * 0.66, h * 0.66)
            break
        }
        ctx.stroke()
    }
}
