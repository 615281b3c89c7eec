// The independent Modbus RTU peer (rtu_peer.py) answers raw requests as a
// drive must, holds the sample database where the program's address rule
// puts it, and ends cleanly on a signal. Its profiles are checked with the
// simulator's, in tst_rtuprofiles.
#include "RawRtu.h"
#include "TestSupport.h"
#include "paramdb/ADOConn.h"
#include "paramdb/ParameterRules.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <memory>

using namespace dr420;
using namespace dr420::test;

namespace {
constexpr int kStation = 7;

QString database()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

std::unique_ptr<DeviceProcess> startPeer()
{
    // The peer script runs under python3 with the sample database and station 7. DeviceProcess
    // returns once the peer has printed its device path.
    return std::make_unique<DeviceProcess>(QStandardPaths::findExecutable(QStringLiteral("python3")),
                                           QStringList{QStringLiteral(DR420_RTU_PEER), QStringLiteral("--db"),
                                                       database(), QStringLiteral("--station"),
                                                       QString::number(kStation)});
}

QByteArray exchange(RawRtuPort &port, const QByteArray &request, int answerBytes)
{
    port.send(request);
    // Gives up after 3000 ms with whatever arrived, so a short or missing answer shows up in the
    // comparison.
    return port.read(answerBytes, 3000);
}
} // namespace

class TestRtuPeer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every test starts the peer through python3, so without it none of them can run.
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            DR420_SKIP_OR_FAIL("no python3");
    }

    void holdsEveryParameterWhereTheAddressRuleSays()
    {
        auto peer = startPeer();
        RawRtuPort port(peer->path(), 115200);
        QVERIFY(port.isOpen());
        ADOConn db(database());
        QVERIFY(db.Open());
        QVERIFY(db.OpenRecordset(QStringLiteral("select * from Parameter")));
        QStringList wrong;
        int checked = 0;
        // The count goes up after each row, so `checked` ends equal to the number of rows read.
        for (; !db.IsEOF(); db.MoveNext(), ++checked) {
            const QString pno = db.Text(QStringLiteral("PNO"));
            const uint16_t address = PnoToAddress(pno);
            const uint16_t value =
                ParseValueText(db.Text(QStringLiteral("Value")), db.Boolean(QStringLiteral("Sign")) ? 1 : 0,
                               db.Integer(QStringLiteral("ZPoint")));
            // A one-register answer: byte count 2, then the word high byte first.
            const QByteArray expected = rtuFrame({kStation, 3, 2, value >> 8, value & 0xFF});
            const QByteArray got = exchange(port, rtuRequest(kStation, 3, address, 1), int(expected.size()));
            // Mismatches are collected, not stopped at, so one run lists every misplaced
            // parameter.
            if (got != expected)
                wrong << QStringLiteral("%1 at %2: %3, not %4")
                             .arg(pno)
                             .arg(address, 4, 16)
                             .arg(QString::fromLatin1(got.toHex(' ')), QString::fromLatin1(expected.toHex(' ')));
        }
        db.Close();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // Guards against an empty or unread table passing with no mismatches.
        QVERIFY(checked > 200);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer"); // empty: none
        QTest::newRow("F0-11 10.00, two decimals")
            << rtuRequest(kStation, 3, 0xF00B, 1) << rtuFrame({kStation, 3, 2, 0x03, 0xE8});
        QTest::newRow("F0-11 and F0-12 at once")
            << rtuRequest(kStation, 3, 0xF00B, 2) << rtuFrame({kStation, 3, 4, 0x03, 0xE8, 0x13, 0x88});
        QTest::newRow("FA-16 -100.0, two's complement")
            << rtuRequest(kStation, 3, 0xFA10, 1) << rtuFrame({kStation, 3, 2, 0xFC, 0x18});
        QTest::newRow("run state") << rtuRequest(kStation, 3, 0x3000, 1) << rtuFrame({kStation, 3, 2, 0, 3});
        QTest::newRow("a register it does not have")
            << rtuRequest(kStation, 3, 0xE777, 1) << rtuFrame({kStation, 0x83, 2});
        QTest::newRow("a block running past F0-20")
            << rtuRequest(kStation, 3, 0xF014, 2) << rtuFrame({kStation, 0x83, 2});
        // Read counts outside 1 to 125 get exception code 3.
        QTest::newRow("no registers") << rtuRequest(kStation, 3, 0xF000, 0) << rtuFrame({kStation, 0x83, 3});
        QTest::newRow("126 registers") << rtuRequest(kStation, 3, 0xF000, 126) << rtuFrame({kStation, 0x83, 3});
        QTest::newRow("a write it has nowhere to put")
            << rtuRequest(kStation, 6, 0xE777, 1) << rtuFrame({kStation, 0x86, 2});
        // A frame for another station, an unsupported function or a bad CRC gets no answer at all,
        // not even an exception.
        QTest::newRow("another station") << rtuRequest(kStation + 1, 3, 0x3000, 1) << QByteArray();
        QTest::newRow("function 0x04") << rtuRequest(kStation, 4, 0x3000, 1) << QByteArray();
        // The last CRC byte is replaced with zero.
        QTest::newRow("a broken CRC") << rtuRequest(kStation, 3, 0x3000, 1).chopped(1).append('\0') << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        auto peer = startPeer();
        RawRtuPort port(peer->path(), 19200);
        QVERIFY(port.isOpen());
        if (answer.isEmpty())
            QVERIFY(port.send(request) >= 0 && port.quietFor(400));
        else
            QCOMPARE(exchange(port, request, int(answer.size())).toHex(' '), answer.toHex(' '));
        // Another 50 ms of quiet shows the answer was not followed by extra bytes or a second
        // frame.
        QVERIFY(port.quietFor(50)); // and nothing more
    }

    void writesAreKept()
    {
        auto peer = startPeer();
        RawRtuPort port(peer->path(), 115200);
        QVERIFY(port.isOpen());
        const QByteArray write = rtuRequest(kStation, 6, 0xF00B, 0x1234);
        // A register write is answered with an 8-byte echo of the request itself.
        QCOMPARE(exchange(port, write, 8).toHex(' '), write.toHex(' '));
        // To every station: done, and not answered.
        port.send(rtuRequest(0, 6, 0xF00C, 0x0042));
        // Station 0 is the Modbus broadcast address. The write is applied but never answered.
        QVERIFY(port.quietFor(300));
        // Reading both registers back shows the answered write and the unanswered broadcast write
        // were both kept.
        QCOMPARE(exchange(port, rtuRequest(kStation, 3, 0xF00B, 2), 9).toHex(' '),
                 rtuFrame({kStation, 3, 4, 0x12, 0x34, 0, 0x42}).toHex(' '));
    }

    void endsCleanlyOnASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void endsCleanlyOnASignal()
    {
        QFETCH(int, signal);
        auto peer = startPeer();
        // A path means the peer got far enough to print its device before the signal arrives.
        QVERIFY(!peer->path().isEmpty());
        QVERIFY(::kill(pid_t(peer->pid()), signal) == 0);
        QVERIFY(peer->waitForEnd(5000));
        // stop() gives -1 for a process killed by the signal, so 0 here needs the peer to catch it
        // and exit normally.
        QCOMPARE(peer->stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRtuPeer)
#include "tst_rtupeer.moc"
