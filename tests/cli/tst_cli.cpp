/*
 * Runs the dr420-cli program as a child process against a simulated drive, and checks each
 * command's exit status, standard output and standard error: read, write, download, upload, list,
 * diff, restore, scope, scan and help. Before each test, init starts a fresh DriveSimulator, and
 * connect puts its port first on the command line. Tests set up and inspect the simulator's
 * registers, request log and fault switches: run state, silence, dropped or late frames, and an
 * unplug. Parameter files are built in a temporary directory from the shipped DR420.mdb, sometimes
 * edited further with the sqlite3 tool. The tests expect exit 0 on success, 1 for a failed or
 * refused operation, and 2 for usage, connection or output errors.
 */
#include "DriveSimulator.h"
#include "TestSupport.h"
#include "link/ComPortMap.h"
#include "paramdb/ParameterRecord.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"
#include "scope/ScopeTools.h"
#include "wave/WaveFile.h"
#include "wave/WaveModel.h"

#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace dr420;

namespace {
// The result of one run of the program. The status stays -1 when the run did not finish in time or
// did not exit normally, so a comparison against 0, 1 or 2 then fails.
struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

// Every path to dr420-cli, dr420-sim and DR420.mdb is built from the test binary's own directory.
QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// The Modbus CRC (polynomial 0xA001), low byte first: worked out here, not
// taken from the program.
QByteArray withModbusCrc(std::initializer_list<int> bytes)
{
    // The frame holds the given bytes followed by two CRC bytes, so a six-byte list yields an
    // eight-byte frame. The CRC starts at 0xFFFF.
    QByteArray frame;
    uint16_t crc = 0xFFFF;
    for (int b : bytes) {
        frame.append(char(b));
        // The byte is XORed into the low eight bits. The eight shifts that follow take it least
        // significant bit first, XORing in 0xA001 whenever the bit shifted out was 1.
        crc ^= uint16_t(b);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    // append returns the array itself, so the low byte and then the high byte chain onto the frame
    // that is returned.
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// Runs dr420-cli with exactly the given arguments and waits up to 30 seconds. A run that takes
// longer yields the default CliResult, whose status is -1.
CliResult cli(const QStringList &args)
{
    // A local QProcess: when it goes out of scope after a timeout, its destructor kills the child,
    // so a hung program does not outlive the test.
    QProcess p;
    p.start(binDir() + QStringLiteral("/dr420-cli"), args);
    if (!p.waitForFinished(30000))
        return {};
    // A crash reports -1 rather than an exit code, so a crashed program can never pass a check for
    // 0. Both streams are decoded as UTF-8 once the process has ended.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

// QtTest calls each private slot as a test, with init before it and cleanup after it. A slot
// ending in _data supplies the rows for the slot of the same name, which runs once per row.
class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<sim::DriveSimulator> m_drive;
    // Shared by every test of the object and removed with its contents when the object is
    // destroyed. Tests give their files distinct names, or overwrite them.
    QTemporaryDir m_dir;

    // Prepends --port and the running simulator's slave path to a command's arguments. It relies
    // on m_drive being set, which init guarantees for every test.
    QStringList connect(const QStringList &more) const { return QStringList{"--port", m_drive->slavePath()} + more; }

private slots:
    // A new simulator for each test, so registers, run state and the request log set by one test
    // never reach the next.
    void init()
    {
        sim::SimOptions o;
        o.baud = 57600; // the scan finds it and switches it to 115200
        // The simulator takes its parameter definitions from the same DR420.mdb that the tests use
        // for their files.
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        // If the simulator fails to start, init fails, and QtTest does not run that test function.
        QVERIFY(m_drive->start());
    }
    // Destroys the simulator before the next init makes another, including the ones that tests put
    // in m_drive themselves.
    void cleanup() { m_drive.reset(); }

    // Reads a defined register and an undefined one, then checks that an unknown number fails the
    // run.
    void readPrintsValuesAndExitStatus()
    {
        // F0-11 has two decimals, so the register value 1234 is printed as 12.34, with its unit s.
        m_drive->defineRegister(PnoToAddress(QStringLiteral("F0-11")), 1234);
        CliResult r = cli(connect({"read", "F0-11", "U0-06"}));
        QCOMPARE(r.status, 0);
        // One tab-separated line per number: number, scaled value, unit. U0-06 was never defined
        // and still reads, as 0.0 %.
        QCOMPARE(r.out, QStringLiteral("F0-11\t12.34\ts\nU0-06\t0.0\t%\n"));
        // The summary on standard error counts the failed reads: none here.
        QVERIFY(r.err.contains(QLatin1String("0 function code read failed!")));
        // Connecting moved the simulator from init's 57600 to 115200, as init's comment says.
        QCOMPARE(m_drive->driveBaud(), 115200);
        // A number missing from the definitions makes the whole command exit 1, and its failure is
        // named on standard error.
        r = cli(connect({"read", "F0-11", "X9-99"}));
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QLatin1String("Function Code X9-99 Read Failure!")));
    }

    void writeChecksLimitsAndSends()
    {
        // 20.50 at two decimals becomes register value 2050. Both assignments of one command are
        // sent.
        CliResult r = cli(connect({"write", "F0-13=20.50", "F0-00=1"}));
        QCOMPARE(r.status, 0);
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F0-13"))), uint16_t(2050));
        QVERIFY(r.err.contains(QLatin1String("The function code F0-13 was written successfully!")));
        // The request log is cleared so that the loop below sees only the refused write's traffic.
        m_drive->clearRequests();
        r = cli(connect({"write", "F0-13=999"}));
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QLatin1String("Parameter value is out of range!")));
        // These tests count code 66 in the request log as a write (see also
        // backupThenRestoreToAChangedDrive).
        for (const auto &req : m_drive->requests())
            QVERIFY(req.code != 66); // nothing was sent
        // Run state 1 is "running", as the scan rows show; a drive in that state refuses F0-00.
        m_drive->setRunState(1);
        r = cli(connect({"write", "F0-00=1"}));
        QCOMPARE(r.status, 1); // not written: scripts must see it
        QVERIFY(r.err.contains(QLatin1String("Function code F0-00 cannot be modified during operation!")));
        // Back to 3, "stopped", the state the other tests expect.
        m_drive->setRunState(3);
    }

    void downloadWritesAFileAndUploadSavesOne()
    {
        // A parameter file with changed values.
        ParameterTable().clear();
        LoadParameterTable(binDir() + QStringLiteral("/DR420.mdb"));
        // Values are stored as the text a user would type; FindParameterIndex gives the row of
        // each number.
        ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-11")))].Value = QStringLiteral("7.00");
        ParameterTable()[size_t(FindParameterIndex(QStringLiteral("FB-03")))].Value = QStringLiteral("-12.5");
        setDefaultDatabasePath(binDir() + QStringLiteral("/DR420.mdb"));
        const QString file = m_dir.filePath(QStringLiteral("line4.mdb"));
        QVERIFY(SaveParameterFile(file));
        CliResult r = cli(connect({"download", file}));
        QCOMPARE(r.status, 0);
        // 7.00 at two decimals arrives as 700.
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F0-11"))), uint16_t(700));
        // FB-03 is signed: -12.5 at one decimal is -125, held as a 16-bit pattern, so it is
        // compared through int16_t.
        QCOMPARE(int16_t(m_drive->registerValue(PnoToAddress(QStringLiteral("FB-03")))), int16_t(-125));

        // 999 in the register is 9.99 at two decimals, the value the uploaded file must then list.
        m_drive->defineRegister(PnoToAddress(QStringLiteral("F0-13")), 999);
        const QString uploaded = m_dir.filePath(QStringLiteral("from drive.mdb"));
        r = cli(connect({"upload", uploaded}));
        QCOMPARE(r.status, 0);
        // list reads a file only, so it gets no --port. Each of its lines carries the number,
        // value and unit, followed by further fields.
        r = cli({"list", uploaded});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains(QLatin1String("F0-13\t9.99\ts\t")));
        // F0-11 still holds the 7.00 downloaded at the start, because the same simulator serves
        // the whole test.
        QVERIFY(r.out.contains(QLatin1String("F0-11\t7.00\ts\t")));
    }

    void refusedValuesSendNothing_data()
    {
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("reason");
        // The rows that follow refuse a value with letters, no digits, a comma, an exponent, a
        // sign after a digit, a leading dot or a second dot. All of them give the same message.
        QTest::newRow("letters") << "F0-13=abc" << "Entered numbers are not legal!";
        QTest::newRow("empty") << "F0-13=" << "Entered numbers are not legal!";
        QTest::newRow("decimal comma") << "F0-13=1,5" << "Entered numbers are not legal!";
        QTest::newRow("exponent") << "F0-13=1e1" << "Entered numbers are not legal!";
        QTest::newRow("sign inside") << "F0-13=1-2" << "Entered numbers are not legal!";
        QTest::newRow("leading dot") << "F0-13=.5" << "Entered numbers are not legal!";
        QTest::newRow("two dots") << "F0-13=1.2.3" << "Entered numbers are not legal!";
        QTest::newRow("out of range") << "F0-13=6500.1" << "Parameter value is out of range!";
        // F0-06 takes one of a set of options, and 7 is not among them.
        QTest::newRow("no such option") << "F0-06=7" << "Your input is incorrect, please re-select!";
        QTest::newRow("a digit without option") << "F4-22=324" << "Please select parameter value!";
        QTest::newRow("read-only") << "F7-06=5" << "is read-only";
        QTest::newRow("unknown number") << "X9-99=1" << "is not in the parameter definitions";
        // A 100000-character value: the message names its length rather than echoing it, and the
        // test caps standard error below 2000 characters.
        QTest::newRow("a huge value, not echoed whole") << "F0-13=" + QString(100000, QLatin1Char('x'))
                                                        << "(100000 characters)";
    }
    void refusedValuesSendNothing()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, reason);
        m_drive->clearRequests();
        // The register's value before the command, so the test can show the refused command
        // changed nothing, whatever earlier rows did.
        const uint16_t before = m_drive->registerValue(PnoToAddress(QStringLiteral("F0-13")));
        // A good value beside the bad one is not sent either.
        const CliResult r = cli(connect({"write", "F0-11=12.00", assignment}));
        // A refused value is exit 1, a failed operation, not the exit 2 of a usage error.
        QCOMPARE(r.status, 1);
        // Only the first 2000 characters are printed on failure, so a long error does not flood
        // the test log.
        QVERIFY2(r.err.contains(reason), qPrintable(r.err.left(2000)));
        QVERIFY(r.err.size() < 2000);
        QVERIFY(r.out.isEmpty());
        QVERIFY(m_drive->requests().isEmpty()); // not even connected
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F0-13"))), before);
    }

    // Every usage error is exit 2, and the drive hears nothing.
    void usageErrorsAreExit2_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "read", "F0-11"} << "Unknown option";
        // --station at the very end has no value to take.
        QTest::newRow("option without its value") << QStringList{"read", "F0-11", "--station"} << "Missing value";
        QTest::newRow("write without =") << QStringList{"write", "F0-13"} << "write needs PNO=VALUE";
        // A number made only of blanks counts as missing.
        QTest::newRow("write without a number") << QStringList{"write", " =5"} << "write needs PNO=VALUE";
        // The second number carries a leading blank yet is the same number, as
        // paddedNumbersReachTheirRegister also relies on.
        QTest::newRow("a number twice") << QStringList{"write", "F0-11=1", " F0-11=2"} << "more than once";
        QTest::newRow("RS232 rate the drive lacks") << QStringList{"--baud", "9600", "read", "F0-11"}
                                                   << "19200, 57600 or 115200";
        QTest::newRow("baud with letters") << QStringList{"--baud", "115200x", "read", "F0-11"} << "--baud a rate";
        // One row per bad --seconds value, named after it: zero and negative values are refused
        // along with NaN and infinity.
        for (const char *bad : {"nan", "inf", "-1", "0"})
            QTest::addRow("--seconds %s", bad) << QStringList{"scope", "--channels", "OutputFrequency", "--out", "x.csv",
                                                              "--seconds", bad}
                                               << "--seconds must be";
        QTest::newRow("--interval nan") << QStringList{"scope", "--channels", "OutputFrequency", "--out", "x.csv",
                                                       "--interval", "nan"}
                                        << "--interval must be";
        // An option of another command is no option of this one.
        QTest::newRow("list with scope and verify options")
            << QStringList{"list", "--verify", "--single", "--trigger", "1:rising:0", "--seconds", "5"}
            << "Unknown options: port, verify, single, trigger, seconds";
        QTest::newRow("read --all") << QStringList{"read", "--all", "F0-11"} << "Unknown option 'all'";
        QTest::newRow("restore --db") << QStringList{"restore", "--db", "x.mdb", "y.mdb"} << "Unknown option 'db'";
        QTest::newRow("download --out") << QStringList{"download", "--out", "x.csv", "y.mdb"} << "Unknown option 'out'";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "the commands are read, write, download";
        // These three rows cover a station range starting at 0, one ending above 247, and one
        // going backwards.
        QTest::newRow("scan, station 0") << QStringList{"scan", "--stations", "0-5"} << "within 1-247";
        QTest::newRow("scan, station 300") << QStringList{"scan", "--stations", "5-300"} << "within 1-247";
        QTest::newRow("scan, backwards") << QStringList{"scan", "--stations", "9-3"} << "within 1-247";
        QTest::newRow("scan with a read option") << QStringList{"scan", "--db", "x.mdb"} << "Unknown option 'db'";
    }
    void usageErrorsAreExit2()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The rows name x.csv bare, and it is moved into the temporary directory, so nothing is
        // written where the tests are run from.
        for (QString &a : args)
            if (a == QLatin1String("x.csv"))
                a = m_dir.filePath(a);
        m_drive->clearRequests();
        const CliResult r = cli(connect(args));
        // Exit 2 with an empty request log: the arguments are refused before the port is used.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(m_drive->requests().isEmpty());
    }

    // Each command tells its own usage and options.
    void helpOfOneCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("help scope") << QStringList{"help", "scope"};
        QTest::newRow("scope --help") << QStringList{"scope", "--help"};
    }
    void helpOfOneCommand()
    {
        QFETCH(QStringList, args);
        const CliResult r = cli(args);
        QCOMPARE(r.status, 0);
        // The scope help names its own --points-per-div and leaves out --verify, which belongs to
        // other commands.
        QVERIFY2(r.out.contains(QLatin1String("--points-per-div")), qPrintable(r.out));
        QVERIFY(!r.out.contains(QLatin1String("--verify")));
        // The full help must start a line with each command name, indented by two blanks and
        // followed by one, e.g. "\n  scope ".
        const CliResult all = cli({"--help"});
        for (const char *c : {"read", "write", "download", "upload", "list", "diff", "restore", "scope", "help"})
            QVERIFY2(all.out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(c))), c);
    }

    // Blanks around a number are no part of it: the value read, written and
    // verified is that register's.
    void paddedNumbersReachTheirRegister()
    {
        // 3300 at two decimals prints as 33.00.
        m_drive->defineRegister(PnoToAddress(QStringLiteral("F0-11")), 3300);
        // The blanks around the number are dropped, from the output as well.
        CliResult r = cli(connect({"read", " F0-11 "}));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("F0-11\t33.00\ts\n"));
        // --verify reads each written value back; 5 arrives as 500, and none of the one written
        // differs.
        r = cli(connect({"--verify", "write", "F0-11 =5"}));
        QCOMPARE(r.status, 0);
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F0-11"))), uint16_t(500));
        QVERIFY2(r.err.contains(QLatin1String("Verify: 0 of 1 written function code(s) differ.")), qPrintable(r.err));
        // Not kept by the drive: verify says so.
        sim::SimOptions o;
        // A second simulator that ignores writes to F0-11. The write leaves the register
        // unchanged, so the read-back differs and the run exits 1.
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        o.ignoreWrites = {PnoToAddress(QStringLiteral("F0-11"))};
        // It lives only in this function, beside m_drive, and the command names its own slave
        // path.
        sim::DriveSimulator deaf(o);
        QVERIFY(deaf.start());
        r = cli({"--port", deaf.slavePath(), "--verify", "write", "F0-11 =6"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QLatin1String("Verify: 1 of 1 written function code(s) differ.")));
    }

    // A number of another drive's scheme (FX-11) would reach another
    // parameter's register: refused before any traffic, in every command.
    void numbersWithoutARegisterAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("download") << "download";
        QTest::newRow("upload") << "upload";
    }
    void numbersWithoutARegisterAreRefused()
    {
        QFETCH(QString, command);
        // fileWith with no changes yields a copy of the defaults, in which sqlite3 renames F0-11
        // to FX-11.
        const QString file = fileWith(QStringLiteral("other-drive.mdb"), {});
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {file, "update Parameter set PNO='FX-11' where PNO='F0-11'"});
        // The sqlite3 tool must be on the PATH: if it cannot start, waitForFinished returns false
        // and the test fails here.
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
        QStringList args{"--db", file, command};
        if (command == QLatin1String("read"))
            args << "FX-11";
        else if (command == QLatin1String("write"))
            args << "FX-11=12.00";
        else if (command == QLatin1String("download"))
            args = QStringList{"download", file};
        else
            args << m_dir.filePath(QStringLiteral("backup.mdb"));
        m_drive->clearRequests();
        // The request log was cleared above, so any traffic at all would fail the check below.
        const CliResult r = cli(connect(args));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("Function code FX-11 has no register of its own")), qPrintable(r.err));
        QVERIFY(m_drive->requests().isEmpty());
        // The refused upload must not even create its target file.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("backup.mdb"))));
    }

    // The drive unplugged half-way: an upload saves nothing over a good
    // backup, and a download says failed, not "refused while running".
    void unpluggedHalfWay_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("upload") << "upload";
        QTest::newRow("download") << "download";
    }
    void unpluggedHalfWay()
    {
        QFETCH(QString, command);
        // The backup to protect holds a changed value. Its bytes are read now so the file can be
        // compared after the run.
        const QString backup = fileWith(QStringLiteral("good backup.mdb"), {{"F0-11", "7.00"}});
        QVERIFY(!backup.isEmpty());
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QProcess p;
        // Pulled by the drive itself at the 60th of well over a hundred
        // requests: half-way however slowly this thread runs.
        m_drive->unplugAt(command == QLatin1String("upload") ? 65 : 66, 60);
        // Started directly rather than through cli, to wait 20 seconds and keep the standard error
        // text.
        p.start(binDir() + QStringLiteral("/dr420-cli"), connect({command, backup}));
        QVERIFY(p.waitForFinished(20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes are unchanged: the broken upload neither replaced nor truncated the backup,
        // and the download only read it.
        QCOMPARE(f.readAll(), before);
        if (command == QLatin1String("upload")) {
            QVERIFY2(err.contains(QLatin1String("Nothing was saved")), qPrintable(err));
        } else {
            QVERIFY2(err.contains(QLatin1String("failed to write!")), qPrintable(err));
            QVERIFY2(!err.contains(QLatin1String("cannot be modified during operation")), qPrintable(err));
            // Said once, and the run ends at once.
            QVERIFY2(err.contains(QLatin1String("the serial device is gone (adapter unplugged?)")), qPrintable(err));
            QVERIFY(err.contains(QLatin1String("The serial device is gone: ")));
            // A single "failed to write!": once the device is gone, no further parameter is tried.
            QCOMPARE(err.count(QLatin1String("failed to write!")), 1);
        }
    }

    // A disk that fills up: exit 2 with the cause and the rows that made it;
    // the file ends on a whole line.
    void recordingOntoAFullDisk()
    {
        // A small file system from the test support. When one cannot be made here,
        // DR420_SKIP_OR_FAIL decides whether the test is skipped or failed.
        test::SmallFileSystem disk(24);
        if (!disk.ok())
            DR420_SKIP_OR_FAIL(disk.whyNot());
        const QString csv = disk.file(QStringLiteral("run.csv"));
        // Four channels for four seconds: the recording fills the disk part-way through.
        const CliResult r = cli(connect({"scope", "--channels", "OutputFrequency,OutputCurrent,OutputVoltage,MotorSpeed",
                                         "--seconds", "4", "--out", csv}));
        QCOMPARE(r.status, 2);
        static const QRegularExpression incomplete(
            QStringLiteral("the recording is incomplete: No space left on device after (\\d+) rows"));
        const QRegularExpressionMatch m = incomplete.match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.err));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.endsWith('\n'));
        // The header line plus one line per row: with a count of 1000 rows in the message, the
        // file holds 1001 newlines.
        QCOMPARE(text.count('\n') - 1, m.captured(1).toInt());
        // The success line of a complete run must not appear.
        QVERIFY(!r.err.contains(QLatin1String("written.")));
    }

    // The simulator maps itself as a COM port and gives the user's own
    // mapping of that port back when it ends.
    void simulatorRestoresTheComMapping()
    {
        // A map in which the user has mapped COM1 and COM3 themselves.
        const QString map = m_dir.filePath(QStringLiteral("comports.ini"));
        QFile f(map);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[ComPorts]\nCOM1=/dev/ttyUSB4\nCOM3=/dev/ttyUSB7\n");
        f.close();
        // Port 3 has a user entry that must come back, and port 5 has none, so its entry must go
        // again.
        for (const char *port : {"3", "5"}) {
            QProcess sim;
            sim.start(binDir() + QStringLiteral("/dr420-sim"), {"--com", port, "--map", map});
            // The simulator's first line of output is its device path; while it runs, the map
            // names that path under the given COM number.
            QVERIFY(sim.waitForReadyRead(10000));
            const QString device = QString::fromUtf8(sim.readLine()).trimmed();
            QCOMPARE(ComPortMap::entry(map, QString::fromLatin1(port).toInt()), device);
            // terminate asks the process to end rather than killing it, so the simulator can put
            // the map back; exit code 0 shows it ended normally.
            sim.terminate();
            QVERIFY(sim.waitForFinished(10000));
            QCOMPARE(sim.exitCode(), 0);
        }
        QCOMPARE(ComPortMap::entry(map, 1), QStringLiteral("/dev/ttyUSB4"));
        QCOMPARE(ComPortMap::entry(map, 3), QStringLiteral("/dev/ttyUSB7"));
        // An entry that is not there reads as an empty string.
        QCOMPARE(ComPortMap::entry(map, 5), QString());
    }

    // Each failure says why, beside the result line: here the drive's refusal
    // with its reason (the other reasons: tst_seriallink).
    void failuresSayWhy()
    {
        // F9-50 is a number the simulator's definitions lack, so the request is sent and the drive
        // refuses the register.
        const QString file = fileWith(QStringLiteral("newer drive.mdb"), {});
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {file, "update Parameter set PNO='F9-50' where PNO='F0-11'"});
        QVERIFY(sqlite.waitForFinished(10000));
        CliResult r = cli(connect({"--db", file, "read", "F9-50", "F0-13"}));
        QCOMPARE(r.status, 1);
        // The failure line is followed at once by its reason.
        QVERIFY2(r.err.contains(QLatin1String("Function Code F9-50 Read Failure!\nF9-50: refused by the drive (unknown register)")),
                 qPrintable(r.err));
        // F0-13 is still read and printed: one refusal does not stop the rest of the command.
        QVERIFY(r.out.startsWith(QLatin1String("F0-13\t")));
    }

    // A number given twice is its first row for every reader: diff says the
    // same both ways round, and the load says which numbers were doubled.
    void duplicateNumbersAreOneParameterEverywhere()
    {
        const QString defaults = binDir() + QStringLiteral("/DR420.mdb");
        const QString file = fileWith(QStringLiteral("doubled.mdb"), {{"F0-11", "7.00"}});
        QProcess sqlite;
        // The inserted row copies F0-11 except for its number, padded with blanks, and its value,
        // 9.00. Once trimmed, it is the same number.
        sqlite.start(QStringLiteral("sqlite3"), {file, "insert into Parameter select ' F0-11 ',GroupNO,Name,Description,RW,"
                                                       "Sign,ZPoint,'9.00',Unit,MaxLmt,MaxVal,MinLmt,MinVal,MultiLmt,"
                                                       "InputType,ItemGroupNO from Parameter where PNO='F0-11'"});
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
        const CliResult ab = cli({"diff", file, defaults});
        const CliResult ba = cli({"diff", defaults, file});
        QCOMPARE(ab.status, 1);
        // The first row, 7.00, wins in either order: the 9.00 of the second row never shows.
        QCOMPARE(ab.out, QStringLiteral("F0-11\tAcceleration time 1\t7.00\t10.00\ts\n"));
        QCOMPARE(ba.out, QStringLiteral("F0-11\tAcceleration time 1\t10.00\t7.00\ts\n"));
        // The load names the doubled number and how many rows it has.
        QVERIFY2(ab.err.contains(QLatin1String("F0-11: 2 rows")), qPrintable(ab.err));
    }

    void limitFromAMissingParameterIsRefused()
    {
        // A file whose F0-13 takes its upper limit from a parameter that is not there.
        const QString file = m_dir.filePath(QStringLiteral("dangling.mdb"));
        // QFile::copy does not overwrite, so any copy from before is removed first.
        QFile::remove(file);
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/DR420.mdb"), file));
        // Owner read and write are set so that sqlite3 can edit the copy whatever permissions the
        // shipped file has.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QProcess sqlite;
        // MaxLmt -1 makes MaxVal name the parameter that holds F0-13's upper limit, and F9-99 does
        // not exist.
        sqlite.start(QStringLiteral("sqlite3"), {file, "update Parameter set MaxLmt=-1, MaxVal='F9-99' where PNO='F0-13'"});
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
        const CliResult r = cli(connect({"--db", file, "write", "F0-13=10"}));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("limit parameter F9-99 is missing")), qPrintable(r.err));
        // The log is not cleared here: the simulator is fresh from init, so an empty log means the
        // program never sent a request.
        QVERIFY(m_drive->requests().isEmpty());
    }

    void downloadToARunningDriveFails()
    {
        m_drive->setRunState(1);
        const CliResult r = cli(connect({"download", binDir() + QStringLiteral("/DR420.mdb")}));
        QCOMPARE(r.status, 1);
        // Both the drive's refusal and the program's own summary of the refused download.
        QVERIFY(r.err.contains(QLatin1String("cannot be modified during operation!")));
        QVERIFY(r.err.contains(QLatin1String("refused while the drive runs")));
    }

    void downloadVerifyCatchesAValueTheDriveKeptOld()
    {
        sim::SimOptions o;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        o.ignoreWrites = {PnoToAddress(QStringLiteral("F0-11"))};
        // Replaces init's simulator with one that ignores writes to F0-11; the assignment destroys
        // the old one.
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        QVERIFY(m_drive->start());
        ParameterTable().clear();
        LoadParameterTable(binDir() + QStringLiteral("/DR420.mdb"));
        ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-11")))].Value = QStringLiteral("7.00");
        ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-13")))].Value = QStringLiteral("8.00");
        setDefaultDatabasePath(binDir() + QStringLiteral("/DR420.mdb"));
        const QString file = m_dir.filePath(QStringLiteral("verify.mdb"));
        QVERIFY(SaveParameterFile(file));
        CliResult r = cli(connect({"download", file}));
        QCOMPARE(r.status, 0); // acknowledged is all a plain download can know
        // With --verify the read-back of F0-11 differs, while F0-13 was kept and is not named.
        r = cli(connect({"download", "--verify", file}));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("Verify: function code F0-11 reads")), qPrintable(r.err));
        QVERIFY(!r.err.contains(QLatin1String("Verify: function code F0-13")));
        QVERIFY(r.err.contains(QLatin1String("Verify: 1 of")));
    }

    // A parameter file from the defaults with some values changed (and, when
    // given, one parameter dropped).
    QString fileWith(const QString &name, const QList<QPair<QString, QString>> &values, const QString &drop = QString())
    {
        // The same steps as the download tests: the shared table is cleared, the defaults loaded,
        // the given values set, and the table saved into m_dir.
        ParameterTable().clear();
        LoadParameterTable(binDir() + QStringLiteral("/DR420.mdb"));
        for (const auto &[pno, value] : values)
            ParameterTable()[size_t(FindParameterIndex(pno))].Value = value;
        setDefaultDatabasePath(binDir() + QStringLiteral("/DR420.mdb"));
        const QString file = m_dir.filePath(name);
        // An empty string signals failure, and callers check for it.
        if (!SaveParameterFile(file))
            return QString();
        if (!drop.isEmpty()) {
            QProcess sqlite;
            // The parameter is dropped from the saved file with sqlite3; a failed start or a
            // non-zero exit also yields an empty string.
            sqlite.start(QStringLiteral("sqlite3"), {file, QStringLiteral("delete from Parameter where PNO='%1'").arg(drop)});
            if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
                return QString();
        }
        return file;
    }

    void diffOfTwoFiles()
    {
        const QString defaults = binDir() + QStringLiteral("/DR420.mdb");
        // Two real changes and one that only looks like one ("00" is the register value 0).
        const QString a = fileWith(QStringLiteral("a.mdb"), {{"F0-11", "7.00"}, {"F0-13", "8.00"}, {"F0-02", "0"}});
        QVERIFY(!a.isEmpty());
        CliResult r = cli({"diff", a, defaults});
        QCOMPARE(r.status, 1);
        // One line per differing parameter: number, name, the first file's value, the second's,
        // unit.
        QCOMPARE(r.out, QStringLiteral("F0-11\tAcceleration time 1\t7.00\t10.00\ts\n"
                                       "F0-13\tDeceleration time 1\t8.00\t10.00\ts\n"));
        // The shipped database holds 261 parameters, as the --all count below confirms.
        QVERIFY(r.err.contains(QLatin1String("2 of 261 parameters differ")));
        r = cli({"diff", "--all", a, defaults});
        // --all prints every parameter, one line each, differing or not.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 261);
        // Identical files: exit 0 and nothing printed.
        r = cli({"diff", defaults, defaults});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QString());
        // A parameter one file lacks: listed once, "(missing)" on that side.
        const QString b = fileWith(QStringLiteral("b.mdb"), {}, QStringLiteral("F0-04"));
        QVERIFY(!b.isEmpty());
        r = cli({"diff", defaults, b});
        QCOMPARE(r.status, 1);
        // F0-04 is listed once, though it is missing on one side only.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.out.startsWith(QLatin1String("F0-04\t")) && r.out.contains(QLatin1String("\t(missing)\t")),
                 qPrintable(r.out));
        r = cli({"diff", defaults, m_dir.filePath(QStringLiteral("none.mdb"))});
        // A file that does not exist is exit 2, not a difference.
        QCOMPARE(r.status, 2);
    }

    void diffWithTheDrive()
    {
        const QString defaults = binDir() + QStringLiteral("/DR420.mdb");
        CliResult r = cli(connect({"diff", "drive", defaults}));
        // The word "drive" makes one side the drive's current values; a fresh simulator matches
        // the defaults.
        QCOMPARE(r.status, 0);
        QVERIFY(cli(connect({"write", "F0-11=3.00"})).status == 0);
        r = cli(connect({"diff", "drive", defaults}));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.startsWith(QLatin1String("F0-11\t")) && r.out.count(QLatin1Char('\n')) == 1, qPrintable(r.out));
        QVERIFY(r.out.contains(QLatin1String("\t3.00\t")));
        // The drive against itself is refused with exit 2.
        r = cli(connect({"diff", "drive", "drive"}));
        QCOMPARE(r.status, 2);
    }

    void backupThenRestoreToAChangedDrive()
    {
        const QString backup = m_dir.filePath(QStringLiteral("backup.mdb"));
        // A backup of the fresh drive.
        QCOMPARE(cli(connect({"upload", backup})).status, 0);
        // Somebody changes the drive: two values that may change any time, one only while stopped.
        m_drive->defineRegister(PnoToAddress(QStringLiteral("F0-11")), 111);
        m_drive->defineRegister(PnoToAddress(QStringLiteral("F0-13")), 222);
        m_drive->defineRegister(PnoToAddress(QStringLiteral("F1-02")), 400);
        m_drive->setRunState(1);
        // Only the restore's own requests are counted below.
        m_drive->clearRequests();
        CliResult r = cli(connect({"restore", backup}));
        QCOMPARE(r.status, 1); // F1-02 could not be put back while it runs
        QVERIFY2(r.err.contains(QLatin1String("Function code F1-02 cannot be modified during operation!")), qPrintable(r.err));
        // F0-11 and F0-13 are back at 1000, the backup's 10.00, while F1-02 stays at 400.
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F0-11"))), uint16_t(1000));
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F0-13"))), uint16_t(1000));
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F1-02"))), uint16_t(400));
        int writes = 0;
        for (const auto &req : m_drive->requests())
            writes += req.code == 66;
        QCOMPARE(writes, 2); // only what differed
        m_drive->setRunState(3);
        r = cli(connect({"restore", backup}));
        QCOMPARE(r.status, 0);
        // Stopped now, F1-02 gets the backup's 380, the only value that still differed.
        QCOMPARE(m_drive->registerValue(PnoToAddress(QStringLiteral("F1-02"))), uint16_t(380));
        QVERIFY(r.err.contains(QLatin1String("1 of 1 function code(s) restored and verified")));
        // Afterwards the drive and the backup agree in full.
        QCOMPARE(cli(connect({"diff", "drive", backup})).status, 0);
    }

    void restoreVerifyCatchesAValueTheDriveKeptOld()
    {
        sim::SimOptions o;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        o.ignoreWrites = {PnoToAddress(QStringLiteral("F0-11"))};
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        QVERIFY(m_drive->start());
        const QString file = fileWith(QStringLiteral("wanted.mdb"), {{"F0-11", "7.00"}, {"F0-13", "8.00"}});
        const CliResult r = cli(connect({"restore", file}));
        QCOMPARE(r.status, 1);
        // The message gives both what the drive holds and what was written.
        QVERIFY2(r.err.contains(QLatin1String("Verify: function code F0-11 reads 10.00, 7.00 was written.")),
                 qPrintable(r.err));
        // F0-13 took its value and is reported as held.
        QVERIFY(r.err.contains(QLatin1String("Verify: function code F0-13 holds 8.00.")));
    }

    void restoreWithARefusedValueSendsNothing()
    {
        // F0-13=999 is out of range, as in writeChecksLimitsAndSends, so the whole restore stops
        // before sending anything, F0-11's 7.00 included.
        const QString file = fileWith(QStringLiteral("bad.mdb"), {{"F0-11", "7.00"}, {"F0-13", "999"}});
        m_drive->clearRequests();
        const CliResult r = cli(connect({"restore", file}));
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QLatin1String("nothing was sent to the drive")));
        QVERIFY(m_drive->requests().isEmpty());
    }

    // Every sample that came, at its own time: a frame the drive dropped
    // (dr420-sim --drop N) is a gap in time_ms, is counted, and is exit 1.
    void scopeWritesEverySampleOfTheRun_data()
    {
        QTest::addColumn<int>("dropEvery");
        QTest::addColumn<int>("seconds");
        QTest::newRow("every frame") << 0 << 10;
        QTest::newRow("every 10th frame dropped") << 10 << 4;
    }
    void scopeWritesEverySampleOfTheRun()
    {
        QFETCH(int, dropEvery);
        QFETCH(int, seconds);
        // The third argument drops every Nth frame (0: none); the first two stay at 0.
        m_drive->setFaults(0, 0, dropEvery);
        const QString csv = m_dir.filePath(QStringLiteral("run.csv"));
        CliResult r = cli(connect({"scope", "--channels", "OutputFrequency,OutputCurrent,OutputVoltage,MotorSpeed",
                                   "--interval", "2", "--seconds", QString::number(seconds), "--out", csv}));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.takeFirst(), QByteArray("time_ms,OutputFrequency,OutputCurrent,OutputVoltage,MotorSpeed"));
        QCOMPARE(lines.takeLast(), QByteArray());
        qint64 sample = 0; // the drive's count: 8 sets of 4 channels a frame
        int dropped = 0;
        for (int i = 0; i < lines.size(); ++i, ++sample) {
            // Each frame starts at a sample that is a multiple of 8 and is counted from 1 as
            // sample / 8 + 1. For dropEvery 10, sample 72 starts frame 10, so the line is checked
            // against sample 80.
            if (dropEvery && sample % 8 == 0 && (sample / 8 + 1) % dropEvery == 0) {
                sample += 8;
                ++dropped;
            }
            const QList<QByteArray> cells = lines[i].split(',');
            QCOMPARE(cells.size(), 5);
            // With --interval 2, time_ms is twice the drive's sample count, so a dropped frame
            // leaves a 16 ms gap.
            QCOMPARE(cells[0].toLongLong(), 2 * sample); // the interval apart, and a frame's time where one is missing
            for (int v = 1; v <= 4; ++v) {
                // The simulator's own formula for each channel and sample. MotorSpeed, the fourth
                // channel, is signed and read through int16_t.
                const uint16_t raw = sim::sampleValue(v, sample, 2);
                QCOMPARE(cells[v].toInt(), v == 4 ? int(int16_t(raw)) : int(raw));
            }
        }
        // 500 samples a second at 2 ms apart: 10 seconds must give 4950 to 5050.
        QVERIFY2(qAbs(sample - seconds * 500) <= 50, qPrintable(QString::number(sample)));
        // For 4 seconds, 2000 samples make 250 frames, 25 of them dropped, so at least 23 must be
        // counted.
        QVERIFY(dropEvery == 0 || dropped >= seconds * 500 / 8 / dropEvery - 2);
        QVERIFY(r.err.contains(QLatin1String("written.")));
        QVERIFY(r.err.contains(QLatin1String("0 sample frame(s) refused or broken.")));
        QVERIFY2(r.err.contains(QStringLiteral("%1 sample frame(s) lost;").arg(dropped)), qPrintable(r.err));
        // Exit 1 exactly when a frame was lost.
        QCOMPARE(r.status, dropped ? 1 : 0);
    }

    void killedMidRunTheRecordingLosesAtMostASecond()
    {
        const QString csv = m_dir.filePath(QStringLiteral("killed.csv"));
        QProcess p;
        p.start(binDir() + QStringLiteral("/dr420-cli"),
                connect({"scope", "--channels", "OutputFrequency,OutputCurrent,OutputVoltage,MotorSpeed", "--seconds", "60",
                         "--out", csv}));
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_drive->framesSent() > 500, 15000); // 4 s of samples
        p.kill(); // no chance to finish the file
        // Counted right after the kill, so it includes samples the program may not yet have read;
        // the bound below allows for them.
        const int sent = m_drive->framesSent() * 8; // 8 sets of 4 channels a frame
        p.waitForFinished();
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.takeFirst(), QByteArray("time_ms,OutputFrequency,OutputCurrent,OutputVoltage,MotorSpeed"));
        QCOMPARE(lines.takeLast(), QByteArray()); // it ends with a whole line
        for (const QByteArray &line : lines)
            QCOMPARE(line.split(',').size(), 5);
        const double last = lines.last().split(',').first().toDouble();
        // The last time in the file lies within 1200 ms of the last sample sent, taking samples as
        // 2 ms apart as above.
        QVERIFY2(sent * 2 - last <= 1200, qPrintable(QStringLiteral("%1 ms sent, %2 ms in the file").arg(sent * 2).arg(last)));
    }

    void scopeWaveIsTheOscilloscopesFile()
    {
        const QString wave = m_dir.filePath(QStringLiteral("run.wave"));
        const CliResult r = cli(connect({"scope", "--channels", "OutputVoltage,OutputFrequency", "--seconds", "1", "--out", wave}));
        QCOMPARE(r.status, 0);
        QFile f(wave);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The value after "Count=", up to the carriage return, is the number of samples in the
        // file.
        const int count = bytes.mid(bytes.indexOf("Count=") + 6, 10).split('\r').first().toInt();
        // One second at 2 ms apart is about 500 samples, and 400 leaves room for the start.
        QVERIFY(count > 400);
        // The same samples through the oscilloscope's own model and writer.
        AcquisitionBuffers b;
        for (int i = 0; i < count; ++i) {
            b.time[size_t(i)] = float(2 * i);
            b.channel[0][size_t(i)] = float(sim::sampleValue(3, i, 2));
            b.channel[1][size_t(i)] = float(sim::sampleValue(1, i, 2));
        }
        b.counts.fill(unsigned(count));
        WaveModel model;
        // Mask 0b11 marks the first two channels as present; the other two are named kNullChannel.
        takeAcquisition(model, b, 0b11, {QStringLiteral("OutputVoltage"), QStringLiteral("OutputFrequency"), kNullChannel, kNullChannel});
        // The file must equal, byte for byte, what the oscilloscope's own writer makes from that
        // model.
        QCOMPARE(bytes, waveFileBytes(model));
    }

    void scopeSingleTriggerWritesTheCapturedWindow()
    {
        const QString csv = m_dir.filePath(QStringLiteral("trig.csv"));
        CliResult r = cli(connect({"scope", "--channels", "OutputVoltage,OutputFrequency", "--seconds", "8", "--out", csv,
                                   "--trigger", "OutputFrequency:rising:1000", "--pretrigger", "20", "--single",
                                   "--points-per-div", "100"}));
        QCOMPARE(r.status, 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        lines.removeFirst();
        lines.removeLast();
        // 1000 rows, ten times --points-per-div; with --pretrigger 20, the crossing falls at row
        // 200, which is 20 % of them.
        QCOMPARE(lines.size(), 1000);
        // Column 2 is OutputFrequency, after time_ms and OutputVoltage.
        const auto value = [&](int row) { return lines[row].split(',')[2].toDouble(); };
        // The rising crossing of 1000 lies between rows 199 and 200, counted from 0 after the
        // header.
        QVERIFY2(value(199) < 1000 && 1000 <= value(200), qPrintable(lines[199] + " | " + lines[200]));
        QVERIFY(r.err.contains(QLatin1String("(row 200)")));
        // A level never crossed: nothing triggered, exit 1.
        r = cli(connect({"scope", "--channels", "OutputFrequency", "--seconds", "1.5", "--out", csv, "--trigger",
                         "1:rising:5000", "--single"}));
        // Nothing triggered in 1.5 seconds: the run exits 1, a failed capture, not 2.
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QLatin1String("Nothing triggered")));
    }

    void scopeRefusesWhatRunRefuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown channel") << QStringList{"--channels", "Torque", "--out", "x.csv"} << "is not a channel";
        QTest::newRow("single without trigger") << QStringList{"--channels", "OutputFrequency", "--out", "x.csv", "--single"}
                                                << "--single needs --trigger";
        QTest::newRow("no output") << QStringList{"--channels", "OutputFrequency"} << "--out must name";
        // At 19200, four channels are more than the program allows.
        QTest::newRow("too many channels for 19200")
            << QStringList{"--baud", "19200", "--channels", "OutputFrequency,OutputCurrent,OutputVoltage,MotorSpeed",
                           "--out", "x.csv"}
            << "channels at most!";
        QTest::newRow("RS485") << QStringList{"--rs485", "--channels", "OutputFrequency", "--out", "x.csv"}
                               << "RS485 interface does not support oscilloscope function!";
    }
    void scopeRefusesWhatRunRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        for (QString &a : args)
            if (a == QLatin1String("x.csv"))
                a = m_dir.filePath(a);
        const CliResult r = cli(connect(QStringList{"scope"} + args));
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message, Qt::CaseInsensitive), qPrintable(r.err));
        // No refusal creates the output file.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.csv"))));
    }

    void uploadToABadNameReadsNothing()
    {
        m_drive->clearRequests();
        const CliResult r = cli(connect({"upload", m_dir.filePath(QStringLiteral("x.txt"))}));
        QCOMPARE(r.status, 2);
        // The name is refused before the port is used, so the log stays empty.
        QVERIFY2(r.err.contains(QLatin1String("must end in .mdb")), qPrintable(r.err));
        QVERIFY(m_drive->requests().isEmpty());
    }

    void usageAndConnectionErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("read without numbers") << QStringList{"read"};
        // These rows go through cli without connect, so no --port names the simulator; each must
        // still exit 2 with nothing on standard output.
        QTest::newRow("bad station") << QStringList{"--station", "17", "read", "F0-11"};
        QTest::newRow("no such device") << QStringList{"--port", "/dev/ttyNOPE9", "read", "F0-11"};
    }
    void usageAndConnectionErrors()
    {
        QFETCH(QStringList, args);
        const CliResult r = cli(args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
    }

    // --trace shows a read's request and answer bytes exactly as the
    // protocol gives them, on either interface.
    void traceShowsTheBytesOfARead_data()
    {
        QTest::addColumn<bool>("rs485");
        // F0-11 is register 0xF00B; the drive holds 1234 = 0x04D2 there.
        QTest::newRow("RS232: command 65") << false;
        QTest::newRow("RS485: Modbus 0x03 to station 7") << true;
    }
    void traceShowsTheBytesOfARead()
    {
        QFETCH(bool, rs485);
        sim::SimOptions o;
        o.rs485 = rs485;
        o.station = 7;
        // RS485 runs at 38400, and the command line below gives the same rate and station.
        o.baud = rs485 ? 38400 : 115200;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        QVERIFY(m_drive->start());
        m_drive->defineRegister(0xF00B, 0x04D2);
        QStringList args{"--trace", "read", "F0-11"};
        if (rs485)
            args = QStringList{"--rs485", "--station", "7", "--baud", "38400"} + args;
        const CliResult r = cli(connect(args));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("F0-11\t12.34\ts\n"));
        // The expected frames are built here, CRC included. The RS485 request is a Modbus 0x03
        // read of one register at 0xF00B from station 7, and its answer gives two bytes, 0x04 then
        // 0xD2.
        const QByteArray request = rs485 ? withModbusCrc({0x07, 0x03, 0xF0, 0x0B, 0x00, 0x01})
                                         : withModbusCrc({0x3C, 0x41, 0x0B, 0xF0, 0x00, 0x00});
        const QByteArray answer = rs485 ? withModbusCrc({0x07, 0x03, 0x02, 0x04, 0xD2})
                                        : withModbusCrc({0xC3, 0x41, 0xD2, 0x04, 0x0B, 0xF0});
        // RS485 names the station that answered and the answer time-out it has learned.
        const QRegularExpression tx(QStringLiteral("^\\d+\tTX\t%1\tread F0-11 \\(0xF00B\\)\tsent%2$")
                                        .arg(QString::fromLatin1(request.toHex(' ').toUpper()),
                                             rs485 ? QStringLiteral(" \\(answer time-out \\d+ ms\\)") : QString()),
                                    QRegularExpression::MultilineOption);
        const QRegularExpression rx(QStringLiteral("^\\d+\tRX\t%1\t%2answer 0x04D2\ttaken$")
                                        .arg(QString::fromLatin1(answer.toHex(' ').toUpper()),
                                             rs485 ? QStringLiteral("station 7: ") : QString()),
                                    QRegularExpression::MultilineOption);
        QVERIFY2(tx.match(r.err).hasMatch(), qPrintable(r.err));
        QVERIFY2(rx.match(r.err).hasMatch(), qPrintable(r.err));
        // The request is logged before its answer.
        QVERIFY(r.err.indexOf(tx) < r.err.indexOf(rx));
        // Without --trace nothing of it.
        QVERIFY(!cli(connect(args.mid(0, args.indexOf("--trace")) + args.mid(args.indexOf("--trace") + 1))).err.contains("\tTX\t"));
    }

    // An answer that comes too late is shown as dropped, and no value
    // lands on the wrong parameter.
    void traceMarksALateAnswerDropped_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("lateMs");
        // RS232 answers name their register: one late past the wait is
        // dropped when it comes. RS485 takes the late answer for the request
        // sent twice and drops the second send's answer; its parameters are
        // not neighbours, so that each is a read of its own.
        // 1.65 s is about 50 ms past the repeat's wait (100 + 1500 ms) and
        // 50 ms into the next parameter's 100 ms, so that a loaded machine
        // moves neither edge.
        QTest::newRow("RS232, 1.65 s late") << false << 1650;
        QTest::newRow("RS485, 250 ms late") << true << 250;
    }
    void traceMarksALateAnswerDropped()
    {
        QFETCH(bool, rs485);
        QFETCH(int, lateMs);
        sim::SimOptions o;
        o.rs485 = rs485;
        o.baud = 115200;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        o.lateEvery = 5; // past the connection's own four answers
        o.lateMs = lateMs;
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        QVERIFY(m_drive->start());
        QStringList numbers;
        for (int i = 0; i < 8; ++i) {
            // On RS485 every other number from F0-00 to F0-14, on RS232 F0-10 to F0-17; each holds
            // 100 * (i + 1), from 100 to 800.
            numbers << QStringLiteral("F0-%1").arg(rs485 ? 2 * i : i + 10, 2, 10, QLatin1Char('0'));
            m_drive->defineRegister(PnoToAddress(numbers.last()), uint16_t(100 * (i + 1)));
        }
        QStringList args = QStringList{"--trace", "read"} + numbers;
        if (rs485)
            args = QStringList{"--rs485"} + args;
        const CliResult r = cli(connect(args));
        QVERIFY2(r.err.contains(QLatin1String("dropped by the late-answer guard")), qPrintable(r.err));
        QVERIFY(r.err.contains(QLatin1String("time-out")));
        // A late answer may cost one read its value; the run then exits 1 and says "no answer".
        QVERIFY2(r.status == 0 || (r.status == 1 && r.err.contains(QLatin1String(": no answer"))), qPrintable(r.err));
        // Every value printed is the one a drive that answers on time gives:
        // nothing landed on another parameter.
        o.lateEvery = 0;
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        QVERIFY(m_drive->start());
        for (int i = 0; i < 8; ++i)
            m_drive->defineRegister(PnoToAddress(numbers[i]), uint16_t(100 * (i + 1)));
        args.removeOne(QStringLiteral("--trace"));
        // The same reads without --trace, against a drive that answers on time: one line for each
        // of the eight.
        const QStringList onTime = cli(connect(args)).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(onTime.size(), 8);
        const QStringList late = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (late.size() < 6) // the trace whole: a failure message is cut short
            qWarning().noquote() << r.out + r.err;
        // At least six of the eight values were printed in the late run.
        QVERIFY(late.size() >= 6);
        for (const QString &line : late)
            QVERIFY2(onTime.contains(line), qPrintable(line));
    }

    // scan finds a drive whose interface, rate and station nobody told it.
    void scanFindsAHiddenDrive_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("runState");
        QTest::addColumn<QString>("line");
        // The output columns are interface, rate, station ("-" on RS232) and run state.
        QTest::newRow("RS485 at 38400, station 7") << true << 38400 << 7 << 3 << "rs485\t38400\t7\tstopped";
        QTest::newRow("RS232 at 57600") << false << 57600 << 1 << 3 << "rs232\t57600\t-\tstopped";
        QTest::newRow("RS485 at 4800, station 16, running") << true << 4800 << 16 << 1 << "rs485\t4800\t16\trunning";
    }
    void scanFindsAHiddenDrive()
    {
        QFETCH(bool, rs485);
        QFETCH(int, baud);
        QFETCH(int, station);
        QFETCH(int, runState);
        QFETCH(QString, line);
        sim::SimOptions o;
        o.rs485 = rs485;
        o.baud = baud;
        o.station = station;
        // Run state 3 prints as "stopped" and 1 as "running".
        o.runState = uint16_t(runState);
        m_drive = std::make_unique<sim::DriveSimulator>(o);
        QVERIFY(m_drive->start());
        // connect gives only the port; scan has to find the interface, rate and station itself.
        const CliResult r = cli(connect({"scan"}));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, line + QLatin1Char('\n'));
        QVERIFY(r.err.contains(QLatin1String("1 drive(s) found")));
    }

    // Nobody on the port: none found, within the time goal, exit 1.
    void scanOfASilentPort()
    {
        // The simulator answers nothing at all.
        m_drive->setSilent(true);
        QElapsedTimer took;
        took.start();
        const CliResult r = cli(connect({"scan"}));
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains(QLatin1String("0 drive(s) found")));
        // The whole scan of a silent port must end within 15 seconds.
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
    }

    void driveThatDoesNotAnswerIsAConnectionError()
    {
        m_drive->setSilent(true);
        const CliResult r = cli(connect({"read", "F0-11"}));
        // A drive that never answers is a connection error, exit 2, not a failed read.
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains(QLatin1String("RS232 interface connection failed!")));
    }
};

// Makes a QCoreApplication without a GUI, which applicationDirPath in binDir needs, and runs the
// tests in declaration order.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
