#pragma once

class QWindow;

namespace qv::platform {

// What the program asks of the window manager for one of its frameless windows: rounded
// corners, how far the frame (and with it the shadow) reaches into the window, no border
// colour, and the backdrop behind translucent areas.
struct WindowFrameStyle
{
    enum class Backdrop { Unchanged, Automatic, None, Acrylic };

    bool roundCorners = false;
    bool noBorderColour = false;
    int frameMargin = -1; // -1: left as it is
    Backdrop backdrop = Backdrop::Unchanged;

    bool operator==(const WindowFrameStyle &other) const
    {
        return roundCorners == other.roundCorners && noBorderColour == other.noBorderColour
            && frameMargin == other.frameMargin && backdrop == other.backdrop;
    }
};

// Hands a frame style to the window manager. The X11 and Wayland desktops offer none of these
// settings to an application, so the desktop implementation does nothing and the QML draws its
// own rounded corners; tests install a recording implementation.
class WindowFrames
{
public:
    virtual ~WindowFrames() = default;
    virtual void apply(QWindow *window, const WindowFrameStyle &style) = 0;
};

// The implementation for the running desktop.
class DesktopWindowFrames : public WindowFrames
{
public:
    void apply(QWindow *window, const WindowFrameStyle &style) override;
};

} // namespace qv::platform
