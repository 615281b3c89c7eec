// The RS485 drive profiles on the wire, byte by byte through a raw port: the
// simulator set up in this process (through its setter) and as the program
// (through its flags), and the independent peer, each as the profile says.
#include "DriveSimulator.h"
#include "RawRtu.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace dr420;
using namespace dr420::test;

namespace {
// Station address every kind of drive is started with and every request is sent to.
constexpr int kStation = 7;
constexpr int kSlackMs = 250; // a loaded machine's scheduling, sanitizers included
constexpr int kQuietMs = 400; // nothing in this long: no answer

// A drive's behaviour for one row: the simulator's Modbus options, plus late answers in which
// every lateEvery-th answer is delayed by the next entry of lateMs, the entries taken in turn.
struct Profile {
    sim::ModbusProfile modbus;
    int lateEvery = 0;
    QList<int> lateMs;
};

// The simulator object in this process, the dr420-sim program, and a python3 peer; kTargetNames is
// indexed by these values to name the rows.
enum Target { InProcess, Program, Peer };
const char *const kTargetNames[] = {"sim", "dr420-sim", "peer"};

QString binFile(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Equal bounds give one number, others a range: msArg(300, 300) is "300", msArg(100, 400) is
// "100-400".
QString msArg(int low, int high)
{
    return low == high ? QString::number(low) : QStringLiteral("%1-%2").arg(low).arg(high);
}

// The profile as the command-line flags of the simulator or of the peer.
QStringList flags(Target target, const Profile &p, int baud)
{
    const sim::ModbusProfile &m = p.modbus;
    // Only the program gets --rs485, the baud rate and --only-03-06, and it spells the
    // strict-timing and double flags differently from the peer.
    const bool sim = target == Program;
    QStringList a{QStringLiteral("--db"), binFile("DR420.mdb"), QStringLiteral("--station"), QString::number(kStation)};
    if (sim)
        a << QStringLiteral("--rs485") << QStringLiteral("--baud") << QString::number(baud);
    if (sim && m.only03And06)
        a << QStringLiteral("--only-03-06");
    if (m.strictTiming)
        a << (sim ? QStringLiteral("--strict-timing") : QStringLiteral("--strict"));
    // Each flag appears only when its field leaves these values: answerMaxMs 0 or less,
    // doubleMinMs negative, doubleEvery 1, maxBlock 125.
    if (m.answerMaxMs > 0)
        a << QStringLiteral("--answer-ms") << msArg(m.answerMinMs, m.answerMaxMs);
    if (m.doubleMinMs >= 0)
        a << (sim ? QStringLiteral("--double-ms") : QStringLiteral("--double")) << msArg(m.doubleMinMs, m.doubleMaxMs);
    if (m.doubleEvery != 1)
        a << QStringLiteral("--double-every") << QString::number(m.doubleEvery);
    if (m.maxBlock != 125)
        a << QStringLiteral("--max-block") << QString::number(m.maxBlock);
    if (m.blockSilent)
        a << QStringLiteral("--block-silent");
    if (p.lateEvery > 0) {
        QStringList ms;
        for (int v : p.lateMs)
            ms << QString::number(v);
        // The delays go as one comma-separated list, so {100, 500} becomes "100,500".
        a << QStringLiteral("--late-every") << QString::number(p.lateEvery) << QStringLiteral("--late-ms")
          << ms.join(QLatin1Char(','));
    }
    return a;
}

// A drive of one of the three kinds with a profile, and a raw port on it.
class Drive
{
public:
    Drive(Target target, const Profile &profile, int baud)
    {
        // The in-process simulator gets its options before start and its profile only after a
        // successful start; if start fails, the port stays null and ok() reports false.
        if (target == InProcess) {
            sim::SimOptions o;
            o.rs485 = true;
            o.station = kStation;
            o.baud = baud;
            o.database = binFile("DR420.mdb");
            m_sim = std::make_unique<sim::DriveSimulator>(o);
            if (!m_sim->start())
                return;
            m_sim->setModbusProfile(profile.modbus);
            if (profile.lateEvery > 0)
                m_sim->setLateAnswers(profile.lateEvery, profile.lateMs);
            m_port = std::make_unique<RawRtuPort>(m_sim->slavePath(), baud);
            return;
        }
        // The peer runs under python3, with the script path DR420_RTU_PEER put in front of its
        // flags.
        const QString program =
            target == Program ? binFile("dr420-sim") : QStandardPaths::findExecutable(QStringLiteral("python3"));
        QStringList arguments = flags(target, profile, baud);
        if (target == Peer)
            arguments.prepend(QStringLiteral(DR420_RTU_PEER));
        m_process = std::make_unique<DeviceProcess>(program, arguments);
        // An empty path means the process gave no device, so again no port is made and ok() is
        // false.
        if (!m_process->path().isEmpty())
            m_port = std::make_unique<RawRtuPort>(m_process->path(), baud);
    }
    bool ok() const { return m_port && m_port->isOpen(); }
    RawRtuPort &port() { return *m_port; }

private:
    std::unique_ptr<sim::DriveSimulator> m_sim;
    std::unique_ptr<DeviceProcess> m_process;
    // Declared last, the port is destroyed first, so it closes before the simulator or process
    // behind it goes away.
    std::unique_ptr<RawRtuPort> m_port;
};

void addDriveColumns()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<Profile>("profile");
}

// One row per kind of drive (the peer only where it has the profile).
template <typename... Columns>
void addForEachDrive(const char *name, const Profile &profile, bool peerToo, const Columns &...columns)
{
    for (Target t : {InProcess, Program, Peer}) {
        if (t == Peer && !peerToo)
            continue;
        // Rows are named after the kind and the case, as "peer: 0x04 ignored"; the fold expression
        // then appends the extra columns in the order given.
        QTestData &row = QTest::addRow("%s: %s", kTargetNames[t], name) << int(t) << profile;
        (void)(row << ... << columns);
    }
}

// Takes a lambda without captures, converted to a function pointer, that sets fields on a fresh
// default profile.
Profile modbusProfile(void (*set)(sim::ModbusProfile &))
{
    Profile p;
    set(p.modbus);
    return p;
}

// The run-state read shared by the tests, answered with function 3, byte count 2 and value 3.
const QByteArray kReadRunState = rtuRequest(kStation, 3, 0x3000, 1);
const QByteArray kRunState = rtuFrame({kStation, 3, 2, 0, 3});
const QByteArray kReadF000 = rtuRequest(kStation, 3, 0xF000, 1); // F0-00, 2 in the sample database
const QByteArray kF000 = rtuFrame({kStation, 3, 2, 0, 2});
} // namespace

// Lets Profile serve as a test column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Profile)

#define START_DRIVE(baud)                                                                                              \
    QFETCH(int, target);                                                                                               \
    QFETCH(Profile, profile);                                                                                          \
    if (target == Peer && QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())                         \
        DR420_SKIP_OR_FAIL("no python3");                                                                               \
    Drive drive(Target(target), profile, baud);                                                                        \
    QVERIFY(drive.ok());                                                                                               \
    RawRtuPort &port = drive.port()

class TestRtuProfiles : public QObject
{
    Q_OBJECT
private slots:
    void onlyFunctions03And06_data()
    {
        addDriveColumns();
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer"); // empty: none
        const Profile plain;
        // With only03And06 set, the drive stays silent to every other function, whereas without it
        // a 0x04 draws exception 01.
        const Profile only = modbusProfile([](sim::ModbusProfile &m) { m.only03And06 = true; });
        // The peer knows nothing but 0x03 and 0x06 anyway.
        addForEachDrive("0x04 without the profile: exception 01", plain, false, rtuRequest(kStation, 4, 0x3000, 1),
                        rtuFrame({kStation, 0x84, 1}));
        addForEachDrive("0x04 ignored", only, true, rtuRequest(kStation, 4, 0x3000, 1), QByteArray());
        addForEachDrive("0x02 ignored", only, true, rtuRequest(kStation, 2, 0x3000, 1), QByteArray());
        addForEachDrive("0x10 ignored", only, true, rtuFrame({kStation, 0x10, 0x30, 0x00, 0, 1, 2, 0, 1}),
                        QByteArray());
        addForEachDrive("0x03 answered", only, true, kReadRunState, kRunState);
        // A 0x06 write is answered with an echo of the request, so the expected answer is the
        // request itself.
        addForEachDrive("0x06 answered", only, true, rtuRequest(kStation, 6, 0x3000, 3),
                        rtuRequest(kStation, 6, 0x3000, 3));
    }
    void onlyFunctions03And06()
    {
        START_DRIVE(115200);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        // An empty answer column means the line must stay quiet for kQuietMs.
        QVERIFY(port.send(request) >= 0);
        if (answer.isEmpty())
            QVERIFY(port.quietFor(kQuietMs));
        else
            QCOMPARE(port.read(int(answer.size()), 3000).toHex(' '), answer.toHex(' '));
        // Whatever it ignored, it still serves.
        QVERIFY(port.quietFor(100));
        port.send(kReadRunState);
        QCOMPARE(port.read(int(kRunState.size()), 3000).toHex(' '), kRunState.toHex(' '));
    }

    // At 1200 baud a 7-byte answer takes 64 ms on the wire, a request 73 ms
    // and t3.5 is 32 ms: a request sent the moment an answer is in began
    // long before the answer ended.
    void strictTiming_data()
    {
        addDriveColumns();
        QTest::addColumn<int>(
            "gapMs"); // after the answer; -1 in one write with the request before, -2 right behind a noise byte
        QTest::addColumn<bool>("answered");
        const Profile strict = modbusProfile([](sim::ModbusProfile &m) { m.strictTiming = true; });
        // Under strict timing, a request sent the moment the answer is in leaves no silence after
        // the answer's end, so it is ignored.
        addForEachDrive("right after the answer", strict, true, 0, false);
        // Long after the request: only the answer's own end makes it too soon.
        addForEachDrive("right after an answer that took 200 ms", modbusProfile([](sim::ModbusProfile &m) {
                            m.strictTiming = true;
                            m.answerMinMs = m.answerMaxMs = 200;
                        }),
                        true, 0, false);
        // 250 ms exceeds the 64 ms answer, the 73 ms request and 32 ms of silence together (169
        // ms), so the request is answered.
        addForEachDrive("after both wire times and t3.5", strict, true, 250, true);
        // The second request follows the first with no silence between them, so only the first is
        // answered.
        addForEachDrive("in one write with the request before", strict, true, -1, false);
        addForEachDrive("right behind a noise byte", strict, true, -2, false);
        // Without strictTiming the same immediate request is answered.
        addForEachDrive("right after the answer without the profile", Profile(), true, 0, true);
    }
    void strictTiming()
    {
        START_DRIVE(1200);
        QFETCH(int, gapMs);
        QFETCH(bool, answered);
        // For gapMs -1 both requests go in one write and nothing more is sent afterwards.
        port.send(gapMs == -1 ? kReadRunState + kReadF000 : kReadRunState);
        QCOMPARE(port.read(int(kRunState.size()), 3000).toHex(' '), kRunState.toHex(' '));
        if (gapMs == -2) {
            QVERIFY(port.quietFor(250));
            // The noise byte runs straight into the request with no silence between them.
            port.send(QByteArray(1, char(0xFF)) + kReadF000);
        } else if (gapMs >= 0) {
            QVERIFY(port.quietFor(gapMs));
            port.send(kReadF000);
        }
        if (answered)
            QCOMPARE(port.read(int(kF000.size()), 3000).toHex(' '), kF000.toHex(' '));
        else
            QVERIFY(port.quietFor(kQuietMs));
        // A request after a quiet line is taken again.
        QVERIFY(port.quietFor(250));
        port.send(kReadF000);
        QCOMPARE(port.read(int(kF000.size()), 3000).toHex(' '), kF000.toHex(' '));
    }

    // The drive keeps hearing, and timing, the line while an answer waits:
    // a request that comes meanwhile is answered after it, an answer time
    // after it (one that slept would take the second request for one sent
    // too soon).
    void requestsWhileBusyAreAnsweredInTurn_data()
    {
        addDriveColumns();
        addForEachDrive("strict, 600 ms answers", modbusProfile([](sim::ModbusProfile &m) {
                            m.strictTiming = true;
                            m.answerMinMs = m.answerMaxMs = 600;
                        }),
                        true);
    }
    void requestsWhileBusyAreAnsweredInTurn()
    {
        START_DRIVE(9600);
        const qint64 sent = port.send(kReadRunState);
        // The second request goes out about 100 ms after the first, while the first answer is
        // still held back.
        QVERIFY(port.quietFor(100));
        port.send(kReadF000);
        qint64 first = 0;
        qint64 second = 0;
        QCOMPARE(port.read(int(kRunState.size()), 600 + 3000, &first).toHex(' '), kRunState.toHex(' '));
        QCOMPARE(port.read(int(kF000.size()), 600 + 3000, &second).toHex(' '), kF000.toHex(' '));
        // The first answer comes after its 600 ms. The second waits its own 600 ms after the first
        // has gone out, so about 1200 ms after the first request, with up to 2 * kSlackMs allowed
        // for scheduling.
        QVERIFY2(first - sent >= 600, qPrintable(QString::number(first - sent)));
        QVERIFY2(second - sent >= 1200 && second - sent <= 1200 + 2 * kSlackMs,
                 qPrintable(QString::number(second - sent)));
    }

    void answerTime_data()
    {
        addDriveColumns();
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // One fixed answer time and one range: exactly 300 ms, and 100 to 400 ms.
        for (const auto &[low, high] : {std::pair{300, 300}, std::pair{100, 400}}) {
            Profile p;
            p.modbus.answerMinMs = low;
            p.modbus.answerMaxMs = high;
            addForEachDrive(qPrintable(msArg(low, high) + QStringLiteral(" ms")), p, true, low, high);
        }
    }
    void answerTime()
    {
        START_DRIVE(115200);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QList<qint64> times;
        for (int i = 0; i < 5; ++i) {
            const qint64 sent = port.send(kReadRunState);
            qint64 came = 0;
            // The read allows maxMs plus 3 s, so a slow answer fails the bound check below, with
            // its numbers printed, rather than failing the read.
            QCOMPARE(port.read(int(kRunState.size()), maxMs + 3000, &came).toHex(' '), kRunState.toHex(' '));
            times << came - sent;
        }
        const auto [fastest, slowest] = std::minmax_element(times.cbegin(), times.cend());
        const QString all = QString::number(times.size()) + QStringLiteral(" answers: ") + QString::number(*fastest) +
                            QStringLiteral("..") + QString::number(*slowest) + QStringLiteral(" ms");
        // For the 100-400 row every answer must take between 100 and 650 ms.
        QVERIFY2(*fastest >= minMs && *slowest <= maxMs + kSlackMs, qPrintable(all));
        if (maxMs - minMs >= 100)
            QVERIFY2(*slowest - *fastest >= 30, qPrintable(all)); // drawn, not fixed
    }

    void lateAnswersTakeTheListInTurn_data()
    {
        addDriveColumns();
        Profile p;
        p.lateEvery = 2;
        p.lateMs = {100, 500};
        addForEachDrive("every 2nd answer 100, 500 ms late", p, true);
    }
    void lateAnswersTakeTheListInTurn()
    {
        START_DRIVE(115200);
        // Answers alternate between on time and late, the late ones taking 100 and 500 ms in turn
        // and starting over, so answer 6 is 100 ms late again.
        const int late[] = {0, 100, 0, 500, 0, 100};
        for (int ms : late) {
            const qint64 sent = port.send(kReadRunState);
            qint64 came = 0;
            QCOMPARE(port.read(int(kRunState.size()), ms + 3000, &came).toHex(' '), kRunState.toHex(' '));
            // Each answer may come up to kSlackMs after its delay but never before it.
            QVERIFY2(came - sent >= ms && came - sent < ms + kSlackMs,
                     qPrintable(QStringLiteral("%1 ms, expected %2 ms late").arg(came - sent).arg(ms)));
        }
    }

    void doubledAnswers_data()
    {
        addDriveColumns();
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<int>("every");
        for (const auto &[low, high, every] : {std::tuple{40, 120, 1}, std::tuple{60, 60, 3}}) {
            Profile p;
            p.modbus.doubleMinMs = low;
            p.modbus.doubleMaxMs = high;
            p.modbus.doubleEvery = every;
            // With every == 1 the name gets an empty word, leaving a doubled space that
            // simplified() removes; only the copy-every-answer row also runs on the peer.
            const QString name = QStringLiteral("every %1 answer, again %2 ms after")
                                     .arg(every == 1 ? QStringLiteral("") : QStringLiteral("3rd"))
                                     .arg(msArg(low, high));
            addForEachDrive(qPrintable(name.simplified()), p, every == 1, low, high, every);
        }
    }
    void doubledAnswers()
    {
        START_DRIVE(115200);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QFETCH(int, every);
        // Two registers in turn: a copy that came late would not pass as the next answer.
        for (int i = 1; i <= 6; ++i) {
            // Odd turns read 0x3000, even ones 0xF000.
            const QByteArray request = i % 2 ? kReadRunState : kReadF000;
            const QByteArray answer = i % 2 ? kRunState : kF000;
            const qint64 sent = port.send(request);
            qint64 first = 0;
            QCOMPARE(port.read(int(answer.size()), 3000, &first).toHex(' '), answer.toHex(' '));
            // With every 3 only answers 3 and 6 have a copy; the others must be followed by
            // silence past the latest time a copy could come.
            if (i % every != 0) {
                QVERIFY2(port.quietFor(maxMs + 150), qPrintable(QStringLiteral("a copy of answer %1").arg(i)));
                continue;
            }
            qint64 copy = 0;
            QCOMPARE(port.read(int(answer.size()), maxMs + 3000, &copy).toHex(' '), answer.toHex(' '));
            // Never sooner than asked; a loaded machine may only make it later,
            // which the read's own time-out bounds.
            QVERIFY2(copy - sent >= minMs,
                     qPrintable(QStringLiteral("copy %1 ms after the request, %2 ms after the answer")
                                    .arg(copy - sent)
                                    .arg(copy - first)));
            // Exactly one copy: nothing more may come within 150 ms.
            QVERIFY2(port.quietFor(150), "a second copy");
        }
    }

    void blocksOverTheLimit_data()
    {
        addDriveColumns();
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected"); // registers, exception, nothing
        // Builds a profile that limits the register count of one read, answering a read over the
        // limit with an exception, or with silence when silent is set.
        const auto limit = [](int n, bool silent) {
            Profile p;
            p.modbus.maxBlock = n;
            p.modbus.blockSilent = silent;
            return p;
        };
        addForEachDrive("default, 16 registers", Profile(), true, 16, QStringLiteral("registers"));
        addForEachDrive("default, 126 registers", Profile(), true, 126, QStringLiteral("exception"));
        addForEachDrive("single registers, 1", limit(1, false), true, 1, QStringLiteral("registers"));
        addForEachDrive("single registers, 2", limit(1, false), true, 2, QStringLiteral("exception"));
        addForEachDrive("single registers silent, 2", limit(1, true), true, 2, QStringLiteral("nothing"));
        // A count of 0 draws an exception even from a silent profile, since silence applies only
        // to blocks over the limit.
        addForEachDrive("single registers silent, 0", limit(1, true), true, 0, QStringLiteral("exception"));
        addForEachDrive("16 silent, 16", limit(16, true), true, 16, QStringLiteral("registers"));
        // 17 exceeds the limit of 16 with silence set, so nothing comes.
        addForEachDrive("16 silent, 17", limit(16, true), true, 17, QStringLiteral("nothing"));
    }
    void blocksOverTheLimit()
    {
        START_DRIVE(115200);
        QFETCH(int, count);
        QFETCH(QString, expected);
        port.send(rtuRequest(kStation, 3, 0xF000, count)); // F0-00 to F0-20 are in the sample database
        if (expected == QLatin1String("nothing")) {
            QVERIFY(port.quietFor(kQuietMs));
        } else if (expected == QLatin1String("exception")) {
            // Function 3 with its high bit set, then exception code 3.
            const QByteArray refusal = rtuFrame({kStation, 0x83, 3});
            QCOMPARE(port.read(int(refusal.size()), 3000).toHex(' '), refusal.toHex(' '));
        } else {
            // A register answer has station, function and byte count, then 2 bytes per register
            // and 2 CRC bytes, so 16 registers make 37 bytes.
            const QByteArray answer = port.read(5 + 2 * count, 3000);
            QCOMPARE(answer.size(), 5 + 2 * count);
            QCOMPARE(answer.left(3).toHex(' '), rtuFrame({kStation, 3, 2 * count}).left(3).toHex(' '));
            // Recomputing the CRC over all but the last two bytes must give the answer exactly as
            // received.
            QCOMPARE(withRtuCrc(answer.chopped(2)).toHex(' '), answer.toHex(' '));
            QCOMPARE(answer.mid(3, 2).toHex(' '), QByteArray("00 02")); // F0-00
        }
    }

    void badFlagsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("answer time backwards") << QStringList{"--rs485", "--answer-ms", "300-100"};
        QTest::newRow("block over 125") << QStringList{"--rs485", "--max-block", "126"};
        QTest::newRow("late list with a word") << QStringList{"--late-every", "2", "--late-ms", "100,soon"};
        // --strict-timing without --rs485 must be refused as well.
        QTest::newRow("a profile on RS232") << QStringList{"--strict-timing"};
    }
    void badFlagsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QProcess sim;
        sim.start(binFile("dr420-sim"), arguments);
        QVERIFY(sim.waitForFinished(10000));
        // Every row must end with exit code 2 and an explanation on standard error.
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardOutput().isEmpty()); // no device was made
        QVERIFY(!sim.readAllStandardError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRtuProfiles)
#include "tst_rtuprofiles.moc"
