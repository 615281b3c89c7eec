// RS485 against drives as they are, over the simulator with wire-time
// emulation and strict frame timing (a request that starts sooner than t3.5
// after the line was busy is not taken):
//  1. single-register reads per second as a share of the conformant wire:
//     request, the drive's answer time, answer and one t3.5 silence per read,
//     at 19200 and 115200 bit/s (goal >= 95 %)
//  2. the read of every parameter of the sample database (as `upload` reads
//     them) at 115200: from a drive that takes blocks of 16 against the
//     conformant single-register limit (goal >= 5x), and from a drive that
//     takes single registers only (goal >= 95 % of that limit)
// The drive answers in kAnswerMs. `--answer-ms N` sets another answer time.
#include "DriveSimulator.h"
#include "link/Link.h"
#include "link/Protocol.h"
#include "link/RtuMaster.h"
#include "link/SerialLinkDriver.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterCompare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dr420;

namespace {
int g_answerMs = 2;

double t35Seconds(int baud)
{
    return baud > 19200 ? 0.00175 : 3.5 * 11.0 / baud;
}

// What one single-register read needs on a conformant line.
double conformantReadSeconds(int baud)
{
    return protocol::wireSeconds(8 + 7, baud, 2) + t35Seconds(baud) + g_answerMs / 1000.0;
}

sim::SimOptions driveOptions(int baud, int maxBlock)
{
    sim::SimOptions o;
    o.rs485 = true;
    o.baud = baud;
    o.wireTime = true;
    o.modbus.only03And06 = true;
    o.modbus.strictTiming = true;
    o.modbus.answerMinMs = o.modbus.answerMaxMs = g_answerMs;
    o.modbus.maxBlock = maxBlock;
    return o;
}

void singleReads(int baud, int count)
{
    sim::DriveSimulator drive(driveOptions(baud, 1));
    drive.start();
    SerialLinkDriver link;
    link.openDevice(drive.slavePath(), baud, 2);
    uint32_t v = 0;
    // The connection's probe and the link's listen for copies after it are not timed.
    link.readRegister(1, 0x3000, &v);
    link.readRegister(1, 0x3000, &v);
    int failures = 0;
    std::vector<qint64> each;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const qint64 before = t.nsecsElapsed();
        failures += link.readRegister(1, 0x3000, &v) != 0;
        each.push_back(t.nsecsElapsed() - before);
    }
    const double perSecond = count / (t.nsecsElapsed() / 1e9);
    const double limit = 1.0 / conformantReadSeconds(baud);
    // The median read beside the mean: how much of the shortfall is the
    // machine's odd late wake-up rather than every read.
    std::nth_element(each.begin(), each.begin() + count / 2, each.end());
    const double median = each[size_t(count / 2)] / 1e9;
    std::printf("single-register reads at %6d: %6.1f/s of %6.1f the conformant wire allows = %5.1f %% (goal >= 95 %%), "
                "median read %.2f ms = %5.1f %%, %d failures\n",
                baud, perSecond, limit, 100.0 * perSecond / limit, median * 1e3,
                100.0 * conformantReadSeconds(baud) / median, failures);
}

double readEverything(const QString &file, int maxBlock, int *parameters, int *failures, int *requests)
{
    sim::SimOptions o = driveOptions(115200, maxBlock);
    o.database = file;
    sim::DriveSimulator drive(o);
    drive.start();
    ParameterList definitions;
    LoadParameterList(file, &definitions);
    *parameters = int(definitions.size());
    SerialLinkDriver link;
    setLinkDriver(&link);
    LinkSettings().rs485 = true;
    LinkSettings().station = 1;
    link.openDevice(drive.slavePath(), 115200, 2);
    // The connection's probe, and the 100 ms the link listens for a copy of
    // its answer, are the connection's, not the read's.
    readDriveRegister(kRunStateRegister);
    QThread::msleep(150);
    drive.clearRequests();
    QElapsedTimer t;
    t.start();
    DriveSnapshot snapshot(definitions);
    while (!snapshot.finished())
        snapshot.step();
    const double seconds = t.nsecsElapsed() / 1e9;
    *failures = int(snapshot.failures().size());
    *requests = drive.countRequests(0x03);
    link.close();
    setLinkDriver(nullptr);
    return seconds;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--answer-ms")));
    if (at > 0 && at + 1 < args.size())
        g_answerMs = args[at + 1].toInt();
    std::printf("the drive answers in %d ms\n", g_answerMs);
    singleReads(19200, 300);
    singleReads(115200, 1500);

    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
    int parameters = 0, failures = 0, requests = 0;
    const double blocks = readEverything(file, 16, &parameters, &failures, &requests);
    const double limit = parameters * conformantReadSeconds(115200);
    std::printf("all %d parameters at 115200, drive takes 16: %.3f s in %d requests, %.1fx the single-register limit "
                "of %.3f s (goal >= 5x), %d failures\n",
                parameters, blocks, requests, limit / blocks, limit, failures);
    const double singles = readEverything(file, 1, &parameters, &failures, &requests);
    std::printf("all %d parameters at 115200, single registers: %.3f s in %d requests = %.1f %% of that limit "
                "(goal >= 95 %%), %d failures\n",
                parameters, singles, requests, 100.0 * limit / singles, failures);
    return 0;
}
