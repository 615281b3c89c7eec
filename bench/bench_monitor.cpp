// The monitor:
//  1. full refreshes of the sample's monitoring values per second: over
//     RS485 at 115200 from a drive taking blocks of 16 (simulator with
//     wire-time emulation, strict frame timing, answering in 2 ms), with the
//     share of what the conformant wire allows for the requests used; over
//     RS232 at 115200 (goals >= 20/s, >= 90 %; >= 15/s)
//  2. a repaint of 8 trends of an hour at 20 Hz (72 000 values each) at
//     1600x400, and the memory of that history (goals <= 8 ms, <= 50 MB)
//  3. the editor's read of every parameter while the monitor polls, against
//     the same read without it (goal >= 95 %)
#include "DriveSimulator.h"
#include "link/Link.h"
#include "link/Protocol.h"
#include "link/SerialLinkDriver.h"
#include "monitor/MonitorRunner.h"
#include "monitor/TrendPlot.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace dr420;

namespace {
constexpr int kAnswerMs = 2;

QString database()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

sim::SimOptions drive(bool rs485)
{
    sim::SimOptions o;
    o.rs485 = rs485;
    o.database = database();
    o.wireTime = true;
    if (rs485) {
        o.modbus.only03And06 = true;
        o.modbus.strictTiming = true;
        o.modbus.answerMinMs = o.modbus.answerMaxMs = kAnswerMs;
        o.modbus.maxBlock = 16;
    }
    return o;
}

void refreshes(bool rs485)
{
    sim::DriveSimulator sim(drive(rs485));
    sim.start();
    SerialLinkDriver link;
    setLinkDriver(&link);
    LinkSettings().rs485 = rs485;
    LinkSettings().station = 1;
    LinkSettings().baudRate = 115200;
    link.openDevice(sim.slavePath(), 115200, rs485 ? 2 : 0);
    MonitorPoll poll(defaultMonitorNumbers(ParameterTable()), nullptr);
    QElapsedTimer clock;
    clock.start();
    // Warm: the block size and answer time are learned first.
    for (int i = 0; i < 5; ++i)
        poll.round([&] { return clock.elapsed(); });
    sim.clearRequests();
    const int rounds = rs485 ? 200 : 60;
    clock.restart();
    for (int i = 0; i < rounds; ++i)
        poll.round([&] { return clock.elapsed(); });
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("%s at 115200: %zu values, %.1f full refreshes/s (goal >= %d/s), %lld read failures\n",
                rs485 ? "RS485, blocks of 16" : "RS232", poll.values().size(), rounds / seconds, rs485 ? 20 : 15,
                poll.failures());
    if (rs485) {
        // What the wire allows for the same requests: frames, one t3.5 and the answer time each.
        double wire = 0;
        int requests = 0;
        for (const auto &r : sim.requests())
            if (r.code == 0x03) {
                wire += protocol::wireSeconds(8 + 5 + 2 * r.value, 115200, 2) + 0.00175 + kAnswerMs / 1000.0;
                ++requests;
            }
        std::printf("  %d requests for %d refreshes; %.1f %% of what the conformant wire allows for them (goal >= 90 %%)\n",
                    requests, rounds, 100.0 * wire / seconds);
    }
    link.close();
    setLinkDriver(nullptr);
}

void trendRepaint()
{
    constexpr int kPoints = 3600 * 20;
    std::vector<qint64> ms(kPoints);
    std::vector<std::vector<float>> values(8, std::vector<float>(kPoints));
    for (int i = 0; i < kPoints; ++i) {
        ms[size_t(i)] = qint64(i) * 50;
        for (int s = 0; s < 8; ++s)
            values[size_t(s)][size_t(i)] = float(std::sin(i / (50.0 + s * 7)) * (s + 1));
    }
    CTrendPlot plot;
    plot.resize(1600, 400);
    plot.setSpanMs(0);
    std::vector<CTrendPlot::Series> series;
    for (int s = 0; s < 8; ++s)
        series.push_back({QStringLiteral("value %1").arg(s), QColor::fromHsv(s * 45, 255, 255), &ms, &values[size_t(s)]});
    plot.setSeries(std::move(series));
    QImage image(1600, 400, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        plot.render(&image);
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double history = (double(kPoints) * 8 * sizeof(float) + double(kPoints) * sizeof(qint64)) / 1e6;
    std::printf("8 trends of 1 h at 20 Hz (%d values each), all shown at 1600x400: repaint median %.1f ms (goal <= 8 ms); "
                "history %.1f MB (goal <= 50 MB)\n",
                kPoints, times[times.size() / 2], history);
}

double readAll(bool withMonitor)
{
    sim::DriveSimulator sim(drive(true));
    sim.start();
    SerialLinkDriver link;
    setLinkDriver(&link);
    LinkSettings().rs485 = true;
    LinkSettings().station = 1;
    link.openDevice(sim.slavePath(), 115200, 2);
    readDriveRegister(kRunStateRegister);
    QThread::msleep(150);
    QStringList numbers;
    for (const ParameterRecord &r : ParameterTable())
        if (PnoHasRegister(r.PNO))
            numbers << r.PNO;
    MonitorRunner monitor(defaultMonitorNumbers(ParameterTable()), nullptr);
    if (withMonitor) {
        monitor.start(0);
        QThread::msleep(500); // polling before the run starts
    }
    QElapsedTimer t;
    t.start();
    TransferRun run(TransferRun::Read, numbers);
    while (!run.finished())
        run.step();
    const double seconds = t.nsecsElapsed() / 1e9;
    monitor.stop();
    link.close();
    setLinkDriver(nullptr);
    if (run.failures())
        std::printf("  (%d read failures)\n", run.failures());
    return seconds;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    LoadParameterTable(database());
    refreshes(true);
    refreshes(false);
    trendRepaint();
    double alone = 0, beside = 0;
    for (int i = 0; i < 3; ++i) { // in turn, so that the machine's drift weighs on both
        alone += readAll(false);
        beside += readAll(true);
    }
    std::printf("editor read of every parameter at 115200 (RS485): %.3f s alone, %.3f s while the monitor polls = %.1f %% "
                "of its speed (goal >= 95 %%)\n",
                alone / 3, beside / 3, 100.0 * alone / beside);
    return 0;
}
