#pragma once

#include <QList>

namespace qv::platform {

// What the machine is asked to do when the downloads are done.
enum class PowerAction { Shutdown, Sleep, Hibernate };

// Carries out a power action. The desktop implementation asks systemd; tests install the
// recording one, so no test ever powers the machine off.
class PowerControl
{
public:
    virtual ~PowerControl() = default;
    // True when the request was handed on.
    virtual bool run(PowerAction action) = 0;
};

// "systemctl poweroff", "suspend" or "hibernate", started detached.
class SystemPowerControl : public PowerControl
{
public:
    bool run(PowerAction action) override;
};

// Remembers every requested action and does nothing.
class RecordingPowerControl : public PowerControl
{
public:
    bool run(PowerAction action) override
    {
        actions.append(action);
        return true;
    }
    QList<PowerAction> actions;
};

} // namespace qv::platform
