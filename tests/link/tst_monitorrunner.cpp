// The monitor's polling thread: values that are the drive's, steps aside for
// the oscilloscope, for read and write runs and for a closed port, and says
// when the link is lost.
#include "LiveDrive.h"
#include "TestSupport.h"
#include "monitor/MonitorRunner.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"
#include "scope/SamplingState.h"

#include <QElapsedTimer>
#include <QTest>

#include <limits>

using namespace dr420;

namespace {
QString database()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

sim::SimOptions liveRs485()
{
    sim::SimOptions o;
    o.rs485 = true;
    o.database = database();
    o.live = true;
    o.runState = 1;
    return o;
}
} // namespace

class TestMonitorRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ParameterTable().clear();
        QVERIFY(LoadParameterTable(database()).loaded > 0);
    }
    void cleanup() { samplingActive() = false; }

    // Each value is the register's at its read: the count register (tenths
    // of seconds) against the round's time, in the snapshot and in the sink.
    void valuesAreTheDrivesAtTheirRead()
    {
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        MonitorRunner runner({QStringLiteral("U0-11"), QStringLiteral("U0-00")}, nullptr);
        std::mutex lock;
        struct Row {
            qint64 roundMs;
            qint64 readMs; // when the count's reply came
            QString count;
        };
        std::vector<Row> rows;
        runner.setRoundSink([&](qint64 ms, const QDateTime &, const std::vector<MonitorValue> &values) {
            std::lock_guard<std::mutex> g(lock);
            rows.push_back({ms, values[0].readAtMs, values[0].text()});
        });
        runner.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(runner.snapshot().rounds >= 8, 10000);
        runner.stop();
        QCOMPARE(runner.state(), MonitorRunner::State::Stopped);
        std::lock_guard<std::mutex> g(lock);
        // The count was read between the round's start and its reply: apart
        // by at most its own step (100 ms) and the longest such read.
        qint64 low = std::numeric_limits<qint64>::max(), high = std::numeric_limits<qint64>::min(), longest = 0;
        for (const Row &row : rows) {
            QVERIFY(row.readMs >= row.roundMs);
            const qint64 offset = row.count.toLongLong() * 100 - row.readMs;
            low = std::min(low, offset);
            high = std::max(high, offset);
            longest = std::max(longest, row.readMs - row.roundMs);
        }
        QVERIFY2(high - low <= 100 + longest + 20, qPrintable(QStringLiteral("%1..%2, reads up to %3 ms").arg(low).arg(high).arg(longest)));
        const MonitorRunner::Snapshot s = runner.snapshot();
        QCOMPARE(int(s.values.size()), 2);
        QVERIFY(s.values[1].live());
        QVERIFY(s.values[1].max >= s.values[1].min);
        QCOMPARE(s.failures, 0);
    }

    // Sampling, a read run and a closed port each stop the polling at once;
    // it resumes by itself when they are over.
    void stepsAsideAndResumes_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("the oscilloscope samples") << int(MonitorRunner::State::PausedSampling);
        QTest::newRow("a read run") << int(MonitorRunner::State::WaitingForRun);
        QTest::newRow("the port is closed") << int(MonitorRunner::State::PausedClosed);
    }
    void stepsAsideAndResumes()
    {
        QFETCH(int, reason);
        const auto state = MonitorRunner::State(reason);
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        MonitorRunner runner(defaultMonitorNumbers(ParameterTable()), nullptr);
        runner.start(0);
        QTRY_VERIFY(runner.snapshot().rounds >= 2);
        std::unique_ptr<TransferRun> run;
        if (state == MonitorRunner::State::PausedSampling)
            samplingActive() = true;
        else if (state == MonitorRunner::State::PausedClosed)
            runner.setLinkOpen(false);
        QElapsedTimer clock;
        clock.start();
        int handled = 0;
        if (state == MonitorRunner::State::WaitingForRun) {
            QStringList numbers;
            for (const ParameterRecord &r : ParameterTable())
                if (PnoHasRegister(r.PNO))
                    numbers << r.PNO;
            run = std::make_unique<TransferRun>(TransferRun::Read, numbers);
            run->step();
            ++handled;
        }
        QTRY_COMPARE(runner.state(), state);
        // Once it says so, not one request of its own goes out.
        const qint64 rounds = runner.snapshot().rounds;
        live.drive.clearRequests();
        if (run) {
            while (!run->finished()) {
                run->step();
                ++handled;
            }
            QCOMPARE(run->failures(), 0);
            // Every request the drive saw was the run's: no more than its parameters.
            QVERIFY(live.drive.countRequests(0x03) <= handled);
        } else {
            QTest::qWait(300);
            QVERIFY(live.drive.requests().isEmpty());
        }
        QCOMPARE(runner.snapshot().rounds, rounds);
        samplingActive() = false;
        runner.setLinkOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(runner.snapshot().rounds > rounds, 5000);
        QCOMPARE(runner.state(), MonitorRunner::State::Polling);
    }

    // The device goes away in the middle of a round: the values that round
    // did not reach are not shown as read in it.
    void deviceGoneMidRound()
    {
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        // Two runs a round (U0-00 and F0-11 are no neighbours); the cable
        // goes with the first request of the fourth round.
        live.drive.unplugAt(0x03, 2 * 3 + 1);
        MonitorRunner runner({QStringLiteral("U0-00"), QStringLiteral("F0-11")}, nullptr);
        std::mutex lock;
        std::vector<std::pair<bool, bool>> rows; // live or not, per value
        runner.setRoundSink([&](qint64, const QDateTime &, const std::vector<MonitorValue> &values) {
            std::lock_guard<std::mutex> g(lock);
            rows.emplace_back(values[0].live(), values[1].live());
        });
        runner.start(0);
        QTRY_COMPARE_WITH_TIMEOUT(runner.state(), MonitorRunner::State::LinkLost, 5000);
        runner.stop();
        std::lock_guard<std::mutex> g(lock);
        QCOMPARE(int(rows.size()), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY(rows[size_t(i)].first && rows[size_t(i)].second);
        QCOMPARE(rows[3], std::make_pair(false, false));
    }

    // The port closed under the monitor (the connection reopening it) is a
    // pause: once it is open again, the rounds go on.
    void portClosedAndReopenedIsNoLoss()
    {
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        MonitorRunner runner({QStringLiteral("U0-00")}, nullptr);
        runner.start(0);
        QTRY_VERIFY(runner.snapshot().rounds >= 2);
        live.link.close();
        QTest::qWait(200);
        QVERIFY(runner.state() != MonitorRunner::State::LinkLost);
        const qint64 rounds = runner.snapshot().rounds;
        QVERIFY(live.link.openDevice(live.drive.slavePath(), 115200, 2));
        QTRY_VERIFY_WITH_TIMEOUT(runner.snapshot().rounds > rounds, 5000);
        QCOMPARE(runner.state(), MonitorRunner::State::Polling);
    }

    // A shorter interval chosen during a long one takes effect at once.
    void intervalChangeTakesEffectAtOnce()
    {
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        MonitorRunner runner({QStringLiteral("U0-00")}, nullptr);
        runner.start(60000);
        QTRY_COMPARE(runner.snapshot().rounds, 1);
        runner.setInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(runner.snapshot().rounds >= 3, 3000);
    }

    // Nothing to watch: no rounds of nothing, no load.
    void nothingToWatchMakesNoRounds()
    {
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        QStringList refused;
        MonitorRunner runner({QStringLiteral("X9-99")}, &refused);
        QCOMPARE(refused.size(), 1);
        runner.start(0);
        QTest::qWait(200);
        QCOMPARE(runner.snapshot().rounds, 0);
    }

    // The device goes away: the state says so at once and nothing more is
    // tried; no value read before is shown as live.
    void lostLinkIsShown()
    {
        test::LiveDrive live(liveRs485());
        QVERIFY(live.open());
        MonitorRunner runner({QStringLiteral("U0-00")}, nullptr);
        runner.start(0);
        QTRY_VERIFY(runner.snapshot().rounds >= 2);
        live.drive.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(runner.state(), MonitorRunner::State::LinkLost, 5000);
        const MonitorRunner::Snapshot s = runner.snapshot();
        QVERIFY(!s.values[0].live());
        QCOMPARE(s.values[0].text(), QString());
        QTest::qWait(200);
        QCOMPARE(runner.snapshot().rounds, s.rounds);
    }
};

QTEST_GUILESS_MAIN(TestMonitorRunner)
#include "tst_monitorrunner.moc"
