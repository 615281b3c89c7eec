// Watching a drive's values: what is watched by default, that each value
// shown is the register's, the log's rows, failures and exit codes.
#include "DriveSimulator.h"
#include "TestSupport.h"
#include "monitor/MonitorPoll.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>

using namespace dr420;

namespace {
// The `dr420-cli` program and `DR420.mdb` are both looked for in the directory of the running test
// executable.
QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

struct CliResult {
    // Stays -1 when the program did not finish in time or did not exit normally, so a crash never
    // passes as an exit code.
    int status = -1;
    QString out;
    QString err;
};

// Runs `dr420-cli` with the given arguments and waits up to 60 s. On time-out it returns a default
// `CliResult` with status -1 and empty output. Both streams are decoded as UTF-8.
CliResult cli(const QStringList &args)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/dr420-cli"), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList connectArgs(const sim::DriveSimulator &drive, bool rs485)
{
    // Points the program at the simulator's port. Without `--rs485` it talks over RS232, as the
    // "RS232" rows rely on.
    QStringList a{"--port", drive.slavePath()};
    if (rs485)
        a << "--rs485";
    return a;
}
} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        test::isolateUserFolders();
        // The table is process-wide, so it is emptied before loading the same database the
        // simulators use.
        ParameterTable().clear();
        QVERIFY(LoadParameterTable(binDir() + QStringLiteral("/DR420.mdb")).loaded > 0);
    }

    // The database decides: the groups whose parameters are all read-only.
    void defaultsAreTheReadOnlyGroups()
    {
        const QStringList numbers = defaultMonitorNumbers(ParameterTable());
        // 24 is the size of the U0 group in `DR420.mdb`, and every default lies in it.
        QCOMPARE(numbers.size(), 24);
        for (const QString &pno : numbers)
            QVERIFY2(pno.startsWith(QLatin1String("U0-")), qPrintable(pno));
        // A copy is changed so the loaded table stays as it is for later tests.
        std::vector<ParameterRecord> table = ParameterTable();
        for (ParameterRecord &r : table)
            if (r.PNO == QLatin1String("U0-05"))
                r.RW = kReadWrite; // one writable parameter: the group is no monitoring group
        // Turning one U0 parameter writable leaves no defaults at all, so a group counts only when
        // all its parameters are read-only, and U0 was the only such group.
        QVERIFY(defaultMonitorNumbers(table).isEmpty());
    }

    // Every value printed or logged is the register's value at that read,
    // as the editor would show it, on both interfaces; values that change
    // between rounds are seen changing.
    void valuesAreTheRegisters_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<bool>("csv");
        // CSV logging is checked on RS485 only. Printing is checked on both interfaces.
        QTest::newRow("RS485, printed") << true << false;
        QTest::newRow("RS485, logged") << true << true;
        QTest::newRow("RS232, printed") << false << false;
    }
    void valuesAreTheRegisters()
    {
        QFETCH(bool, rs485);
        QFETCH(bool, csv);
        sim::SimOptions o;
        o.rs485 = rs485;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        drive.defineRegister(PnoToAddress(QStringLiteral("U0-00")), 4321);  // 43.21 Hz
        // 0xFFF6 is -10 as a signed 16-bit value, and one decimal place gives -1.0.
        drive.defineRegister(PnoToAddress(QStringLiteral("U0-06")), 0xFFF6); // signed, -1.0
        // The data tag names the log. Its comma becomes an underscore, e.g. "monitor-RS485_
        // logged.csv".
        const QString log = m_dir.filePath(QStringLiteral("monitor-%1.csv").arg(QTest::currentDataTag()).replace(QLatin1Char(','), QLatin1Char('_')));
        // U0-01 is left undefined, so any unsigned decimal is accepted in its column.
        QStringList args = QStringList{"monitor", "U0-00", "U0-06", "U0-01", "--seconds", "1"} + connectArgs(drive, rs485);
        if (csv)
            args << "--csv" << log;
        const CliResult r = cli(args);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains(QLatin1String("0 read(s) failed")), qPrintable(r.err));
        QStringList rows;
        if (csv) {
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray all = f.readAll();
            // The last row must be complete, ended by a newline.
            QVERIFY(all.endsWith('\n'));
            rows = QString::fromUtf8(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The CSV header is time_ms, an ISO time, then "number name" for each parameter in the
            // order given.
            QCOMPARE(rows.takeFirst(), QStringLiteral("time_ms,time,U0-00 Running frequency,U0-06 Output torque,U0-01 Frequency reference"));
            // Each row has milliseconds, an ISO 8601 time with milliseconds and a Z or offset, the
            // two fixed values, then U0-01's value.
            static const QRegularExpression row(QStringLiteral(
                "^\\d+,\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d),43\\.21,-1\\.0,[0-9.]+$"));
            for (const QString &line : rows)
                QVERIFY2(row.match(line).hasMatch(), qPrintable(line));
        } else {
            // Printed output is tab-separated and has no ISO time column.
            rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(rows.takeFirst(), QStringLiteral("time_ms\tU0-00 Running frequency\tU0-06 Output torque\tU0-01 Frequency reference"));
            for (const QString &line : rows)
                QVERIFY2(line.section(QLatin1Char('\t'), 1, 2) == QLatin1String("43.21\t-1.0"), qPrintable(line));
        }
        // A 1 s watch must give at least three rows.
        QVERIFY2(rows.size() >= 3, qPrintable(QString::number(rows.size())));
        // Rows follow in time.
        qint64 last = -1;
        for (const QString &line : rows) {
            // The first field is time_ms for both separators. Equal times are allowed, but going
            // back is not.
            const qint64 ms = line.section(QRegularExpression(QStringLiteral("[,\\t]")), 0, 0).toLongLong();
            QVERIFY(ms >= last);
            last = ms;
        }
    }

    // A live drive: U0-11 counts tenths of seconds, so each row's time can be
    // checked against what the drive held when it was read; the frequency
    // ramps while running and everything settles once it stops.
    void liveDriveRowsMatchTheirTimes()
    {
        sim::SimOptions o;
        o.rs485 = true;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        o.live = true;
        // A live simulator in run state 1 changes its values by itself, so U0-00 ramps and U0-11
        // counts.
        o.runState = 1;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        CliResult r = cli(QStringList{"monitor", "U0-00", "U0-11", "--seconds", "2", "--interval", "100"} + connectArgs(drive, true));
        QCOMPARE(r.status, 0);
        // `mid(1)` drops the header row.
        QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        QVERIFY2(rows.size() >= 10, qPrintable(r.out));
        qint64 low = std::numeric_limits<qint64>::max(), high = std::numeric_limits<qint64>::min();
        double lastHz = -1;
        for (const QString &row : rows) {
            const QStringList cells = row.split(QLatin1Char('\t'));
            QCOMPARE(cells.size(), 3);
            // U0-11 in tenths times 100 is the drive's own time in ms, less the row's time_ms.
            // E.g. 37 tenths and time_ms 1200 give an offset of 2500, which should stay nearly
            // constant across rows.
            const qint64 offset = cells[2].toLongLong() * 100 - cells[0].toLongLong();
            low = std::min(low, offset);
            high = std::max(high, offset);
            QVERIFY2(cells[1].toDouble() >= lastHz, qPrintable(row)); // ramping up
            lastHz = cells[1].toDouble();
        }
        // The count's own step (100 ms) and a round's length apart at most.
        QVERIFY2(high - low <= 250, qPrintable(QStringLiteral("%1..%2").arg(low).arg(high)));
        // The ramp must actually have started, not stayed at zero.
        QVERIFY(lastHz > 0);
        // Run state 3 stops the drive. The wait lasts up to 10 s for U0-00 to fall to 0 before
        // watching again.
        drive.setRunState(3);
        QTRY_COMPARE_WITH_TIMEOUT(drive.registerValue(PnoToAddress(QStringLiteral("U0-00"))), uint16_t(0), 10000);
        r = cli(QStringList{"monitor", "U0-00", "U0-04", "U0-07", "--seconds", "0.5"} + connectArgs(drive, true));
        QCOMPARE(r.status, 0);
        rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        QVERIFY(!rows.isEmpty());
        for (const QString &row : rows)
            QCOMPARE(row.section(QLatin1Char('\t'), 1), QStringLiteral("0.00\t0.00\t0"));
    }

    // A register the drive refuses: its cell is empty (never its old value),
    // the reason is said once, and the exit says not every read was done.
    void refusedValueIsShownAsSuchAndCounts()
    {
        // A drive whose own table lacks U0-02.
        const QString db = m_dir.filePath(QStringLiteral("without-u0-02.mdb"));
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/DR420.mdb"), db));
        // The copy is made owner-writable so the `DELETE` below can change it.
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        {
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cut"));
            sql.setDatabaseName(db);
            QVERIFY(sql.open());
            QSqlQuery q(sql);
            // The simulator built from this file has no U0-02 and so refuses it.
            QVERIFY(q.exec(QStringLiteral("DELETE FROM Parameter WHERE PNO='U0-02'")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cut"));
        sim::SimOptions o;
        o.rs485 = true;
        o.database = db;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        // Raw 100 on U0-00 is shown as 1.00.
        drive.defineRegister(PnoToAddress(QStringLiteral("U0-00")), 100);
        const CliResult r = cli(QStringList{"monitor", "U0-00", "U0-02", "--seconds", "0.5"} + connectArgs(drive, true));
        // Exit 1 means at least one read was not done.
        QCOMPARE(r.status, 1);
        // The reason is said once even though U0-02 fails in every round.
        QCOMPARE(r.err.count(QLatin1String("U0-02: refused by the drive")), 1);
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        QVERIFY(!rows.isEmpty());
        for (const QString &line : rows)
            QCOMPARE(line.section(QLatin1Char('\t'), 1), QStringLiteral("1.00\t"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // Bad option values exit 2, while unusable parameter numbers exit 1.
        QTest::newRow("interval too short") << QStringList{"--interval", "20"} << 2 << "--interval must be";
        QTest::newRow("seconds not a number") << QStringList{"--seconds", "x"} << 2 << "--seconds must be";
        QTest::newRow("unknown parameter") << QStringList{"X9-99"} << 1 << "X9-99: not in the parameter table";
        // An empty text matches any stderr, so only the status and the absence of traffic are
        // checked here.
        QTest::newRow("no register of its own") << QStringList{"F0-123"} << 1 << "";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        const CliResult r = cli(QStringList{"monitor", "--port", drive.slavePath()} + args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // An empty request list shows each error is found before any traffic.
        QVERIFY(drive.requests().isEmpty()); // refused before the drive is asked anything
    }

    // Ctrl+C ends a watch without --seconds: the log ends on a whole line.
    void ctrlCLeavesTheLogWhole()
    {
        sim::SimOptions o;
        o.rs485 = true;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        const QString log = m_dir.filePath(QStringLiteral("ctrl-c.csv"));
        QProcess p;
        // No parameters and no `--seconds` means the default monitoring set, watched until a
        // signal arrives.
        p.start(binDir() + QStringLiteral("/dr420-cli"), QStringList{"monitor", "--csv", log} + connectArgs(drive, true));
        QVERIFY(p.waitForStarted());
        const auto rows = [&] {
            QFile f(log);
            // Counts newlines written so far, or 0 while the log cannot be opened yet.
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        // Waiting for more than 10 lines makes the signal arrive mid-watch, not before the first
        // rows.
        QTRY_VERIFY_WITH_TIMEOUT(rows() > 10, 20000);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // `split` yields a trailing empty element only when the file ends with a newline.
        QCOMPARE(lines.last(), QByteArray()); // ended on a whole line
        const qsizetype columns = lines.first().count(',');
        QCOMPARE(columns, 25); // time_ms, time and the 24 monitoring values
        // Every line but the final empty one has the header's comma count, so no row was cut
        // short.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].count(','), columns);
    }

    // A disk that fills up: the log ends on its last whole line, the cause
    // and the rows that made it are said, exit 2.
    void logOntoAFullDisk()
    {
        test::SmallFileSystem disk(24);
        // When the small file system cannot be set up, the test is skipped or failed as
        // `DR420_SKIP_OR_FAIL` decides.
        if (!disk.ok())
            DR420_SKIP_OR_FAIL(disk.whyNot());
        sim::SimOptions o;
        o.rs485 = true;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        const QString log = disk.file(QStringLiteral("watch.csv"));
        // The default set logged for 30 s is expected to fill the small disk before the time is
        // up.
        const CliResult r = cli(QStringList{"monitor", "--seconds", "30", "--csv", log} + connectArgs(drive, true));
        QCOMPARE(r.status, 2);
        static const QRegularExpression incomplete(
            QStringLiteral("the log is incomplete: No space left on device after (\\d+) rows"));
        const QRegularExpressionMatch m = incomplete.match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.err));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.endsWith('\n'));
        // Newlines in the file equal the rows reported plus one for the header.
        QCOMPARE(text.count('\n'), m.captured(1).toInt() + 1); // the header and every row counted
    }

    // The drive unplugged while watched: said at once, exit 1.
    void lostLinkEndsTheWatch()
    {
        sim::SimOptions o;
        o.rs485 = true;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        QProcess p;
        p.start(binDir() + QStringLiteral("/dr420-cli"), QStringList{"monitor", "U0-00"} + connectArgs(drive, true));
        QVERIFY(p.waitForStarted());
        // More than 100 bytes on stdout show the watch is running before the drive goes away.
        QTRY_VERIFY_WITH_TIMEOUT(p.bytesAvailable() > 100, 20000);
        drive.unplug();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        // No `--seconds` was given, so only the lost link can end this watch.
        QVERIFY(p.readAllStandardError().contains("the watch ends"));
    }
};

// Provides `main` with a `QCoreApplication`, which `applicationDirPath` needs.
QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
