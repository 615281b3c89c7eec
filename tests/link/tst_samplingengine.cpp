/*
 * Checks the sampling engine in two ways: a scripted link feeds it prepared 64-byte frames with
 * gaps, to show how lost frames shift sample times, and a simulated drive on a serial device
 * covers real streaming, refused frames, a vanished link, long pauses and repeated start and stop.
 * The simulator tests mostly follow one order: start the simulator, open a SerialLinkDriver on its
 * device and register it with setLinkDriver, ask the drive to stream with startDriveSampling,
 * start the engine, wait, then stopDriveSampling and stopThreads, and finally unregister the
 * driver so the next test starts with none. The last parameterised test drives the same path
 * through ScopeRun, which must refuse bad settings before sending anything.
 */
#include "DriveSimulator.h"
#include "TestSupport.h"
#include "link/SerialLinkDriver.h"
#include "scope/SamplingEngine.h"
#include "scope/ScopeRun.h"
#include "scope/SamplingState.h"

#include <QTest>
#include <QtAlgorithms>
#include <mutex>

using namespace dr420;

namespace {
// Hands the receive thread prepared frames, each with the count of frames
// missing before it, as a link that numbers its frames tells.
class FrameScript final : public LinkDriver
{
public:
    // One scripted frame: the 64 bytes receive() hands out, and the missed count that
    // missedFrames() reports after it.
    struct Frame {
        std::array<uint8_t, 64> data{};
        int missedBefore = 0;
    };
    // Registers itself as the global link driver on construction and unregisters on destruction,
    // so the engine reads these frames only while the object lives.
    explicit FrameScript(std::vector<Frame> frames)
        : m_frames(std::move(frames))
    {
        setLinkDriver(this);
    }
    ~FrameScript() override { setLinkDriver(nullptr); }
    int open(int, int, int, int, int) override { return 1; }
    void close() override {}
    int readRegister(uint8_t, uint16_t, uint32_t *) override { return 1; }
    int writeRegister(uint8_t, uint16_t, uint16_t) override { return 1; }
    // Reports one full sample frame while scripted frames remain and nothing after, so the reader
    // stops at the end of the script; receive() does not check the index itself and depends on
    // this being asked first.
    int bytesAvailable() override { return m_next < m_frames.size() ? kSampleFrameBytes : 0; }
    // Copies the next frame and sets the missed count that missedFrames() returns until the
    // following receive().
    int receive(uint8_t *data64, uint32_t *, int) override
    {
        const Frame &f = m_frames[m_next++];
        std::copy(f.data.begin(), f.data.end(), data64);
        m_missed = f.missedBefore;
        return 1;
    }
    int command(uint8_t, const uint8_t *, uint8_t *) override { return 1; }
    int missedFrames() override { return m_missed; }

private:
    std::vector<Frame> m_frames;
    // Advanced from the engine's receive thread, hence atomic.
    std::atomic<size_t> m_next{0};
    int m_missed = 0;
};
} // namespace

class TestSamplingEngine : public QObject
{
    Q_OBJECT
private slots:
    // The samples after lost frames come that many frames' sets later: in
    // the buffers and in what the sink (recording, trigger) is given.
    void lostFramesKeepTheirTime_data()
    {
        // Worked rows: mask 15 is four channels, so 64/(2·4) = 8 sets and 16 ms per frame at 2 ms,
        // and one lost frame moves the next start from 16 to 32. Mask 7 is three channels, 10 sets
        // (4 bytes unused), 100 ms per frame, so five lost before the third frame put it at 100 +
        // 100 + 500 = 700. Mask 4 is one channel, 32 sets, 128 ms, so two lost before the first
        // frame start it at 256.
        QTest::addColumn<unsigned>("mask");
        QTest::addColumn<float>("interval");
        QTest::addColumn<QList<int>>("missedBefore"); // a frame each
        QTest::addColumn<QList<float>>("frameStarts"); // ms
        QTest::newRow("none lost") << 15u << 2.0f << QList<int>{0, 0, 0} << QList<float>{0, 16, 32};
        QTest::newRow("one lost, four channels") << 15u << 2.0f << QList<int>{0, 1, 0} << QList<float>{0, 32, 48};
        QTest::newRow("a burst, three channels")
            << 7u << 10.0f << QList<int>{0, 0, 5, 0} << QList<float>{0, 100, 700, 800};
        QTest::newRow("the first ones lost, one channel")
            << 4u << 4.0f << QList<int>{2, 0, 1} << QList<float>{256, 384, 640};
    }
    void lostFramesKeepTheirTime()
    {
        QFETCH(unsigned, mask);
        QFETCH(float, interval);
        QFETCH(QList<int>, missedBefore);
        QFETCH(QList<float>, frameStarts);
        // Every row sets at least one bit, so the division below never sees zero channels.
        const int channels = qPopulationCount(mask);
        const int setsPerFrame = 64 / (2 * channels);
        std::vector<FrameScript::Frame> frames;
        for (int f = 0; f < missedBefore.size(); ++f) {
            FrameScript::Frame frame;
            // Only the first byte of each two-byte sample is written, the second stays zero; every
            // channel of frame f's set s carries f·64 + s, which fits a byte in every row (largest
            // 3·64 + 9 = 201).
            for (int i = 0; i < setsPerFrame * channels; ++i)
                frame.data[size_t(2 * i)] = uint8_t(f * 64 + i / channels); // each set's value says where it came from
            frame.missedBefore = missedBefore[f];
            frames.push_back(frame);
        }
        FrameScript link(frames);
        SamplingEngine engine;
        std::vector<SampleSet> sunk;
        // Starts at -1 so a sink that is never called fails the comparison with the lost count,
        // even in the row where nothing is lost.
        int sunkLost = -1;
        engine.setSampleSink([&](const std::vector<SampleSet> &sets, int, int lost) {
            sunk.insert(sunk.end(), sets.begin(), sets.end()); // the receive thread, alone until stopThreads()
            sunkLost = lost;
        });
        engine.start({mask, interval, {}}, nullptr);
        // Samples of lost frames are not filled in, so the engine should end with exactly the
        // scripted frames' sets.
        const unsigned decoded = unsigned(frames.size()) * unsigned(setsPerFrame);
        // Waits, under the engine's sample lock, until the receive thread has stored every set of
        // the script.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard<std::mutex> g(engine.sampleLock());
                                     return engine.buffers().sampleIndex == decoded;
                                 }()),
                                 5000);
        // After the threads stop, the sink vector and the buffers belong to the test thread alone
        // for the checks below.
        engine.stopThreads();
        int lost = 0;
        for (int m : missedBefore)
            lost += m;
        QCOMPARE(engine.lostFrames(), lost);
        QCOMPARE(sunkLost, lost);
        QCOMPARE(engine.failures(), 0);
        const AcquisitionBuffers &b = engine.buffers();
        QCOMPARE(b.counts[0], decoded); // lost samples are not made up
        QCOMPARE(sunk.size(), size_t(decoded));
        // Buffers are indexed by channel number, so the check reads the lowest enabled channel;
        // mask 4 gives channel 2.
        const int first = qCountTrailingZeroBits(mask);
        for (unsigned i = 0; i < decoded; ++i) {
            const int frame = int(i) / setsPerFrame;
            const int set = int(i) % setsPerFrame;
            // Example, row "one lost": i = 9 is frame 1, set 1, so 32 + 1·2 = 34 ms.
            const float time = frameStarts[frame] + float(set) * interval;
            QCOMPARE(b.time[i], time);
            QCOMPARE(sunk[i].time, time);
            QCOMPARE(b.channel[size_t(first)][i], float(frame * 64 + set));
        }
        // takeLostFrames returns the count and clears it, as the next line checks.
        QCOMPARE(engine.takeLostFrames(), lost);
        QCOMPARE(engine.lostFrames(), 0);
    }

    void samplesArriveWithTheirWaveformsThenStop()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        test::RecordingMessages dialogs;
        // Choices go by slot: slot 0 gets 1 and slot 2 gets 4, matching mask 0b101 below; the
        // first argument 1 goes with the engine's 2 ms interval, as 15 goes with 30 ms further
        // down.
        QVERIFY(startDriveSampling(1, {1, 0, 4, 0}, [](int) {}));
        SamplingEngine engine;
        std::atomic<int> handovers{0};
        SamplingSetup setup;
        setup.channelMask = 0b101;
        setup.interval = 2;
        // Only channel 2 is signed, so its expected values are reinterpreted as int16_t while
        // channel 0 stays unsigned.
        setup.isSigned = {false, false, true, false};
        engine.start(setup, [&](const AcquisitionBuffers &) { ++handovers; });
        QVERIFY(acquiring());
        QTRY_VERIFY_WITH_TIMEOUT(test::bufferedCount(engine) > 200, 5000);
        stopDriveSampling();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        engine.stopThreads();
        QVERIFY(!acquiring());
        QVERIFY(handovers > 0);
        QCOMPARE(engine.takeFailures(), 0);
        const AcquisitionBuffers &b = engine.buffers();
        // The checks expect no gaps: each sample's time is its index times the 2 ms interval.
        for (unsigned i = 0; i < b.counts[0]; ++i) {
            QCOMPARE(b.time[i], float(2 * i));
            QCOMPARE(b.channel[0][i], float(sim::sampleValue(1, i, 2)));
            QCOMPARE(b.channel[2][i], float(int16_t(sim::sampleValue(4, i, 2))));
        }
        // A normal run must raise no dialog.
        QVERIFY(dialogs.messages.isEmpty());
        setLinkDriver(nullptr);
    }

    void refusedFramesAreCounted()
    {
        sim::SimOptions o;
        // The simulator spoils every third frame, so failures climb steadily and three are enough
        // to wait for.
        o.corruptEvery = 3;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        QVERIFY(startDriveSampling(1, {1, 2, 3, 4}, [](int) {}));
        SamplingEngine engine;
        engine.start({15u, 2, {}}, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(engine.failures() >= 3, 5000);
        stopDriveSampling();
        engine.stopThreads();
        // takeFailures hands over the count and resets it, so failures() reads zero afterwards.
        QVERIFY(engine.takeFailures() >= 3);
        QCOMPARE(engine.failures(), 0);
        setLinkDriver(nullptr);
    }

    void refusalsHaveTheirMessages()
    {
        test::ScriptedLink link;
        test::RecordingMessages dialogs;
        // With the link not answering, starting is refused and the user gets exactly one message,
        // of the question kind.
        link.answers = false;
        QVERIFY(!startDriveSampling(1, {1, 0, 0, 0}, [](int) {}));
        QCOMPARE(dialogs.texts(), QStringList{"Serial port is not open!"});
        QCOMPARE(dialogs.messages.first().icon, MessageIcon::Question);
    }

    void lostLinkEndsSamplingByItself_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cable pulled") << "unplug" << "the serial device is gone";
        QTest::newRow("stream stops, port stays") << "stream stops" << "no sample frame arrived for 1.0 s";
    }
    void lostLinkEndsSamplingByItself()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        sim::SimOptions o;
        // Streaming for 300 ms and then going quiet leaves the port open, so only the engine's
        // frame time-out can notice; the row's reason names 1.0 s for four channels at 2 ms.
        if (fault == QLatin1String("stream stops"))
            o.streamStopsAfterMs = 300;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        QVERIFY(startDriveSampling(1, {1, 2, 3, 4}, [](int) {}));
        SamplingEngine engine;
        std::atomic<int> lost{0};
        QString told;
        std::mutex toldLock;
        // The third argument is called when the engine gives up on the link, possibly from its own
        // thread, hence the lock around the reason.
        engine.start({15u, 2, {}}, nullptr, [&](const QString &why) {
            std::lock_guard<std::mutex> g(toldLock);
            told = why;
            ++lost;
        });
        QTRY_VERIFY_WITH_TIMEOUT(test::bufferedCount(engine) > 100, 5000);
        if (fault == QLatin1String("unplug"))
            drive.unplug();
        // The engine must end acquisition by itself, before stopThreads is called.
        QTRY_COMPARE_WITH_TIMEOUT(lost.load(), 1, 3000);
        QVERIFY(!acquiring());
        engine.stopThreads();
        // Checked again after stopThreads, so a second report during shutdown would fail.
        QCOMPARE(lost.load(), 1);
        std::lock_guard<std::mutex> g(toldLock);
        QVERIFY2(told.startsWith(reason), qPrintable(told));
        QCOMPARE(engine.lostReason(), told);
        QVERIFY(engine.buffers().counts[0] > 100); // what came before stays
        setLinkDriver(nullptr);
    }

    void pausesShorterThanTheLimitAreNoLoss()
    {
        // One channel at 30 ms: a frame only every 960 ms, well inside the limit.
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        QVERIFY(startDriveSampling(15, {1, 0, 0, 0}, [](int) {}));
        SamplingEngine engine;
        std::atomic<int> lost{0};
        // One channel gives 32 sets per frame; the time-out is 1000 ms plus two frames' time, 1000
        // + 2·32·30 = 2920 ms, so the 1500 ms silence below stays inside it.
        const SamplingSetup setup{1u, 30, {}};
        QCOMPARE(SamplingEngine::streamTimeoutMs(setup), 1000 + 2 * 32 * 30);
        engine.start(setup, nullptr, [&](const QString &) { ++lost; });
        drive.setSilent(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a pause
        drive.setSilent(false);
        // 64 sets are two frames, showing that streaming resumed after the pause.
        QTRY_VERIFY_WITH_TIMEOUT(test::bufferedCount(engine) >= 64, 5000);
        QCOMPARE(lost.load(), 0);
        QVERIFY(acquiring());
        stopDriveSampling();
        engine.stopThreads();
        setLinkDriver(nullptr);
    }

    // Run with no channel on: the drive sends nothing, and that is no lost
    // link; a pulled cable still is.
    void noChannelIsNoLostLink()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        QVERIFY(startDriveSampling(1, {0, 0, 0, 0}, [](int) {}));
        SamplingEngine engine;
        std::atomic<int> lost{0};
        // Mask 0 selects no channel; waiting 1600 ms, past the 1.0 s named for a stopped stream,
        // shows that silence raises no loss here, while unplugging below still does.
        engine.start({0u, 2, {}}, nullptr, [&](const QString &) { ++lost; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        QCOMPARE(lost.load(), 0);
        QVERIFY(acquiring());
        drive.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(lost.load(), 1, 3000);
        engine.stopThreads();
        setLinkDriver(nullptr);
    }

    // Each engine owns its stop: stopping one leaves the other sampling.
    void twoEnginesStopApart()
    {
        SamplingEngine first;
        SamplingEngine second;
        std::atomic<int> handovers{0};
        // Both run with mask 0 and no link driver registered, so only their own threads and the
        // shared acquiring() state are exercised.
        first.start({0u, 2, {}}, nullptr);
        second.start({0u, 2, {}}, [&](const AcquisitionBuffers &) { ++handovers; });
        QVERIFY(first.isAcquiring() && second.isAcquiring() && acquiring());
        first.stopThreads();
        QVERIFY(!first.isAcquiring());
        QVERIFY(second.isAcquiring());
        QVERIFY(acquiring()); // one engine still acquires
        // Counting from here shows the second engine's handovers go on after the first engine
        // stopped.
        const int before = handovers.load();
        QTRY_VERIFY_WITH_TIMEOUT(handovers.load() >= before + 3, 2000); // its display thread goes on
        second.stopThreads();
        QVERIFY(!acquiring());
    }

    // One run as the window and the CLI make it, without a window: the
    // refusals before any traffic, then the drive's commands, samples, stop.
    void scopeRunChecksStartsAndStops_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("baud");
        QTest::addColumn<float>("interval");
        QTest::addColumn<int>("outcome");
        QTest::newRow("four channels at 2 ms") << false << 115200 << 2.0f << int(ScopeRun::Outcome::Started);
        QTest::newRow("RS485") << true << 115200 << 2.0f << int(ScopeRun::Outcome::Rs485);
        QTest::newRow("interval beyond 510 ms") << false << 115200 << 600.0f << int(ScopeRun::Outcome::IntervalTooLong);
        QTest::newRow("bandwidth at 19200") << false << 19200 << 2.0f << int(ScopeRun::Outcome::Bandwidth);
    }
    void scopeRunChecksStartsAndStops()
    {
        QFETCH(bool, rs485);
        QFETCH(int, baud);
        QFETCH(float, interval);
        QFETCH(int, outcome);
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        // Forgets what opening the device sent, so the checks below count only what ScopeRun
        // itself sends.
        drive.clearRequests();
        ScopeRunSettings settings;
        settings.choices = {1, 2, 3, 4};
        settings.isSigned = {false, false, false, true};
        settings.interval = interval;
        settings.baud = baud;
        settings.rs485 = rs485;
        ScopeRun run;
        QString message;
        // Each refusal row breaks one rule: RS485, an interval over 510 ms, or a baud setting of
        // 19200 for four channels at 2 ms; the device itself stays open at 115200 in every row.
        QCOMPARE(int(run.start(settings, nullptr, nullptr, &message)), outcome);
        if (outcome != int(ScopeRun::Outcome::Started)) {
            QVERIFY(!message.isEmpty());
            QVERIFY(drive.requests().isEmpty()); // refused before any traffic
            QVERIFY(!run.engine().isAcquiring());
        } else {
            QVERIFY(message.isEmpty());
            // Start must send exactly three requests counted over codes 49 to 51, and stop exactly
            // one with code 52; waiting for !streaming confirms the drive acted on it.
            QCOMPARE(drive.countRequests(50) + drive.countRequests(49) + drive.countRequests(51), 3);
            QTRY_VERIFY_WITH_TIMEOUT(test::bufferedCount(run.engine(), 4) > 100, 5000);
            run.stop();
            QVERIFY(!run.engine().isAcquiring());
            QCOMPARE(drive.countRequests(52), 1);
            QTRY_VERIFY(!drive.streaming());
        }
        setLinkDriver(nullptr);
    }

    void startAndStopRepeatedly()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        SamplingEngine engine;
        // Five rounds on one engine: each restart must work after the previous stopThreads, with
        // the drive stopped from the test thread while the receive thread may be mid-read.
        for (int round = 0; round < 5; ++round) {
            QVERIFY(startDriveSampling(1, {1, 2, 0, 0}, [](int) {}));
            engine.start({3u, 2, {}}, [](const AcquisitionBuffers &) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            stopDriveSampling(); // from this thread while the receiver reads
            engine.stopThreads();
        }
        // After all rounds the engine must hold at least one sample.
        QVERIFY(engine.buffers().counts[0] > 0);
        setLinkDriver(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSamplingEngine)
#include "tst_samplingengine.moc"
