// A drive that goes silent in the middle of a run: the run ends within two
// seconds of its first unanswered request with one line, whatever the run
// and the interface, after the requests the link's rules allow and no more.
#include "DriveSimulator.h"
#include "TestSupport.h"
#include "link/LinkTrace.h"
#include "link/SerialLinkDriver.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterCompare.h"
#include "paramdb/ParameterRules.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace dr420;
using dr420::sim::DriveSimulator;
using dr420::sim::SimOptions;

namespace {
constexpr int kParameters = 40;
constexpr int kBeforeSilence = 10;
constexpr qint64 kGoalMs = 2000;

ParameterList parameters()
{
    ParameterList list;
    for (int i = 0; i < kParameters; ++i) {
        ParameterRecord r;
        r.PNO = QStringLiteral("F%1-%2").arg(i / 20).arg(i % 20, 2, 10, QLatin1Char('0'));
        r.RW = kReadWrite;
        r.Value = QStringLiteral("7");
        r.MinVal = QStringLiteral("0");
        r.MaxVal = QStringLiteral("100");
        list.push_back(r);
    }
    return list;
}

// The link's frames from when the drive fell silent, and the time since the
// first request went out.
class Frames final : public LinkTraceSink
{
public:
    void trace(const TraceEntry &entry) override
    {
        if (entry.transmit && !firstSent.isValid())
            firstSent.start();
        entries << entry;
    }
    QElapsedTimer firstSent;
    QList<TraceEntry> entries;
};
} // namespace

class TestSilentDrive : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ParameterTable().clear();
        LinkSettings() = LinkSettingsData{};
        setLinkDriver(nullptr);
    }

    void runEndsSoonAfterTheDriveFallsSilent_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<QString>("run");
        for (bool rs485 : {false, true})
            for (const char *run : {"read", "write", "compare", "restore"})
                QTest::addRow("%s %s", rs485 ? "RS485" : "RS232", run) << rs485 << QString::fromLatin1(run);
    }
    void runEndsSoonAfterTheDriveFallsSilent()
    {
        QFETCH(bool, rs485);
        QFETCH(QString, run);
        SimOptions o;
        o.rs485 = rs485;
        DriveSimulator drive(o);
        QVERIFY(drive.start());
        const ParameterList list = parameters();
        for (const ParameterRecord &r : list)
            drive.defineRegister(PnoToAddress(r.PNO), 3); // differs from the list: restore writes every one
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, rs485 ? 2 : 0));
        setLinkDriver(&link);
        LinkSettings().rs485 = rs485;
        ParameterTable() = list;
        QStringList numbers;
        for (const ParameterRecord &r : list)
            numbers << r.PNO;

        // Each run as the same three calls: a step, finished, the early end's line.
        std::function<void()> step;
        std::function<bool()> finished;
        std::function<QString()> endLine;
        std::function<int()> notDone;
        std::unique_ptr<TransferRun> transfer;
        std::unique_ptr<DriveSnapshot> snapshot;
        std::unique_ptr<RestoreRun> restore;
        if (run == QLatin1String("read") || run == QLatin1String("write")) {
            transfer = std::make_unique<TransferRun>(run == QLatin1String("read") ? TransferRun::Read : TransferRun::Write,
                                                     numbers);
            step = [&] { transfer->step(); };
            finished = [&] { return transfer->finished(); };
            endLine = [&] { return transfer->endLine(); };
            notDone = [&] { return transfer->notDone(); };
        } else if (run == QLatin1String("compare")) {
            snapshot = std::make_unique<DriveSnapshot>(list);
            step = [&] { snapshot->step(); };
            finished = [&] { return snapshot->finished(); };
            endLine = [&] { return snapshot->endLine(); };
            notDone = [&] { return snapshot->notDone(); };
        } else {
            ParameterList current = list;
            for (ParameterRecord &r : current)
                r.Value = QStringLiteral("3");
            restore = std::make_unique<RestoreRun>(list, current);
            QCOMPARE(int(restore->planned().size()), kParameters);
            step = [&] { restore->step(); };
            finished = [&] { return restore->finished(); };
            endLine = [&] { return restore->endLine(); };
            notDone = [&] { return restore->notDone(); };
        }
        for (int i = 0; i < kBeforeSilence; ++i)
            step();
        QVERIFY(endLine().isEmpty());
        Frames frames;
        setLinkTraceSink(&frames);
        const auto untrace = qScopeGuard([] { setLinkTraceSink(nullptr); });
        drive.setSilent(true);
        while (!finished())
            step();
        const qint64 ms = frames.firstSent.elapsed();
        setLinkTraceSink(nullptr);
        // RS232: the first request goes once more (the drive had been
        // answering) and waits for a late answer, the next time out at once
        // until the run gives up. RS485: the first request, once more, and
        // its late wait end the run. Nothing answered.
        QStringList fates;
        for (const TraceEntry &e : std::as_const(frames.entries))
            for (const char *fate : {"sent again", "sent", "time-out"})
                if (e.fate.startsWith(QLatin1String(fate))) {
                    fates << QLatin1String(fate);
                    break;
                }
        QStringList expected{"sent", "time-out", "sent again", "time-out"};
        for (int i = 1; !rs485 && i < AnswerGuard::kGiveUpAfter; ++i)
            expected << QStringList{"sent", "time-out"};
        QCOMPARE(fates, expected);
        QCOMPARE(frames.entries.size(), expected.size());
        QVERIFY2(ms <= kGoalMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        // Values read ahead in a block before the drive fell silent are true
        // values: the end may come after more than kBeforeSilence. On RS485
        // the link itself waited out its late wait, so one parameter tells.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^The drive stopped answering after (\\d+) of %1 parameters$").arg(kParameters))
                .match(endLine());
        QVERIFY2(m.hasMatch(), qPrintable(endLine()));
        const int before = m.captured(1).toInt();
        QVERIFY2(before >= kBeforeSilence && before <= kParameters, qPrintable(endLine()));
        if (run == QLatin1String("write") || run == QLatin1String("restore"))
            QCOMPARE(before, kBeforeSilence);
        QCOMPARE(notDone(), kParameters - before - (rs485 ? 1 : AnswerGuard::kGiveUpAfter));
        if (restore) {
            QVERIFY(!restore->allDone());
            QVERIFY(restore->summary().startsWith(QLatin1String("0 of 40 function code(s) restored and verified;")));
        }
    }
};

QTEST_GUILESS_MAIN(TestSilentDrive)
#include "tst_silentdrive.moc"
