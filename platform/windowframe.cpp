/*
 * Nothing is applied: the window and the style are accepted and ignored.
 */
#include "windowframe.h"

namespace qv::platform {

void DesktopWindowFrames::apply(QWindow *window, const WindowFrameStyle &style)
{
    (void)window;
    (void)style;
}

} // namespace qv::platform
