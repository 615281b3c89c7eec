// Drive link throughput against the simulator on a pseudo-terminal:
//  1. register round trips per second without wire-time emulation (goal >= 5000/s)
//  2. parameter-sized reads at 115200 bit/s with wire-time emulation, as a
//     fraction of what the wire allows for the frames (goal >= 90 %)
// for both the RS232 command protocol and Modbus RTU. `--trace`: each run again
// with the Link Traffic window's listener (a ring of 100 000 frames, read and
// formatted five times a second on another thread); goal within 5 %.
#include "DriveSimulator.h"
#include "link/LinkTrace.h"
#include "link/Protocol.h"
#include "link/SerialLinkDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace dr420;

namespace {
struct Result {
    double perSecond;
    int failures;
};

Result run(bool rs485, bool wire, int count)
{
    sim::SimOptions o;
    o.rs485 = rs485;
    o.wireTime = wire;
    sim::DriveSimulator drive(o);
    drive.start();
    SerialLinkDriver link;
    link.openDevice(drive.slavePath(), 115200, rs485 ? 2 : 0);
    int failures = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        if (rs485) {
            uint32_t v;
            failures += link.readRegister(1, 0x3000, &v) != 0;
        } else {
            const uint8_t data[4] = {0x00, 0x30, 0, 0};
            uint8_t response[4];
            failures += link.command(65, data, response) == 0;
        }
    }
    return {count / (t.nsecsElapsed() / 1e9), failures};
}
} // namespace

// What the open traffic window does: keeps the frames, looks five times a second.
class TrafficListener
{
public:
    TrafficListener()
    {
        setLinkTraceSink(&m_ring);
        m_reader = std::thread([this] {
            quint64 next = 0;
            while (!m_stop) {
                for (const TraceEntry &e : m_ring.since(next, &next))
                    m_chars += formatTraceEntry(e).size();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~TrafficListener()
    {
        setLinkTraceSink(nullptr);
        m_stop = true;
        m_reader.join();
    }

private:
    LinkTraceRing m_ring;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    qsizetype m_chars = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--trace") {
        // Alternated, three times each, so that drift of the machine hits both alike.
        for (bool rs485 : {false, true}) {
            double plain = 0, traced = 0;
            for (int round = 0; round < 3; ++round) {
                plain += run(rs485, true, 1000).perSecond;
                TrafficListener listener;
                traced += run(rs485, true, 1000).perSecond;
            }
            std::printf("%-18s 115200 with wire time: %6.0f reads/s, with the traffic window %6.0f = %5.1f %% "
                        "(goal >= 95 %%)\n",
                        rs485 ? "RS485 Modbus read" : "RS232 command 65", plain / 3, traced / 3, 100.0 * traced / plain);
        }
        return 0;
    }
    for (bool rs485 : {false, true}) {
        const char *name = rs485 ? "RS485 Modbus read" : "RS232 command 65";
        const Result fast = run(rs485, false, 20000);
        std::printf("%-18s no wire emulation: %8.0f round trips/s (goal >= 5000), %d failures\n", name,
                    fast.perSecond, fast.failures);
        const int bytes = rs485 ? 8 + 7 : 2 * protocol::kCommandFrameBytes;
        const double limit = 1.0 / protocol::wireSeconds(bytes, 115200, rs485 ? 2 : 1);
        const Result wire = run(rs485, true, 2000);
        std::printf("%-18s 115200 with wire time: %6.0f reads/s of %6.0f the wire allows = %5.1f %% (goal >= 90 %%), %d failures\n",
                    name, wire.perSecond, limit, 100.0 * wire.perSecond / limit, wire.failures);
    }
    return 0;
}
