/*
 * Probes a serial device directly through SerialPort and logs every frame with linkTrace. run
 * first tries each RS232 rate with one command-65 read of the run-state register. It then tries
 * each RS485 rate with a Modbus read sent to every station in the range, appending one ScanHit per
 * drive found. Modbus answers are matched by content: takeModbusAnswers accepts any valid answer
 * from a station in range, so a late answer still counts for its sender. The stop flag is checked
 * before each rate and each station.
 */
#include "DriveScan.h"

#include "Link.h"
#include "LinkTrace.h"
#include "Protocol.h"
#include "SerialPort.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace dr420 {

using namespace protocol;

namespace {
constexpr int kMarginMs = 30;     // a drive's turnaround on top of the wire time
constexpr int kRateTailMs = 40;   // late answers at a rate, before the next one
// Modbus function 3, read holding registers.
constexpr uint8_t kReadHolding = 0x03;

// Station, function, register address high byte first, then a count of 1. Unlike the RS232 Data4,
// which puts the low byte first.
QByteArray modbusReadRunState(int station)
{
    const uint8_t pdu[6] = {uint8_t(station), kReadHolding, uint8_t(kRunStateRegister >> 8),
                            uint8_t(kRunStateRegister & 0xFF), 0, 1};
    return withCrc(pdu, 6);
}

// Takes every whole Modbus answer to a run-state read (any station of the
// range, good CRC) out of `in`; leaves a tail that may be the start of one.
void takeModbusAnswers(QByteArray &in, const ScanOptions &o, int baud, std::vector<ScanHit> *hits)
{
    const auto *b = reinterpret_cast<const uint8_t *>(in.constData());
    qsizetype at = 0;
    qsizetype consumed = 0;
    // An answer to a one-register read is 7 bytes: station, 0x03, byte count 2, two value bytes
    // high first, and two CRC bytes. The scan moves one byte at a time until such a frame passes
    // the CRC check.
    while (at + 7 <= in.size()) {
        const int station = b[at];
        const bool candidate = station >= o.firstStation && station <= o.lastStation && b[at + 1] == kReadHolding &&
                               b[at + 2] == 2;
        if (candidate && crcMatches(in.constData() + at, 7)) {
            const uint16_t value = uint16_t((b[at + 3] << 8) | b[at + 4]);
            // A station already found at this rate is traced but not added twice.
            const bool known = std::any_of(hits->begin(), hits->end(), [&](const ScanHit &h) {
                return h.rs485 && h.baud == baud && h.station == station;
            });
            linkTrace(false, in.mid(at, 7), QStringLiteral("run state %1 from station %2").arg(value).arg(station),
                      known ? QStringLiteral("taken (already found)") : QStringLiteral("taken: a drive"));
            if (!known)
                hits->push_back({true, baud, station, value != kRunStateStopped});
            at += 7;
            consumed = at;
            continue;
        }
        ++at;
    }
    // With an answer taken, everything up to its end goes, including noise before it. Otherwise
    // the last 6 bytes stay, since an answer may start there: 10 unmatched bytes drop the first 4.
    if (consumed > 0) {
        in.remove(0, consumed);
    } else if (in.size() > 6) {
        linkTrace(false, in.left(in.size() - 6), QStringLiteral("not an answer"), QStringLiteral("dropped"), true);
        in.remove(0, in.size() - 6);
    }
}
} // namespace

QString formatScanHit(const ScanHit &hit)
{
    // Tab-separated; RS232 hits show "-" for the station.
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(hit.rs485 ? QStringLiteral("rs485") : QStringLiteral("rs232"))
        .arg(hit.baud)
        .arg(hit.rs485 ? QString::number(hit.station) : QStringLiteral("-"))
        .arg(hit.running ? QStringLiteral("running") : QStringLiteral("stopped"));
}

int DriveScan::probeWaitMs(int baud, int frameBytes)
{
    // Wire time from wireSeconds for frameBytes at baud (third argument 2), rounded up to whole
    // milliseconds, plus kMarginMs.
    return kMarginMs + int(std::ceil(1000.0 * wireSeconds(frameBytes, baud, 2)));
}

bool DriveScan::run(const ScanOptions &o, const Progress &progress, const std::atomic<bool> *stop,
                    std::vector<ScanHit> *hits, QString *error)
{
    m_stopped = false;
    // An inverted station range counts as 0 stations. With the default options, total is 3 + 6 ×
    // 16 = 99 probes.
    const int stations = std::max(0, o.lastStation - o.firstStation + 1);
    const int total = (o.rs232 ? int(o.rs232Rates.size()) : 0) + (o.rs485 ? int(o.rs485Rates.size()) * stations : 0);
    int done = 0;
    // m_stopped latches. A stopped scan returns true, so the caller learns of the stop only from
    // stopped().
    const auto stopping = [&] {
        if (stop && stop->load())
            m_stopped = true;
        return m_stopped;
    };
    SerialPort port;
    // Each rate reopens the device; on failure the port's error is passed out.
    const auto openAt = [&](int baud, int stopBits) {
        port.close();
        if (port.open(o.device, baud, stopBits))
            return true;
        if (error)
            *error = port.error();
        return false;
    };

    if (o.rs232) {
        // Register address low byte first: 0x3000 becomes {0x00, 0x30, 0, 0}.
        const Data4 runState{uint8_t(kRunStateRegister & 0xFF), uint8_t(kRunStateRegister >> 8), 0, 0};
        for (int baud : o.rs232Rates) {
            if (stopping())
                return true;
            if (progress)
                progress(done, total, QStringLiteral("RS232 at %1 bit/s").arg(baud));
            // RS232 opens with 1 stop bit, RS485 with 2.
            if (!openAt(baud, 1))
                return false;
            // A drive still streaming samples stops first; its answer is no matter.
            const QByteArray stopSampling = encodeRequest(kCmdStopSampling, Data4{});
            port.write(stopSampling);
            linkTrace(true, stopSampling, QStringLiteral("stop sampling"), QStringLiteral("sent"));
            QByteArray ignored;
            // Whatever comes within 50 ms is read and discarded, then flushed, so a stop answer or
            // a stray sample is not taken for the run-state answer.
            port.read(ignored, 50);
            port.flushInput();
            const QByteArray request = encodeRequest(kCmdReadRegister, runState);
            if (!port.write(request)) {
                if (error)
                    *error = port.error();
                return false;
            }
            linkTrace(true, request, QStringLiteral("read run state (0x3000)"), QStringLiteral("sent"));
            QElapsedTimer waited;
            waited.start();
            // The wait is sized for two command frames.
            const int wait = probeWaitMs(baud, 2 * kCommandFrameBytes);
            QByteArray in;
            bool found = false;
            while (!found && waited.elapsed() < wait) {
                // Each read waits at most the time still left, but at least 1 ms. A failed read is
                // treated as the device having gone.
                if (!port.read(in, int(std::max<qint64>(1, wait - waited.elapsed())))) {
                    if (error)
                        *error = QStringLiteral("%1: the device is gone").arg(o.device);
                    return false;
                }
                CommandFrame frame;
                // Frames that do not answer this read, or that refuse it, are taken out of in and
                // ignored.
                while (!found && takeCommandFrame(in, kResponseSync, &frame))
                    if (answersRequest(kCmdReadRegister, runState, frame) && !frame.refused) {
                        // The RS232 value comes low byte first.
                        const uint16_t value = uint16_t(frame.data[0] | (frame.data[1] << 8));
                        hits->push_back({false, baud, 0, value != kRunStateStopped});
                        // The trace shows the re-encoded frame, not the raw bytes received.
                        linkTrace(false, encodeResponse(frame.code, frame.data),
                                  QStringLiteral("run state %1").arg(value), QStringLiteral("taken: a drive"));
                        found = true;
                    }
            }
            if (!found)
                linkTrace(false, in, QStringLiteral("no answer at %1 bit/s").arg(baud), QStringLiteral("time-out"), true);
            ++done;
        }
    }

    if (o.rs485) {
        for (int baud : o.rs485Rates) {
            if (stopping())
                return true;
            if (!openAt(baud, 2))
                return false;
            // The wait covers the 8-byte request and the 7-byte answer.
            const int wait = probeWaitMs(baud, 8 + 7);
            // in is kept across the stations of one rate, so a previous station's late answer is
            // parsed on the next read.
            QByteArray in;
            for (int station = o.firstStation; station <= o.lastStation; ++station) {
                if (stopping())
                    return true;
                if (progress)
                    progress(done, total, QStringLiteral("RS485 at %1 bit/s, station %2").arg(baud).arg(station));
                const QByteArray request = modbusReadRunState(station);
                if (!port.write(request)) {
                    if (error)
                        *error = port.error();
                    return false;
                }
                linkTrace(true, request, QStringLiteral("read run state (0x3000), station %1").arg(station),
                          QStringLiteral("sent"));
                // Only hits added during this probe are checked. An answer from another station is
                // recorded but does not end this wait.
                const size_t before = hits->size();
                QElapsedTimer waited;
                waited.start();
                // Until this station answers or its wait is over; an answer
                // of another station counts for that one.
                while (waited.elapsed() < wait) {
                    if (!port.read(in, int(std::max<qint64>(1, wait - waited.elapsed())))) {
                        if (error)
                            *error = QStringLiteral("%1: the device is gone").arg(o.device);
                        return false;
                    }
                    takeModbusAnswers(in, o, baud, hits);
                    if (std::any_of(hits->begin() + qsizetype(before), hits->end(),
                                    [&](const ScanHit &h) { return h.station == station; }))
                        break;
                }
                ++done;
            }
            // After the last station, late answers are collected for kRateTailMs before the rate
            // changes. A failed read just ends this tail, without an error.
            QElapsedTimer tail;
            tail.start();
            while (tail.elapsed() < kRateTailMs && port.read(in, int(kRateTailMs - tail.elapsed())))
                takeModbusAnswers(in, o, baud, hits);
        }
    }
    if (progress)
        progress(total, total, QString());
    // Also true when nothing was found.
    return true;
}

} // namespace dr420
