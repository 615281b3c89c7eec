/*
 * Checks the scope tools (Trigger, measure and Recorder) against the simulator's known waveforms.
 * waveforms() rebuilds, from sim::sampleValue, the decoded sample sets the receive path would
 * produce, so each test can compare results against exact expected values. Triggers are fed in
 * batches as the sampling sink delivers them, measurements are checked against the analytic min,
 * max, mean, RMS and frequency, and the Recorder is run twice: once behind a live simulated link
 * with dropped frames, and once against disks that fill. The recording test sets the global link
 * driver and must set it back to nullptr when it ends.
 */
#include "DriveSimulator.h"
#include "TestSupport.h"
#include "link/SerialLinkDriver.h"
#include "scope/SamplingState.h"
#include "scope/ScopeTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace dr420;

namespace {
// The simulator's waveforms as decoded sets: 1 sine 1000±1000 (1 s), 2 ramp
// 0..2000 (4 s), 3 square 500/1500 (1 s), 4 signed sine ∓1000 (2 s).
std::vector<SampleSet> waveforms(int from, int count, int intervalMs = 2)
{
    // Set i gets time i * intervalMs, so with 2 ms, set 5 is at 10 ms; `from` lets a caller start
    // mid-stream with matching times.
    std::vector<SampleSet> sets;
    for (int i = from; i < from + count; ++i) {
        SampleSet s;
        s.time = float(i * intervalMs);
        // Channel 4's 16-bit raw value is reinterpreted as int16_t so the signed sine comes out
        // negative, e.g. raw 65036 becomes -500; channels 1 to 3 stay unsigned.
        for (int v = 1; v <= 4; ++v)
            s.value[size_t(v - 1)] = v == 4 ? float(int16_t(sim::sampleValue(v, i, intervalMs)))
                                            : float(sim::sampleValue(v, i, intervalMs));
        sets.push_back(s);
    }
    return sets;
}

// The open file at `path` in this process turns into /dev/full: every write
// to it from now on fails as on a full disk.
bool becomesDevFull(const QString &path)
{
    // /proc/self/fd link targets are absolute resolved paths, so the path is canonicalised before
    // comparing; a file that does not exist gives an empty target and nothing matches.
    const QString target = QFileInfo(path).canonicalFilePath();
    // Returns false if /dev/full cannot be opened or no descriptor of this process points at the
    // file.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        return false;
    bool swapped = false;
    // Each entry in /proc/self/fd is a symlink named by its descriptor number; System is included
    // so these links are listed along with plain files.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target) {
            // dup2 replaces the descriptor in place, so whoever holds it keeps the same number but
            // now writes to /dev/full; only the first matching descriptor is swapped.
            swapped = ::dup2(full, fd.fileName().toInt()) >= 0;
            break;
        }
    }
    ::close(full);
    return swapped;
}

// pretrigger is a percentage of the window, not a count of sets: the defaults of 20 and 2000 put
// the edge at set 400.
TriggerSettings settings(TriggerSettings::Mode mode, int channel, bool rising, double level, int pre = 20,
                         int window = 2000)
{
    TriggerSettings t;
    t.mode = mode;
    t.channel = channel;
    t.rising = rising;
    t.level = level;
    t.pretrigger = pre;
    t.window = window;
    return t;
}
} // namespace

class TestScopeTools : public QObject
{
    Q_OBJECT
private slots:
    // Each row is a channel, an edge direction, a level the waveform crosses, and a pre-trigger
    // percentage.
    void triggerCapturesTheWindowAroundTheEdge_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("rising");
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("pre");
        QTest::newRow("sine rising at its mean, 20 %") << 1 << true << 1000.0 << 20;
        QTest::newRow("sine falling at its mean, 20 %") << 1 << false << 1000.0 << 20;
        QTest::newRow("square rising, no pre-trigger") << 3 << true << 1000.0 << 0;
        QTest::newRow("signed sine falling below zero, 90 %") << 4 << false << -500.0 << 90;
    }
    void triggerCapturesTheWindowAroundTheEdge()
    {
        QFETCH(int, channel);
        QFETCH(bool, rising);
        QFETCH(double, level);
        QFETCH(int, pre);
        // A 1000-set window, so the edge lands at pre * 10, e.g. 90 % gives set 900.
        Trigger trigger(settings(TriggerSettings::Single, channel, rising, level, pre, 1000));
        // Fed in frames of 16 sets, as the receive thread hands them on.
        const std::vector<SampleSet> all = waveforms(0, 8000);
        // The last batch is cut at the end of the data; 8000 sets divide into exactly 500 batches
        // of 16.
        for (size_t at = 0; at < all.size(); at += 16)
            trigger.feed(std::vector<SampleSet>(all.begin() + qsizetype(at), all.begin() + qsizetype(std::min(at + 16, all.size()))));
        const std::optional<TriggerCapture> c = trigger.take();
        QVERIFY(c);
        QCOMPARE(int(c->sets.size()), 1000);
        // The pre-trigger percentage is rounded to a set index: 20 % of 1000 is 200, and 0 % is 0.
        QCOMPARE(c->triggerAt, int(std::lround(pre / 100.0 * 1000)));
        // With no pre-trigger the sample before the edge is not in the capture, so it is found in
        // `all` from the first set's time: time 1000 ms at 2 ms steps is index 500, and the set
        // before is 499.
        const float before = c->triggerAt > 0 ? c->sets[size_t(c->triggerAt - 1)].value[size_t(channel - 1)]
                                              : all[size_t(c->sets[0].time / 2) - 1].value[size_t(channel - 1)];
        const float at = c->sets[size_t(c->triggerAt)].value[size_t(channel - 1)];
        // The edge is the first sample on the far side of the level: before is strictly below it
        // and the trigger sample is at or above it when rising, and the reverse when falling.
        if (rising)
            QVERIFY2(before < level && level <= at, qPrintable(QStringLiteral("%1 %2").arg(before).arg(at)));
        else
            QVERIFY2(before > level && level >= at, qPrintable(QStringLiteral("%1 %2").arg(before).arg(at)));
        // The window is contiguous: 2 ms steps throughout.
        for (size_t i = 1; i < c->sets.size(); ++i)
            QCOMPARE(c->sets[i].time - c->sets[i - 1].time, 2.0f);
        // Single: one capture and no more.
        QCOMPARE(trigger.captures(), 1);
        // Once a Single capture has been taken, the trigger is disarmed and take() returns nothing
        // a second time.
        QVERIFY(!trigger.armed());
        QVERIFY(!trigger.take());
    }

    void normalRearmsAndANeverCrossedLevelCapturesNothing()
    {
        // A 200-set window (400 ms) fits well inside one 1 s period, so each rising crossing can
        // yield its own capture.
        Trigger normal(settings(TriggerSettings::Normal, 1, true, 1000.0, 20, 200));
        // 5000 sets at 2 ms cover 10 s, which holds about ten rising mean crossings; the check
        // allows one fewer.
        normal.feed(waveforms(0, 5000)); // 10 s of a 1 s sine
        QVERIFY(normal.captures() >= 9);
        // Normal mode rearms after each capture, unlike Single.
        QVERIFY(normal.armed());
        const std::optional<TriggerCapture> last = normal.take();
        QVERIFY(last);
        // Each capture starts one period after the one before: the trigger sample is at a rising mean crossing.
        const float t = last->triggerTime();
        // Within 4 ms of a whole second, i.e. no more than two samples either side of the
        // crossing.
        QCOMPARE(std::fmod(double(t), 1000.0) < 4 || std::fmod(double(t), 1000.0) > 996, true);

        // The sine only reaches 2000, so a level of 2500 is never crossed.
        Trigger never(settings(TriggerSettings::Normal, 1, true, 2500.0));
        never.feed(waveforms(0, 5000));
        QCOMPARE(never.captures(), 0);
        QVERIFY(!never.take());
        // Off mode captures nothing, even with a level the sine does cross.
        Trigger off(settings(TriggerSettings::Off, 1, true, 1000.0));
        off.feed(waveforms(0, 5000));
        QCOMPARE(off.captures(), 0);
    }

    void measurementsOfTheKnownWaveforms_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("rms");
        QTest::addColumn<double>("hz");
        // 8 s at 2 ms: whole periods of each.
        QTest::newRow("sine") << 1 << 0.0 << 2000.0 << 1000.0 << std::sqrt(1000.0 * 1000 + 1000.0 * 1000 / 2) << 1.0;
        // The ramp steps by 1 a sample, 0..1999 over 2000 samples, so its mean is 999.5 and its
        // RMS is close to 1999/√3 ≈ 1154.1.
        QTest::newRow("ramp") << 2 << 0.0 << 1999.0 << 999.5 << 1999.0 / std::sqrt(3.0) << 0.25;
        // Half the time at 500 and half at 1500: RMS sqrt((250000 + 2250000)/2) ≈ 1118.0.
        QTest::newRow("square") << 3 << 500.0 << 1500.0 << 1000.0 << std::sqrt((500.0 * 500 + 1500.0 * 1500) / 2) << 1.0;
        // The signed sine has a 2 s period, hence 0.5 Hz, and zero mean.
        QTest::newRow("signed sine") << 4 << -1000.0 << 1000.0 << 0.0 << 1000 / std::sqrt(2.0) << 0.5;
    }
    void measurementsOfTheKnownWaveforms()
    {
        QFETCH(int, channel);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, mean);
        QFETCH(double, rms);
        QFETCH(double, hz);
        // 4000 sets at 2 ms are 8 s: 8 sine periods, 2 ramp periods and 4 signed-sine periods.
        const std::vector<SampleSet> sets = waveforms(0, 4000);
        std::vector<float> t, v;
        for (const SampleSet &s : sets) {
            t.push_back(s.time);
            v.push_back(s.value[size_t(channel - 1)]);
        }
        // The range is inclusive, from first to last index, so 0..3999 covers every set.
        const ChannelMeasurement m = measure(t.data(), v.data(), 0, int(v.size()) - 1);
        // Within 1 % of a scale: the span for min, max and mean (±20 for the sine's 2000), and the
        // value itself for RMS and frequency.
        const auto near = [](double a, double b, double scale) { return std::abs(a - b) <= 0.01 * scale; };
        const double span = max - min;
        QVERIFY2(near(m.min, min, span) && near(m.max, max, span), qPrintable(QStringLiteral("%1..%2").arg(m.min).arg(m.max)));
        QVERIFY2(near(m.mean, mean, span), qPrintable(QString::number(m.mean)));
        QVERIFY2(near(m.rms, rms, rms), qPrintable(QString::number(m.rms)));
        QVERIFY2(near(m.frequencyHz, hz, hz), qPrintable(QString::number(m.frequencyHz)));
        QCOMPARE(m.peakToPeak, m.max - m.min);
        // A flat line has no frequency.
        const std::vector<float> flat(100, 5.0f);
        // The flat line reuses the first 100 times from t, which are enough for indices 0..99.
        QCOMPARE(measure(t.data(), flat.data(), 0, 99).frequencyHz, 0.0);
    }

    // Every sample that came is recorded, at its own time: a frame the drive
    // dropped leaves a gap in time_ms, not a shift of what follows.
    void recordingFromTheSimulatorKeepsEverySample()
    {
        sim::SimOptions o;
        // The simulator drops every 7th sample frame, which leaves gaps in the drive's frame and
        // sample counts.
        o.dropEvery = 7;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        // A global: the sampling calls below go through it, and it is reset to nullptr at the end.
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        test::RecordingMessages dialogs;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.csv"));
        Recorder recorder;
        QString error;
        // Columns follow the order of the channel list, {3, 1}, not channel order: the square
        // comes before the sine.
        QVERIFY(recorder.open(path, {3, 1}, {QStringLiteral("Square"), QStringLiteral("Sine")}, &error));
        Trigger trigger(settings(TriggerSettings::Single, 1, true, 1000.0, 20, 200));
        QVERIFY(startDriveSampling(1, {1, 0, 3, 0}, [](int) {}));
        SamplingEngine engine;
        // Each batch goes to both consumers, so the trigger sees exactly the sets that are
        // recorded.
        engine.setSampleSink([&](const std::vector<SampleSet> &sets, int refused, int lost) {
            recorder.feed(sets, refused, lost);
            trigger.feed(sets);
        });
        SamplingSetup setup;
        // Bits 0 and 2: channels 1 and 3.
        setup.channelMask = 0b101;
        setup.interval = 2;
        engine.start(setup, [](const AcquisitionBuffers &) {});
        // Waits until more than 1500 sets are buffered, allowing up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(test::bufferedCount(engine) > 1500, 10000);
        // Order matters: stop the drive, then the threads so no batch arrives late, and only then
        // close the recorder so its counts are final.
        stopDriveSampling();
        engine.stopThreads();
        recorder.close();
        const unsigned decoded = engine.buffers().sampleIndex;
        QCOMPARE(recorder.rows(), qint64(decoded));
        const int lost = engine.lostFrames();
        QCOMPARE(recorder.lost(), lost);
        // Frames sent = frames received (decoded / 16) + lost, and every 7th was dropped: 1600
        // sets are 100 frames, 116 were sent, and 116 / 7 = 16 were lost.
        QCOMPARE(lost, int(decoded / 16 + lost) / 7); // every 7th of the frames sent
        QVERIFY(trigger.captures() == 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("time_ms,Square,Sine"));
        // One header line, one line per row, and the empty piece after the final newline.
        QCOMPARE(lines.size(), int(decoded) + 2); // header, rows, the empty end
        qint64 sample = 0; // the drive's count
        for (unsigned i = 0; i < decoded; ++i, ++sample) {
            // At the start of every 7th frame the drive's count skips the 16 sets that never came:
            // sample 96 begins frame 6, the 7th, so the next row is sample 112.
            if (sample % 16 == 0 && (sample / 16 + 1) % 7 == 0)
                sample += 16; // 16 sets of two channels a frame
            // The time column is 2 * sample ms and the values are written as integers, with the
            // square column before the sine.
            QCOMPARE(lines[int(i) + 1], QByteArray::number(2 * sample) + ',' +
                                            QByteArray::number(sim::sampleValue(3, sample, 2)) + ',' +
                                            QByteArray::number(sim::sampleValue(1, sample, 2)));
        }
        QCOMPARE(lines[int(decoded) + 1], QByteArray());
        // The byte count the recorder reports matches what actually reached the file.
        QCOMPARE(QFileInfo(path).size(), recorder.bytes());
        setLinkDriver(nullptr);
    }

    // A disk that fills up: the failure and its cause are known, the file
    // ends on its last whole line and holds the rows counted. The disk is a
    // small tmpfs that fills, or /dev/full, which refuses everything: as the
    // file itself (the header fails) or swapped in under the recording's
    // file once its first rows are in (the rows fail).
    void fullDiskStopsTheRecordingOnAWholeLine_data()
    {
        // Each row names the disk the recording goes to.
        QTest::addColumn<QString>("disk");
        QTest::newRow("small tmpfs") << "tmpfs";
        QTest::newRow("/dev/full from the header") << "header";
        QTest::newRow("/dev/full after 200 rows") << "rows";
    }
    void fullDiskStopsTheRecordingOnAWholeLine()
    {
        QFETCH(QString, disk);
        // Only used by the tmpfs row; the others ignore it.
        test::SmallFileSystem small(16);
        // Skips or fails, depending on the macro's setting, and gives the reason when no small
        // file system can be mounted.
        if (disk == QLatin1String("tmpfs") && !small.ok())
            DR420_SKIP_OR_FAIL(small.whyNot());
        QTemporaryDir dir;
        // tmpfs writes into the small file system; "header" uses /dev/full as the file itself;
        // "rows" starts from an ordinary temporary file.
        const QString path = disk == QLatin1String("tmpfs")    ? small.file(QStringLiteral("run.csv"))
                             : disk == QLatin1String("header") ? QStringLiteral("/dev/full")
                                                               : dir.filePath(QStringLiteral("run.csv"));
        Recorder recorder;
        QString error;
        const bool opened = recorder.open(path, {1, 2}, {QStringLiteral("A"), QStringLiteral("B")}, &error);
        // /dev/full refuses even the header, so open fails and reports the system's text for
        // ENOSPC.
        if (disk == QLatin1String("header")) {
            QVERIFY(!opened);
            QCOMPARE(error, QStringLiteral("No space left on device"));
            return;
        }
        QVERIFY2(opened, qPrintable(error));
        // 200 sets a round; their values are overwritten below.
        std::vector<SampleSet> sets(200);
        qint64 fed = 0;
        // At most 40 rounds (8000 rows); stops at the first round after the recorder reports
        // failure.
        for (int round = 0; round < 40 && !recorder.failed(); ++round) {
            // The swap happens before round 1 is fed, so round 0's 200 rows are already in the
            // file.
            if (disk == QLatin1String("rows") && round == 1)
                QVERIFY(becomesDevFull(path));
            for (size_t i = 0; i < sets.size(); ++i) {
                // Times continue across rounds: round 2, set 5 is (400 + 5) * 2 = 810 ms.
                sets[i].time = float(round * 200 + int(i)) * 2;
                sets[i].value = {12345.f, -321.f, 0, 0};
            }
            recorder.feed(sets, 0, 0);
            fed += qint64(sets.size());
            // A batch a round: the disk fills between whole batches.
            QTRY_VERIFY_WITH_TIMEOUT(recorder.rows() == fed || recorder.failed(), 5000);
        }
        recorder.close();
        QCOMPARE(recorder.error(), QStringLiteral("No space left on device"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("time_ms,A,B\n"));
        QVERIFY(text.endsWith('\n'));
        // Newlines minus the header equal rows(): a row the disk cut short is neither counted nor
        // left in the file.
        QCOMPARE(qint64(text.count('\n')) - 1, recorder.rows());
        if (disk == QLatin1String("rows"))
            QCOMPARE(recorder.rows(), qint64(200));
        else
            QVERIFY(recorder.rows() > 0 && recorder.rows() < 8000);
    }
};

QTEST_GUILESS_MAIN(TestScopeTools)
#include "tst_scopetools.moc"
