// What the traffic monitor shows of RS485 frames as they were on the line:
// the station that answered, noise as noise, an answer that came in pieces
// as its pieces, a copy as "doubled: dropped", the learned answer time-out
// and the block size. The drive is a script on a pty, so that every byte and
// gap is exact.
#include "RawRtu.h"
#include "link/LinkTrace.h"
#include "link/SerialLinkDriver.h"

#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace dr420;
using dr420::test::rtuFrame;
using dr420::test::withRtuCrc;

using Pieces = QList<QPair<int, QByteArray>>;

namespace {
// Answers each request (8 bytes) with what `script` says for its number.
class ScriptedDrive
{
public:
    using Script = std::function<Pieces(int index, const QByteArray &request)>;
    explicit ScriptedDrive(Script script)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(m_master);
        unlockpt(m_master);
        m_slave = QString::fromLocal8Bit(ptsname(m_master));
        m_thread = std::thread([this, script] {
            QByteArray in;
            int index = 0;
            while (!m_stop) {
                pollfd p{m_master, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                char buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n <= 0)
                    return;
                in.append(buf, int(n));
                while (in.size() >= 8) {
                    // Each piece after its pause (ms), as the script gives it.
                    for (const auto &[pauseMs, bytes] : script(index++, in.left(8))) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                        (void)!::write(m_master, bytes.constData(), size_t(bytes.size()));
                    }
                    in.remove(0, 8);
                }
            }
        });
    }
    ~ScriptedDrive()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_master);
    }
    QString path() const { return m_slave; }

private:
    int m_master = -1;
    QString m_slave;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The answer of station 1 to a read of `values`.
QByteArray answer(std::initializer_list<int> values, int station = 1)
{
    QByteArray f;
    f.append(char(station));
    f.append(char(0x03));
    f.append(char(2 * values.size()));
    for (int v : values) {
        f.append(char(v >> 8));
        f.append(char(v & 0xFF));
    }
    return withRtuCrc(f);
}

struct Lines : LinkTraceSink {
    QStringList lines;
    std::mutex lock;
    void trace(const TraceEntry &e) override
    {
        std::lock_guard<std::mutex> g(lock);
        lines << formatTraceEntry(e).section(QLatin1Char('\t'), 1); // without the time
    }
};
} // namespace

class TestRtuTrace : public QObject
{
    Q_OBJECT
private slots:
    void framesAsTheyWereOnTheLine_data()
    {
        QTest::addColumn<Pieces>("first"); // the drive's reply to the first read
        QTest::addColumn<QStringList>("expected");                // lines, in order, among the trace
        const QByteArray ours = answer({0x1234});
        QTest::newRow("another station answers first")
            << Pieces{{0, answer({0x5555}, 9)}, {5, ours}}
            << QStringList{"RX\t09 03 02 55 55 A6 EA\tstation 9: answer 0x5555\tdropped: not the station asked",
                           "RX\t01 03 02 12 34 B5 33\tstation 1: answer 0x1234\ttaken"};
        QTest::newRow("noise before the answer")
            << Pieces{{0, QByteArray("\xFF\x00\xFF", 3) + ours}}
            << QStringList{"RX\tFF 00 FF\tnoise (3 bytes, no frame)\tdropped",
                           "RX\t01 03 02 12 34 B5 33\tstation 1: answer 0x1234\ttaken"};
        QTest::newRow("an answer in two pieces")
            << Pieces{{0, ours.left(3)}, {20, ours.mid(3)}}
            << QStringList{"RX\t01 03 02\tpart 1 of 2 of a frame\theld: the rest follows",
                           "RX\t12 34 B5 33\tpart 2 of 2: station 1: answer 0x1234\ttaken"};
        QTest::newRow("a copy after the answer")
            << Pieces{{0, ours}, {10, ours}}
            << QStringList{"RX\t01 03 02 12 34 B5 33\tstation 1: answer 0x1234\ttaken",
                           "RX\t01 03 02 12 34 B5 33\tstation 1: answer 0x1234 (a copy of the answer N ms before)\tdoubled: dropped"};
    }
    void framesAsTheyWereOnTheLine()
    {
        QFETCH(Pieces, first);
        QFETCH(QStringList, expected);
        ScriptedDrive drive([&](int index, const QByteArray &) {
            if (index == 0)
                return first;
            return Pieces{{0, answer({0x0007, 0x0008, 0x0009, 0x000A})}};
        });
        Lines lines;
        setLinkTraceSink(&lines);
        SerialLinkDriver link;
        QVERIFY(link.openDevice(drive.path(), 115200, 2));
        uint32_t v = 0;
        QCOMPARE(link.readRegister(1, 0xF00B, &v), 0);
        QCOMPARE(v, 0x1234u);
        // Then a block, after the listen for copies: its size and the answer
        // time-out learned from the first answer.
        RegisterRead block[4];
        link.readRegisters(1, 0xF000, 4, block);
        setLinkTraceSink(nullptr);
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(block[i].status == 0, qPrintable(lines.lines.join(QLatin1Char('\n'))));
            QCOMPARE(block[i].value, uint16_t(7 + i));
        }
        int at = 0;
        for (const QString &line : expected) {
            // "N ms": the gap as the machine measured it (10 ms asked for, more under load).
            const QRegularExpression pattern(QLatin1Char('^') +
                                             QRegularExpression::escape(line).replace(QStringLiteral("N\\ ms"), QStringLiteral("\\d+\\ ms")) +
                                             QLatin1Char('$'));
            const int found = int(lines.lines.indexOf(pattern, at));
            QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n---\n") + lines.lines.join(QLatin1Char('\n'))));
            at = found + 1;
        }
        const QRegularExpression blockLine(
            QStringLiteral("^TX\t01 03 F0 00 00 04 [0-9A-F ]+\tread 4 registers from F0-00 \\(0xF000\\)\tsent \\(answer time-out (\\d+) ms\\)$"));
        const auto hit = std::find_if(lines.lines.cbegin(), lines.lines.cend(),
                                      [&](const QString &l) { return blockLine.match(l).hasMatch(); });
        QVERIFY2(hit != lines.lines.cend(), qPrintable(lines.lines.join(QLatin1Char('\n'))));
        // Learned: far below the 500 ms a request waits before any answer.
        QVERIFY(blockLine.match(*hit).captured(1).toInt() < 200);
    }
};

QTEST_GUILESS_MAIN(TestRtuTrace)
#include "tst_rtutrace.moc"
