/*
 * Exercises SerialLinkDriver against the simulated drive over a pseudo-terminal. It covers RS232
 * commands with four-byte payloads, Modbus register access over RS485, timeouts on a silent drive,
 * an unplugged device, exclusive opening and open errors. It also decodes the sample stream with
 * resynchronisation, counts frame-number gaps on a stream written by hand, checks the traffic
 * trace, stops sampling from another thread, and checks the words describing each register
 * failure. Tests that set the global link driver, trace sink or LinkSettings put them back when
 * they end, so later tests start from the defaults.
 */
#include "DriveSimulator.h"
#include "link/Protocol.h"
#include "link/RtuMaster.h"
#include "link/SerialLinkDriver.h"
#include "link/LinkTrace.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QScopeGuard>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace dr420;
using dr420::sim::DriveSimulator;
using dr420::sim::SimOptions;

namespace {
// Milliseconds a call takes.
template <typename F>
qint64 timed(F &&f)
{
    // Wall-clock time of one call, in whole milliseconds.
    QElapsedTimer t;
    t.start();
    f();
    return t.elapsed();
}

uint16_t read65(SerialLinkDriver &link, uint16_t address, int *ok)
{
    // Command 65 takes the address little-endian in the first two bytes: 0xF00B becomes {0x0B,
    // 0xF0, 0, 0}.
    const uint8_t data[4] = {uint8_t(address & 0xFF), uint8_t(address >> 8), 0, 0};
    // Zeroed first, so a failed command returns 0 rather than stale bytes.
    uint8_t response[4] = {0, 0, 0, 0};
    *ok = link.command(65, data, response);
    // The register value is read little-endian from the first two response bytes.
    return uint16_t(response[0] | (response[1] << 8));
}

// Only the command's return value is kept; the response is discarded.
int sendCommand(SerialLinkDriver &link, uint8_t code, std::array<uint8_t, 4> data)
{
    uint8_t response[4];
    return link.command(code, data.data(), response);
}
} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT
private slots:
    void commandsReadWriteAndRefusals()
    {
        DriveSimulator drive;
        QVERIFY(drive.start());
        // Makes 0xF00B a register of this drive so it can be written below.
        drive.defineRegister(0xF00B, 1000);
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        int ok = 0;
        // Register 0x3000 reads 3 on the simulator.
        QCOMPARE(read65(link, 0x3000, &ok), uint16_t(3));
        QVERIFY(ok);
        // Command 66 carries the address and then the value, both little-endian: 0x1234 travels as
        // 0x34, 0x12.
        QVERIFY(sendCommand(link, 66, {0x0B, 0xF0, 0x34, 0x12}));
        QCOMPARE(drive.registerValue(0xF00B), uint16_t(0x1234));
        QCOMPARE(read65(link, 0xF00B, &ok), uint16_t(0x1234));
        // A register the drive does not have: reads 0, writing it is refused.
        QCOMPARE(read65(link, 0xE123, &ok), uint16_t(0));
        QVERIFY(ok);
        // A write to an unknown register is refused, while a read of it still succeeds with 0.
        QCOMPARE(sendCommand(link, 66, {0x23, 0xE1, 1, 0}), 0);
        QCOMPARE(sendCommand(link, 99, {0, 0, 0, 0}), 0); // unknown command
    }

    void registersOverModbus()
    {
        SimOptions o;
        o.rs485 = true;
        o.station = 5;
        DriveSimulator drive(o);
        QVERIFY(drive.start());
        drive.defineRegister(0xF00B, 1);
        SerialLinkDriver link;
        // The third argument is 2 for the RS485 tests and 0 for the RS232 ones.
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 2));
        uint32_t value = 0;
        // readRegister and writeRegister return 0 on success and a SerialLinkDriver status
        // otherwise.
        QCOMPARE(link.readRegister(5, 0x3000, &value), 0);
        QCOMPARE(value, 3u);
        QCOMPARE(link.writeRegister(5, 0xF00B, 500), 0);
        QCOMPARE(drive.registerValue(0xF00B), uint16_t(500));
        QCOMPARE(link.writeRegister(5, 0xE000, 1), int(SerialLinkDriver::Refused));
        // The simulator answers only station 5, so station 6 gets no answer.
        QCOMPARE(link.readRegister(6, 0x3000, &value), int(SerialLinkDriver::NoAnswer)); // other station
    }

    void silentDriveFailsWithinBound_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("frameBytes");
        // frameBytes is the size of the request frame for each operation; it is used to work out
        // the wire time in the bound.
        QTest::newRow("RS232 command at 115200") << false << 115200 << "command" << 16;
        QTest::newRow("RS232 command at 4800") << false << 4800 << "command" << 16;
        QTest::newRow("RS485 read at 9600") << true << 9600 << "read" << 15;
        QTest::newRow("RS485 write at 115200") << true << 115200 << "write" << 16;
    }
    void silentDriveFailsWithinBound()
    {
        QFETCH(bool, rs485);
        QFETCH(int, baud);
        QFETCH(QString, op);
        QFETCH(int, frameBytes);
        SimOptions o;
        o.rs485 = rs485;
        o.baud = baud;
        DriveSimulator drive(o);
        QVERIFY(drive.start());
        // The drive takes requests but never answers.
        drive.setSilent(true);
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), baud, rs485 ? 2 : 0));
        bool failed = false;
        const qint64 ms = timed([&] {
            uint32_t v = 0;
            int ok = 0;
            if (op == QLatin1String("command"))
                failed = (read65(link, 0x3000, &ok), ok == 0);
            else if (op == QLatin1String("read"))
                failed = link.readRegister(1, 0x3000, &v) == SerialLinkDriver::NoAnswer;
            else
                failed = link.writeRegister(1, 0x3000, 3) == SerialLinkDriver::NoAnswer;
        });
        QVERIFY(failed);
        // RS485 learns the drive's answer time: before any answer the first
        // request waits the generous starting time.
        const int wait = rs485 ? RtuMaster::kInitialAnswerMs : SerialLinkDriver::kAnswerTimeoutMs;
        // The bound is the answer wait plus the time to send the request at this baud rate.
        const double bound = wait + 1000.0 * protocol::wireSeconds(frameBytes, baud, rs485 ? 2 : 1);
        // Failing no earlier than the wait shows that the full timeout was honoured; the upper
        // limit shows that the call did not hang.
        QVERIFY2(ms >= wait && ms <= bound + 80, // scheduling slack on a loaded machine
                 qPrintable(QStringLiteral("%1 ms, bound %2 ms").arg(ms).arg(bound)));
    }

    void unpluggedDeviceFailsAtOnce_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::newRow("RS232") << false;
        QTest::newRow("RS485") << true;
    }
    void unpluggedDeviceFailsAtOnce()
    {
        QFETCH(bool, rs485);
        SimOptions o;
        o.rs485 = rs485;
        DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, rs485 ? 2 : 0));
        // The device vanishes after a successful open, so the driver holds a handle to it that no
        // longer works.
        drive.unplug();
        // Three attempts: every later call must also fail fast, not only the first.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const qint64 ms = timed([&] {
                uint32_t v = 0;
                int ok = 1;
                if (rs485)
                    QVERIFY(link.readRegister(1, 0x3000, &v) != 0);
                else
                    QVERIFY((read65(link, 0x3000, &ok), ok == 0));
                // No stale bytes are left counted after the failure.
                QCOMPARE(link.bytesAvailable(), 0);
            });
            // Failing at once means well under the answer timeout.
            QVERIFY2(ms < 50, qPrintable(QString::number(ms)));
        }
        link.close(); // harmless on a vanished device
    }

    void portsOpenExclusively()
    {
        DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver first;
        SerialLinkDriver second;
        QVERIFY(first.openDevice(drive.slavePath(), 115200, 0));
        // The second open fails and returns 0 while the first still holds the port.
        QCOMPARE(second.openDevice(drive.slavePath(), 115200, 0), 0);
        QVERIFY(second.lastOpenError().contains(QLatin1String("in use")));
        first.close();
        first.close(); // closing twice is harmless
        // After the first driver closes the port, it can be opened again.
        QVERIFY(second.openDevice(drive.slavePath(), 115200, 0));
    }

    void missingDeviceSaysWhy()
    {
        SerialLinkDriver link;
        QCOMPARE(link.openDevice(QStringLiteral("/dev/ttyNOPE42"), 115200, 0), 0);
        QVERIFY(link.lastOpenError().contains(QLatin1String("no such device")));
        // An empty path also fails, with some message.
        QCOMPARE(link.openDevice(QString(), 115200, 0), 0);
        QVERIFY(!link.lastOpenError().isEmpty());
        int ok = 1;
        // A command on a driver that never opened fails instead of blocking.
        read65(link, 0x3000, &ok);
        QCOMPARE(ok, 0);
    }

    void sampleStreamDecodesAndResynchronises()
    {
        DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        QVERIFY(sendCommand(link, 50, {0, 1, 0, 0}));  // 2 ms
        QVERIFY(sendCommand(link, 49, {1, 4, 0, 0}));  // sine and signed
        QVERIFY(sendCommand(link, 51, {0, 0, 0, 0}));

        int good = 0;
        int bad = 0;
        qint64 sample = 0;
        bool injected = false;
        QElapsedTimer t;
        t.start();
        while (good < 30 && t.elapsed() < 3000) {
            // Noise goes in once, after 10 good frames.
            if (good == 10 && !injected) {
                drive.injectNoise(QByteArray("\xA5\x00\x5A\x11", 4));
                injected = true;
            }
            // 68 bytes is one whole sample frame on the wire, holding the 64 data bytes that
            // receive() returns.
            if (link.bytesAvailable() >= 68) {
                uint8_t block[64];
                uint32_t unread = 0;
                if (link.receive(block, &unread, 0)) {
                    // 64 bytes are 16 sets of two little-endian values, channel 1 then channel 4;
                    // `sample` carries on across frames, so a good frame that was misaligned or
                    // out of order would fail these comparisons.
                    for (int set = 0; set < 16; ++set, ++sample) {
                        const uint16_t a = uint16_t(block[set * 4] | (block[set * 4 + 1] << 8));
                        const uint16_t b = uint16_t(block[set * 4 + 2] | (block[set * 4 + 3] << 8));
                        QCOMPARE(a, sim::sampleValue(1, sample, 2));
                        QCOMPARE(b, sim::sampleValue(4, sample, 2));
                    }
                    ++good;
                } else {
                    ++bad;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        QCOMPARE(good, 30);
        QVERIFY(bad >= 1 && bad <= 2); // the noise cost one frame, then the stream was found again

        // Stop while streaming: sent at once; its answer never counts as a bad frame.
        QCOMPARE(sendCommand(link, 52, {0, 0, 0, 0}), 1);
        QTRY_VERIFY(!drive.streaming()); // no frame follows the answer to 52
        // Any whole frames still buffered must decode cleanly.
        while (link.bytesAvailable() >= 68) {
            uint8_t block[64];
            QVERIFY(link.receive(block, nullptr, 0));
        }
        int ok = 0;
        read65(link, 0x3000, &ok);
        QVERIFY(ok); // the link is clean for commands again
    }

    // A stream written byte for byte: frame numbers ("x" before one: its CRC
    // broken) and noise with a false sync pair in it. Each frame taken
    // tells how many were missing before it.
    void frameNumberGapsAreCounted_data()
    {
        // Without the 51, the receiver joins mid-stream and the first frame it sees counts nothing
        // missed.
        QTest::addColumn<bool>("started"); // a 51 first: the count starts at 0
        QTest::addColumn<QStringList>("stream");
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<QList<int>>("missed");
        QTest::addColumn<bool>("refusals");
        // Each row gives the stream, the frame numbers returned in order, missedFrames() after
        // each of them, and whether any receive() call refused.
        QTest::newRow("in order") << true << QStringList{"0", "1", "2"} << QList<int>{0, 1, 2} << QList<int>{0, 0, 0}
                                  << false;
        QTest::newRow("the first one lost")
            << true << QStringList{"1", "2"} << QList<int>{1, 2} << QList<int>{1, 0} << false;
        QTest::newRow("one lost") << true << QStringList{"0", "1", "3", "4"} << QList<int>{0, 1, 3, 4}
                                  << QList<int>{0, 0, 1, 0} << false;
        // Frames 2 through 63 never came: 62 are missed.
        QTest::newRow("a burst") << true << QStringList{"0", "1", "64"} << QList<int>{0, 1, 64} << QList<int>{0, 0, 62}
                                 << false;
        // 65535 to 0 is consecutive across the 16-bit wrap; 0 to 3 misses 1 and 2.
        QTest::newRow("joined mid-stream, across the wrap")
            << false << QStringList{"65534", "65535", "0", "3"} << QList<int>{65534, 65535, 0, 3}
            << QList<int>{0, 0, 0, 2} << false;
        QTest::newRow("noise between frames costs none")
            << true << QStringList{"0", "noise", "1", "2"} << QList<int>{0, 1, 2} << QList<int>{0, 0, 0} << true;
        QTest::newRow("a broken frame is missing too")
            << true << QStringList{"0", "x1", "2"} << QList<int>{0, 2} << QList<int>{0, 1} << true;
        // Frames 1 through 5 are missing, so frame 6 reports 5.
        QTest::newRow("noise, then a burst lost")
            << true << QStringList{"0", "noise", "6", "7"} << QList<int>{0, 6, 7} << QList<int>{0, 5, 0} << true;
    }
    void frameNumberGapsAreCounted()
    {
        QFETCH(bool, started);
        QFETCH(QStringList, stream);
        QFETCH(QList<int>, taken);
        QFETCH(QList<int>, missed);
        QFETCH(bool, refusals);
        QByteArray bytes;
        for (const QString &item : stream) {
            if (item == QLatin1String("noise")) {
                bytes += QByteArray("\x13\xA5\x5A\x00\xA5", 5);
                continue;
            }
            // A leading x is stripped before the number is parsed.
            const uint16_t number = uint16_t(item.mid(item.startsWith(QLatin1Char('x')) ? 1 : 0).toInt());
            uint8_t data[64];
            // Filler i * 3 lets the test confirm later that the payload was not shifted; byte 2
            // keeps the value 6.
            for (int i = 0; i < 64; ++i)
                data[i] = uint8_t(i * 3);
            // The number is also put into the payload, so each returned block shows which frame it
            // came from.
            data[0] = uint8_t(number & 0xFF); // which frame the data came from
            data[1] = uint8_t(number >> 8);
            QByteArray frame = protocol::encodeSampleFrame(data, number);
            if (item.startsWith(QLatin1Char('x')))
                frame[30] = char(frame[30] ^ 0x40);
            bytes += frame;
        }
        // The pty master plays the drive and the driver opens the slave side.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        // The guard closes the master on every exit, including an early return from a failed
        // QVERIFY.
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        SerialLinkDriver link;
        QVERIFY(link.openDevice(QString::fromLocal8Bit(ptsname(master)), 115200, 0));
        // Succeeds only if the whole buffer was written in one call.
        const auto write = [master](const QByteArray &b) {
            return ::write(master, b.constData(), size_t(b.size())) == b.size();
        };
        if (started) {
            // The drive: answers the 51, and its stream follows at once.
            std::thread drive([&] {
                QByteArray in;
                // Reads until a whole command frame has come in; a poll that waits 2 s with
                // nothing, or a failed read, ends the thread without answering.
                while (in.size() < protocol::kCommandFrameBytes) {
                    pollfd p{master, POLLIN, 0};
                    char buf[16];
                    const ssize_t n = poll(&p, 1, 2000) > 0 ? ::read(master, buf, sizeof buf) : 0;
                    if (n <= 0)
                        return;
                    in.append(buf, int(n));
                }
                // The answer and the whole stream go out in one write, so the frames follow the
                // answer at once.
                write(protocol::encodeResponse(51, {0, 0, 0, 0}) + bytes);
            });
            const bool ok = sendCommand(link, 51, {0, 0, 0, 0});
            drive.join();
            QVERIFY(ok);
        } else {
            QVERIFY(write(bytes));
        }
        // The receiver's threshold means a whole frame: no call for less.
        QTRY_COMPARE(link.bytesAvailable(), int(bytes.size()) - (protocol::kSampleFrameBytes - kSampleFrameBytes));
        QList<int> gotTaken;
        QList<int> gotMissed;
        int refused = 0;
        // Loops while a whole frame's worth remains; noise is consumed by the refused calls.
        while (link.bytesAvailable() >= kSampleFrameBytes) {
            uint8_t block[64];
            if (link.receive(block, nullptr, 0)) {
                gotTaken << (block[0] | (block[1] << 8));
                gotMissed << link.missedFrames();
                // Byte 2 of the filler arrives intact, so the payload is not shifted.
                QCOMPARE(int(block[2]), 6);
            } else {
                ++refused;
            }
        }
        QCOMPARE(gotTaken, taken);
        QCOMPARE(gotMissed, missed);
        QCOMPARE(refused > 0, refusals);
        // Everything written, noise included, has been consumed.
        QCOMPARE(link.bytesAvailable(), 0);
    }

    // While sampling, the traffic monitor shows the command frames and the
    // sample frames once a second as a count, never one line a frame; the
    // count says how many were lost.
    void traceCountsSampleFramesOnceASecond()
    {
        SimOptions o;
        // Every 4th frame is dropped, so the trace's lost count has a known rate.
        o.dropEvery = 4;
        DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        LinkTraceRing ring;
        setLinkTraceSink(&ring);
        // Unsets the global sink on every exit, including a failed check.
        const auto unset = qScopeGuard([] { setLinkTraceSink(nullptr); });
        QVERIFY(sendCommand(link, 50, {0, 1, 0, 0}));
        QVERIFY(sendCommand(link, 49, {1, 0, 0, 0}));
        QVERIFY(sendCommand(link, 51, {0, 0, 0, 0}));
        int frames = 0;
        QElapsedTimer t;
        t.start();
        // Receives for 1.5 s and counts every frame that is taken.
        while (t.elapsed() < 1500) {
            uint8_t block[64];
            if (link.bytesAvailable() >= 68 && link.receive(block, nullptr, 0))
                ++frames;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QCOMPARE(sendCommand(link, 52, {0, 0, 0, 0}), 1);
        QVERIFY(frames > 12); // of about 23 in 1.5 s, every 4th dropped
        QStringList counts;
        QStringList commands;
        TraceEntry count;
        // since(0, nullptr) returns every entry in the ring.
        for (const TraceEntry &e : ring.since(0, nullptr)) {
            if (e.what.contains(QLatin1String("sample frames in"))) {
                counts << e.what;
                count = e;
            } else if (e.transmit) {
                commands << e.what;
            }
        }
        // The commands in the order sent: only the rate command shows its data bytes.
        QCOMPARE(commands, (QStringList{"set rate (00 01 00 00)", "set channels", "start sampling", "stop sampling"}));
        // Within 1.5 s there is exactly one summary of the sample frames.
        QCOMPARE(counts.size(), 1);
        // The count is the first word of the summary text.
        const int counted = counts.first().section(QLatin1Char(' '), 0, 0).toInt();
        QVERIFY2(counted > 0 && counted <= frames, qPrintable(counts.first()));
        // Every 4th frame dropped: about one lost for three taken.
        static const QRegularExpression lostPart(
            QStringLiteral("^taken; (\\d+) frame\\(s\\) lost \\(gaps in the frame numbers\\)$"));
        const QRegularExpressionMatch m = lostPart.match(count.fate);
        QVERIFY2(m.hasMatch(), qPrintable(count.fate));
        const int lost = m.captured(1).toInt();
        // Within ±3 of one lost for every three taken: with 18 counted, lost must be from 5 to 7.
        QVERIFY2(lost * 3 >= counted - 3 && lost * 3 <= counted + 3, qPrintable(counts.first() + " / " + count.fate));
        // A summary that reports losses is flagged as an error.
        QVERIFY(count.error);
        // Commands, answers and one summary, not one entry per frame.
        QVERIFY(ring.total() < 12);
    }

    void stopFromAnotherThreadWhileReceiving()
    {
        DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        // Five rounds of start, receive and stop, to show that the stop works each time and not
        // only once.
        for (int round = 0; round < 5; ++round) {
            QVERIFY(sendCommand(link, 50, {0, 1, 0, 0}));
            QVERIFY(sendCommand(link, 49, {1, 2, 3, 4}));
            QVERIFY(sendCommand(link, 51, {0, 0, 0, 0}));
            std::atomic<bool> run{true};
            std::atomic<int> frames{0};
            std::atomic<int> passes{0};
            std::thread receiver([&] {
                while (run) {
                    if (link.bytesAvailable() >= 68) {
                        uint8_t block[64];
                        uint32_t unread;
                        // receive() is called only when a whole frame is buffered; its result adds
                        // to the count.
                        frames += link.receive(block, &unread, 0);
                    }
                    ++passes;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            // Stops only once the stream has really started.
            QTRY_VERIFY(frames > 3);
            // Sent from the test thread while the receiver thread is still reading the same link;
            // the result is not checked.
            sendCommand(link, 52, {0, 0, 0, 0});
            // The receiver reads on after the stop, what is left of the stream included.
            const int after = passes;
            QTRY_VERIFY(passes > after + 2);
            run = false;
            receiver.join();
            // The drive must have stopped before the next round starts sampling again.
            QTRY_VERIFY(!drive.streaming());
        }
    }

    // A failed register access says why, on either interface, in words the
    // engineer can act on.
    void registerRepliesSayWhy_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words");
        // The same five faults for each interface; the refusal words differ by protocol.
        for (bool rs485 : {false, true}) {
            const char *side = rs485 ? "RS485" : "RS232";
            QTest::addRow("%s unknown register", side)
                << rs485 << "unknown" << int(LinkStatus::Refused)
                << (rs485 ? "refused by the drive (illegal data address)" : "refused by the drive (unknown register)");
            QTest::addRow("%s value outside the limits", side)
                << rs485 << "range" << int(LinkStatus::Refused)
                << (rs485 ? "refused by the drive (illegal data value)" : "refused by the drive (value refused)");
            QTest::addRow("%s silent", side) << rs485 << "silent" << int(LinkStatus::NoAnswer) << "no answer";
            QTest::addRow("%s unplugged", side) << rs485 << "unplug" << int(LinkStatus::DeviceGone)
                                                << "the serial device is gone (adapter unplugged?)";
            QTest::addRow("%s closed", side) << rs485 << "closed" << int(LinkStatus::NotOpen) << "the port is not open";
        }
    }
    void registerRepliesSayWhy()
    {
        QFETCH(bool, rs485);
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, words);
        sim::SimOptions o;
        o.rs485 = rs485;
        // The simulator loads its register definitions from a database next to the test binary.
        o.database = QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        // The link driver and LinkSettings are globals set here and reset at the end of the test.
        setLinkDriver(&link);
        LinkSettings().rs485 = rs485;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, rs485 ? 2 : 0));
        // A good read first proves the link works, so the failure below comes from the fault.
        QVERIFY(readDriveRegister(kRunStateRegister).ok());
        if (fault == QLatin1String("silent"))
            drive.setSilent(true);
        else if (fault == QLatin1String("unplug"))
            drive.unplug();
        else if (fault == QLatin1String("closed"))
            link.close();
        // F0-13 takes 0.00..650.00 (raw 65000 at most); 0xF0FF is no register of this drive.
        const RegisterReply r = fault == QLatin1String("range") ? writeDriveRegister(0xF00D, 65535)
                                : fault == QLatin1String("unknown") ? readDriveRegister(0xF0FF)
                                                                    : readDriveRegister(0xF00D);
        QCOMPARE(int(r.status), status);
        QCOMPARE(describeReply(r), words);
        setLinkDriver(nullptr);
        LinkSettings() = LinkSettingsData{};
    }
};

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
