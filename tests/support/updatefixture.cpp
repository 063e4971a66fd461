#include "updatefixture.h"

namespace qv::test {

namespace {

std::unique_ptr<qv::platform::DesktopServices> desktopLayer(bool recording)
{
    if (recording)
        return std::make_unique<qv::platform::RecordingDesktopServices>();
    return std::make_unique<qv::platform::SystemDesktopServices>();
}

} // namespace

UpdateTopics::UpdateTopics(const ControllerServices &services, bool recordingDesktop)
    : desktop(desktopLayer(recordingDesktop))
    , installer(prefs, network, *desktop, services)
    , service(prefs, installer, network, *desktop, services)
{
}

qv::platform::RecordingDesktopServices *UpdateTopics::recorder() const
{
    return dynamic_cast<qv::platform::RecordingDesktopServices *>(desktop.get());
}

} // namespace qv::test
