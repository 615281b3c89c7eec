/*
 * Tests of reading and writing parameters through `TransferRun` and `ReadParameter`, run against a
 * `test::ScriptedLink`. Each test fills the process-wide `ParameterTable` with records and tells
 * the link which register addresses answer, stay silent or refuse. It then steps a run to its end
 * and checks the returned lines, the counters, the summary and the calls the link recorded.
 * `cleanup` resets the table and `LinkSettings` after every test, so no test sees another's
 * parameters or interface choice.
 */
#include "TestSupport.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterRules.h"

#include <QTest>

using namespace dr420;

namespace {
// Builds a numeric record with `RW` 2, unsigned, no decimal places and limits -1000..1000 unless
// given. The limits are strings because a limit may also name another parameter. `ZPoint` is
// narrowed to `uint8_t`.
ParameterRecord numeric(const QString &pno, const QString &value, int rw = 2, int sign = 0, int zpoint = 0,
                        const QString &lo = QStringLiteral("-1000"), const QString &hi = QStringLiteral("1000"))
{
    ParameterRecord r;
    r.PNO = pno;
    r.Value = value;
    r.RW = rw;
    r.Sign = sign;
    r.ZPoint = uint8_t(zpoint);
    r.MinVal = lo;
    r.MaxVal = hi;
    return r;
}

// Calls `step()` until the run reports finished and keeps each returned line, so the list holds
// one line per parameter actually tried.
QStringList runAll(TransferRun &run)
{
    QStringList lines;
    while (!run.finished())
        lines << run.step();
    return lines;
}
} // namespace

class TestDriveTransfer : public QObject
{
    Q_OBJECT
private slots:
    // Qt runs this after every test function, so the global table and the link settings start from
    // their defaults in each test.
    void cleanup()
    {
        ParameterTable().clear();
        LinkSettings() = LinkSettingsData{};
    }

    void readThreeOfTenFail()
    {
        test::ScriptedLink link;
        QStringList numbers;
        for (int i = 0; i < 10; ++i) {
            // The index is padded to two digits, e.g. i=3 gives "F0-03", so each number maps to
            // its own register address.
            const QString pno = QStringLiteral("F0-%1").arg(i, 2, 10, QLatin1Char('0'));
            ParameterTable().push_back(numeric(pno, QStringLiteral("0")));
            numbers << pno;
            // Raw values 100..109 let each parameter's read result be told apart, e.g. F0-01 reads
            // 101.
            link.registers.insert(PnoToAddress(pno), uint16_t(100 + i));
        }
        for (int i : {2, 5, 9})
            link.failingAddresses.insert(PnoToAddress(numbers[i]));
        TransferRun run(TransferRun::Read, numbers);
        const QStringList lines = runAll(run);
        // A failed read still yields its own line, so all ten are reported.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[0], QStringLiteral("Function Code F0-00 Read successful!"));
        QCOMPARE(lines[2], QStringLiteral("Function Code F0-02 Read Failure!"));
        QCOMPARE(run.failures(), 3);
        QCOMPARE(run.progress(), 100);
        QCOMPARE(run.summary(), QStringLiteral("3 function code read failed!"));
        // With `ZPoint` 0 the raw 101 is shown unchanged as "101".
        QCOMPARE(ParameterTable()[1].Value, QStringLiteral("101"));
        QCOMPARE(ParameterTable()[2].Value, QStringLiteral("0")); // a failed read keeps the old value
        // Each read went out as command 65 of its own address.
        QCOMPARE(link.calls()[3].a, 65);
        QCOMPARE(link.calls()[3].b, int(PnoToAddress(QStringLiteral("F0-03"))));
    }

    // A dead link costs three time-outs, not one per parameter; a refusal
    // is an answer.
    void runEndsAfterThreeTimeOutsInARow_data()
    {
        QTest::addColumn<int>("kind");
        // Each character is one parameter. The run must stop once three in a row time out, and a
        // refusal between time-outs breaks that streak.
        QTest::addColumn<QString>("pattern"); // per parameter: . done, x no answer, r refused
        QTest::addColumn<int>("tried");
        QTest::addColumn<QString>("endLine");
        for (int kind : {int(TransferRun::Read), int(TransferRun::Write)}) {
            const char *k = kind == TransferRun::Read ? "read" : "write";
            // Three silent parameters end the run, so only 3 of 10 are tried and none was done.
            QTest::addRow("%s silent from the start", k) << kind << "xxxxxxxxxx" << 3
                                                     << "The drive stopped answering after 0 of 10 parameters";
            // Five answers, then three time-outs: 8 tried, 2 never tried.
            QTest::addRow("%s silent half-way", k) << kind << ".....xxxxx" << 8
                                               << "The drive stopped answering after 5 of 10 parameters";
            // Time-outs come at most two in a row here, so all ten are tried and no end line is
            // given.
            QTest::addRow("%s two in a row, again and again", k) << kind << "..xx.xx.xx" << 10 << "";
            QTest::addRow("%s a refusal between", k) << kind << "..xxrxx..." << 10 << "";
        }
    }
    void runEndsAfterThreeTimeOutsInARow()
    {
        QFETCH(int, kind);
        QFETCH(QString, pattern);
        QFETCH(int, tried);
        QFETCH(QString, endLine);
        test::ScriptedLink link;
        QStringList numbers;
        for (int i = 0; i < pattern.size(); ++i) {
            const QString pno = QStringLiteral("F0-%1").arg(i, 2, 10, QLatin1Char('0'));
            ParameterTable().push_back(numeric(pno, QStringLiteral("1")));
            numbers << pno;
            // An 'x' parameter gets no answer at all. An 'r' parameter below is answered with a
            // refusal.
            if (pattern[i] == QLatin1Char('x'))
                link.failingAddresses.insert(PnoToAddress(pno));
            if (pattern[i] == QLatin1Char('r'))
                link.refusingAddresses.insert(PnoToAddress(pno));
        }
        TransferRun run(TransferRun::Kind(kind), numbers);
        const QStringList lines = runAll(run);
        QCOMPARE(lines.size(), tried);
        QCOMPARE(run.endLine(), endLine);
        QCOMPARE(run.stoppedAnswering(), !endLine.isEmpty());
        QCOMPARE(run.notDone(), pattern.size() - tried);
        // What was never tried counts as not done in the result line.
        const int failed = int(pattern.left(tried).count(QLatin1Char('x')) + pattern.left(tried).count(QLatin1Char('r'))) +
                           run.notDone();
        // The write summary has no space before "Function", unlike the read one, and is compared
        // exactly as the code builds it.
        QCOMPARE(run.summary(), kind == TransferRun::Read ? QStringLiteral("%1 function code read failed!").arg(failed)
                                                          : QStringLiteral("%1Function code write failed!").arg(failed));
    }

    void readConvertsTheRawValue_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("sign");
        QTest::addColumn<int>("zpoint");
        QTest::addColumn<QString>("shown");
        // 0xFFF6 taken as a signed 16-bit value is -10, and one decimal place shows it as -1.0.
        QTest::newRow("RS232 signed ZPoint 1, -10") << false << 0xFFF6 << 1 << 1 << "-1.0";
        QTest::newRow("RS485 signed ZPoint 1, -10") << true << 0xFFF6 << 1 << 1 << "-1.0";
        // Unsigned 5000 with two decimal places shows as 50.00.
        QTest::newRow("unsigned ZPoint 2") << false << 5000 << 0 << 2 << "50.00";
    }
    void readConvertsTheRawValue()
    {
        QFETCH(bool, rs485);
        QFETCH(int, raw);
        QFETCH(int, sign);
        QFETCH(int, zpoint);
        QFETCH(QString, shown);
        test::ScriptedLink link;
        LinkSettings().rs485 = rs485;
        // Station 9 is only checked on RS485, where it goes out as the read call's first argument.
        LinkSettings().station = 9;
        ParameterTable() = {numeric(QStringLiteral("A2-03"), QStringLiteral("0"), 2, sign, zpoint)};
        link.registers.insert(PnoToAddress(QStringLiteral("A2-03")), uint16_t(raw));
        QVERIFY(ReadParameter(QStringLiteral("A2-03")));
        QCOMPARE(ParameterTable()[0].Value, shown);
        // RS485 reads go out as a "read" call, while RS232 reads go out as a "command" call.
        QCOMPARE(link.calls().first().op, rs485 ? QStringLiteral("read") : QStringLiteral("command"));
        if (rs485)
            QCOMPARE(link.calls().first().a, 9);
        // A number not in the table cannot be read and returns false.
        QVERIFY(!ReadParameter(QStringLiteral("X9-99")));
    }

    void writeCases_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rw");
        QTest::addColumn<int>("inputType");
        QTest::addColumn<int>("zpoint");
        // The value the link answers to register reads, taken here as the drive's run state: 1 is
        // running and 3 is stopped in these rows.
        QTest::addColumn<uint16_t>("runState");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("counted");
        // `counted` tells whether the line adds to `failures()`.
        QTest::addColumn<int>("sent"); // raw value written, -1 for no write
        const QString ok = QStringLiteral("The function code P0-05 was written successfully!");
        const QString range = QStringLiteral("Function code P0-05 failed to write! Because the written value is out of range!");
        // The upper limit is inclusive: 100 with a maximum of 100 is sent as raw 100.
        QTest::newRow("equal to the upper limit is sent") << "100" << 2 << 0 << 0 << uint16_t(3) << ok << false << 100;
        QTest::newRow("above it: refused, no traffic") << "100.5" << 2 << 0 << 0 << uint16_t(3) << range << true << -1;
        // 0.29 with two decimal places is scaled by 100 to raw 29.
        QTest::newRow("0.29 with ZPoint 2 sends 29") << "0.29" << 2 << 0 << 2 << uint16_t(3) << ok << false << 29;
        // A selection (`InputType` -1) skips the 0..100 range, so the option key 500 is sent as it
        // is.
        QTest::newRow("selection: an option key, no range check") << "500" << 2 << -1 << 0 << uint16_t(3) << ok << false << 500;
        // As the write run always did: the drive judges a number that is no option.
        QTest::newRow("selection: no such option, sent for the drive to judge") << "7" << 2 << -1 << 0 << uint16_t(3) << ok << false << 7;
        // A selection value that is not a number is refused with the out-of-range line and nothing
        // goes out.
        QTest::newRow("selection: not a number, no traffic") << "five" << 2 << -1 << 0 << uint16_t(3) << range << true << -1;
        QTest::newRow("selection: a sign alone, no traffic") << "-" << 2 << -1 << 0 << uint16_t(3) << range << true << -1;
        QTest::newRow("not a number: refused, not sent as 0") << "abc" << 2 << 0 << 0 << uint16_t(3) << range << true << -1;
        // Read-only and running-drive refusals give their own line but are not counted as
        // failures.
        QTest::newRow("read-only: says so, not counted, no traffic")
            << "5" << 0 << 0 << 0 << uint16_t(3) << QStringLiteral("Function code P0-05 is read-only: nothing sent.") << false
            << -1;
        QTest::newRow("RW1 while running: refused, not counted")
            << "5" << 1 << 0 << 0 << uint16_t(1)
            << QStringLiteral("Function code P0-05 cannot be modified during operation!") << false << -1;
        QTest::newRow("RW1 stopped: sent") << "5" << 1 << 0 << 0 << uint16_t(3) << ok << false << 5;
    }
    void writeCases()
    {
        QFETCH(QString, value);
        QFETCH(int, rw);
        QFETCH(int, inputType);
        QFETCH(int, zpoint);
        QFETCH(uint16_t, runState);
        QFETCH(QString, line);
        QFETCH(bool, counted);
        QFETCH(int, sent);
        test::ScriptedLink link;
        // Every register read answers with this value, so the run-state check before an `RW` 1
        // write sees it.
        link.registerValue = runState;
        ParameterRecord r = numeric(QStringLiteral("P0-05"), value, rw, 0, zpoint, QStringLiteral("0"), QStringLiteral("100"));
        r.InputType = inputType;
        // Only selections get an option list: group 0 holds the single key 500.
        if (inputType)
            r.Options[0] = QStringList{QStringLiteral("500:Five hundred")};
        ParameterTable() = {r};
        TransferRun run(TransferRun::Write, {QStringLiteral("P0-05")});
        QCOMPARE(run.step(), line);
        QCOMPARE(run.failures(), counted ? 1 : 0);
        QList<test::ScriptedLink::Call> writes;
        for (const auto &c : link.calls())
            if (c.a == 66)
                writes << c;
        if (sent < 0) {
            QVERIFY(writes.isEmpty());
        } else {
            QCOMPARE(writes.size(), 1);
            QCOMPARE(writes[0].b, int(PnoToAddress(QStringLiteral("P0-05"))));
            // Bytes 2 and 3 carry the raw value low byte first, e.g. 29 gives data[2]=29 and
            // data[3]=0.
            QCOMPARE(int(writes[0].data[2] | (writes[0].data[3] << 8)), sent);
        }
    }

    void writeLimitFromAnotherParameterAndFailures()
    {
        test::ScriptedLink link;
        // F0-12's upper limit names F0-07, whose value 60.00 is below F0-12's 61.00. F0-13's upper
        // limit names no parameter in the table.
        ParameterTable() = {numeric(QStringLiteral("F0-07"), QStringLiteral("60.00")),
                            numeric(QStringLiteral("F0-12"), QStringLiteral("61.00"), 2, 0, 2, QStringLiteral("0"), QStringLiteral("F0-07")),
                            numeric(QStringLiteral("F0-13"), QStringLiteral("1"), 2, 0, 0, QStringLiteral("0"), QStringLiteral("NOPE")),
                            numeric(QStringLiteral("F0-14"), QStringLiteral("1"))};
        // `MaxLmt` -1 on these two rows goes with an upper limit that names another parameter.
        ParameterTable()[1].MaxLmt = -1;
        ParameterTable()[2].MaxLmt = -1;
        link.failingAddresses.insert(PnoToAddress(QStringLiteral("F0-14")));
        TransferRun run(TransferRun::Write, {QStringLiteral("F0-12"), QStringLiteral("F0-13"), QStringLiteral("F0-14"), QStringLiteral("F0-07")});
        const QStringList lines = runAll(run);
        QVERIFY(lines[0].endsWith(QLatin1String("Because the written value is out of range!")));
        QVERIFY(lines[1].endsWith(QLatin1String("Because the written value is out of range!")));
        // F0-14 is within range but gets no answer, which gives the plain failure line without a
        // reason.
        QCOMPARE(lines[2], QStringLiteral("Function code F0-14 failed to write!"));
        // F0-12, F0-13 and F0-14 fail, while F0-07 at 60.00 is within -1000..1000 and is written.
        QCOMPARE(run.summary(), QStringLiteral("3Function code write failed!"));
        // With F0-07 raised to 61.00, F0-12's 61.00 equals its limit, and a new run sends it.
        ParameterTable()[0].Value = QStringLiteral("61.00");
        TransferRun again(TransferRun::Write, {QStringLiteral("F0-12")});
        QCOMPARE(again.step(), QStringLiteral("The function code F0-12 was written successfully!"));
    }
};

QTEST_GUILESS_MAIN(TestDriveTransfer)
#include "tst_drivetransfer.moc"
