#pragma once

// A simulated drive on a pseudo-terminal with our serial link open on it at
// 115200 (RS232), installed as the link for the object's life. Tests that
// use it link dr420sim.
#include "DriveSimulator.h"
#include "link/Link.h"
#include "link/SerialLinkDriver.h"

namespace dr420::test {

struct LiveDrive {
    explicit LiveDrive(sim::SimOptions o = {})
        : drive(o)
    {
    }
    ~LiveDrive() { setLinkDriver(nullptr); }
    bool open()
    {
        if (!drive.start())
            return false;
        setLinkDriver(&link);
        LinkSettings().baudRate = 115200;
        LinkSettings().rs485 = false;
        return link.openDevice(drive.slavePath(), 115200, 0);
    }

    sim::DriveSimulator drive;
    SerialLinkDriver link;
};

} // namespace dr420::test
