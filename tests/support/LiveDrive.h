#pragma once

// A simulated drive on a pseudo-terminal with our serial link open on it at
// 115200 (RS232, or RS485 at station 1), installed as the link for the object's life. Tests that
// use it link dr420sim.
#include "DriveSimulator.h"
#include "link/Link.h"
#include "link/SerialLinkDriver.h"

namespace dr420::test {

struct LiveDrive {
    explicit LiveDrive(sim::SimOptions o = {})
        : drive(o)
        , rs485(o.rs485)
    {
    }
    ~LiveDrive() { setLinkDriver(nullptr); }
    // RS485 when the simulator's options say so; the drive has answered the
    // connection's run-state probe then, as after Confirm.
    bool open()
    {
        if (!drive.start())
            return false;
        setLinkDriver(&link);
        LinkSettings().baudRate = 115200;
        LinkSettings().rs485 = rs485;
        if (!link.openDevice(drive.slavePath(), 115200, rs485 ? 2 : 0))
            return false;
        return !rs485 || readDriveRegister(kRunStateRegister).ok();
    }

    sim::DriveSimulator drive;
    bool rs485 = false;
    SerialLinkDriver link;
};

} // namespace dr420::test
