/*
 * Checks the link driver and the drive simulator against Modbus RTU code they do not share. A
 * libmodbus server runs on its own thread behind a pseudo-terminal, holding sixteen registers from
 * 0x3000. The SerialLinkDriver opens that terminal's device path to read and write those
 * registers, including answers delayed on purpose. The simulator in turn is driven by the mbpoll
 * command-line tool as a separate process. Each slave lives for one test function, and its
 * destructor stops the server thread before freeing what the thread uses.
 */
#include "DriveSimulator.h"
#include "link/SerialLinkDriver.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

using namespace dr420;

namespace {
// A third-party Modbus RTU slave (libmodbus's own server) on a pseudo-terminal.
class LibmodbusSlave
{
public:
    // Every `lateEvery`-th reply goes out `lateMs` late (0: never).
    explicit LibmodbusSlave(int station, int lateEvery = 0, int lateMs = 0)
    {
        // The master side stays with this object and is the descriptor libmodbus reads and writes;
        // grantpt and unlockpt must come before the slave side can be opened by its path.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(m_master);
        unlockpt(m_master);
        m_path = QString::fromLocal8Bit(ptsname(m_master));
        // Keeps the terminal's slave side open for the object's whole life, whenever the link
        // under test opens or closes its own descriptor on it.
        m_keepOpen = ::open(ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // No port is opened by this name: modbus_set_socket below hands the context the master
        // descriptor instead.
        m_ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 2);
        modbus_set_slave(m_ctx, station);
        modbus_set_socket(m_ctx, m_master);
        // Only holding registers exist, 16 of them from address 0x3000, so tab_registers[i] is
        // register 0x3000 + i; a read elsewhere, such as 0x4000, draws an exception answer.
        m_map = modbus_mapping_new_start_address(0, 0, 0, 0, 0x3000, 16, 0, 0);
        m_map->tab_registers[0] = 3;
        // Each register gets its own value, for example 0x300D holds 0x2000 + 13 * 13 = 0x20A9, so
        // an answer matched to the wrong request shows up as a wrong value.
        for (int i = 1; i < 16; ++i)
            m_map->tab_registers[i] = uint16_t(0x2000 + 13 * i);
        m_thread = std::thread([this, lateEvery, lateMs] {
            uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
            while (!m_stop) {
                pollfd p{m_master, POLLIN, 0};
                // The 20 ms poll bounds how long the loop can go without seeing m_stop, so the
                // destructor's join returns quickly.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int n = modbus_receive(m_ctx, query);
                if (n <= 0)
                    continue;
                // Only received requests are counted: with lateEvery 5 the 5th, 10th, 15th and so
                // on are delayed. Requests sent during the sleep wait in the terminal and are
                // answered afterwards, in order, so answers can trail behind the link's requests.
                if (lateEvery > 0 && ++m_replies % lateEvery == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
                // modbus_reply stores a write in m_map before answering, so once writeRegister has
                // returned, reg() already shows the new value.
                modbus_reply(m_ctx, query, n, m_map);
            }
        });
    }
    ~LibmodbusSlave()
    {
        // The join must come before the mapping and context are freed, because the loop uses both
        // until it sees m_stop.
        m_stop = true;
        m_thread.join();
        modbus_mapping_free(m_map);
        modbus_free(m_ctx);
        ::close(m_master);
        ::close(m_keepOpen);
    }
    QString path() const { return m_path; }
    // offset counts from 0x3000: reg(5) is register 0x3005.
    uint16_t reg(int offset) const { return m_map->tab_registers[offset]; }

private:
    int m_master = -1;
    int m_keepOpen = -1;
    QString m_path;
    modbus_t *m_ctx = nullptr;
    modbus_mapping_t *m_map = nullptr;
    std::atomic<bool> m_stop{false};
    int m_replies = 0; // server thread only
    std::thread m_thread;
};
} // namespace

class TestModbusInterop : public QObject
{
    Q_OBJECT
private slots:
    void ourMasterAgainstLibmodbusSlave()
    {
        LibmodbusSlave slave(7);
        SerialLinkDriver link;
        QVERIFY(link.openDevice(slave.path(), 115200, 2));
        uint32_t value = 0;
        QCOMPARE(link.readRegister(7, 0x3000, &value), 0);
        QCOMPARE(value, 3u);
        QCOMPARE(link.writeRegister(7, 0x3005, 4321), 0);
        QCOMPARE(slave.reg(5), uint16_t(4321));
        QCOMPARE(link.readRegister(7, 0x3005, &value), 0);
        QCOMPARE(value, 4321u);
        // Outside the slave's table: an exception answer, reported as a refusal.
        QCOMPARE(link.readRegister(7, 0x4000, &value), int(SerialLinkDriver::Refused));
        // Station 8 is not the slave's address, so no reply comes, and the link reports that as
        // NoAnswer rather than as a refusal.
        QCOMPARE(link.readRegister(8, 0x3000, &value), int(SerialLinkDriver::NoAnswer));
    }

    // 40 reads of a slave that is not ours, some answers late: each value is
    // its register's, and a late answer within the link's late wait costs a
    // second try only. Later than the link waits, reads fail but nothing
    // shifts.
    void lateAnswersFromLibmodbusSlave_data()
    {
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<bool>("allRead");
        QTest::newRow("every 5th 250 ms late") << 5 << 250 << true;
        QTest::newRow("every 5th 650 ms late") << 5 << 650 << true;
        QTest::newRow("every 5th 1200 ms late") << 5 << 1200 << true;
        QTest::newRow("every 3rd 450 ms late") << 3 << 450 << true;
        QTest::newRow("every 6th 2500 ms late") << 6 << 2500 << false;
    }
    void lateAnswersFromLibmodbusSlave()
    {
        QFETCH(int, every);
        QFETCH(int, lateMs);
        QFETCH(bool, allRead);
        LibmodbusSlave slave(7, every, lateMs);
        SerialLinkDriver link;
        QVERIFY(link.openDevice(slave.path(), 115200, 2));
        int ok = 0;
        int failed = 0;
        // Rows 2500 ms late do only 20 reads, which bounds the time their failed reads cost.
        const int reads = lateMs > 2000 ? 20 : 40;
        for (int k = 0; k < reads; ++k) {
            // Cycles through registers 0x3001 to 0x300F; read k = 15 comes back to 0x3001.
            const int i = 1 + k % 15;
            uint32_t value = 0;
            const int status = link.readRegister(7, uint16_t(0x3000 + i), &value);
            if (status == 0) {
                QCOMPARE(value, uint32_t(0x2000 + 13 * i)); // never another register's value
                ++ok;
            } else {
                QCOMPARE(status, int(SerialLinkDriver::NoAnswer));
                ++failed;
            }
        }
        if (allRead)
            QCOMPARE(ok, reads);
        else // the link recovers between late answers
            QVERIFY2(ok >= 3, qPrintable(QStringLiteral("%1 ok, %2 failed").arg(ok).arg(failed)));
    }

    void simulatorAgainstMbpoll()
    {
        const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty())
            DR420_SKIP_OR_FAIL("mbpoll is not installed");
        sim::SimOptions o;
        o.rs485 = true;
        o.station = 3;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        drive.defineRegister(0xF001, 0);
        // mbpoll options: RTU mode, station 3 as in o.station, 115200 baud, no parity, 2 stop
        // bits, holding registers, and with -0 the reference given is taken as the register
        // address itself.
        const QStringList common{"-m", "rtu", "-a", "3", "-b", "115200", "-P", "none", "-s", "2", "-t", "4", "-0"};
        QProcess p;
        // 61441 is 0xF001 in decimal; the trailing 4711 is the value written there.
        p.start(mbpoll, common + QStringList{"-r", "61441", drive.slavePath(), "4711"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(drive.registerValue(0xF001), uint16_t(4711));
        // 12288 is 0x3000; -c 1 reads one register and -1 polls only once, so the process ends by
        // itself.
        p.start(mbpoll, common + QStringList{"-r", "12288", "-c", "1", "-1", drive.slavePath()});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAllStandardOutput().contains("[12288]: \t3"), "mbpoll did not read the run state");
        // A write the drive refuses comes back as a Modbus exception, not as silence.
        p.start(mbpoll, common + QStringList{"-r", "57344", drive.slavePath(), "1"});
        // 57344 is 0xE000; mbpoll must print the exception's text on standard error and exit with
        // a nonzero code.
        QVERIFY(p.waitForFinished(10000));
        const QByteArray said = p.readAllStandardError();
        QVERIFY2(said.contains("Illegal data address"), said.constData());
        QVERIFY(p.exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(TestModbusInterop)
#include "tst_modbusinterop.moc"
