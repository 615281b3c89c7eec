// dr420-cli against RS485 drives as they are: firmware that knows only 0x03
// and 0x06 and frames requests by silence, and that answers late now and
// then, twice, or slowly. Two drives: the simulator's program with its
// profiles, and an independent peer written without our code. Every value
// must be the drive's, every read done, every exit status honest.
#include "RawRtu.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using dr420::test::DeviceProcess;

namespace {
QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

QString peerScript()
{
    return QStringLiteral(DR420_RTU_PEER);
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run cli(const QStringList &args)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/dr420-cli"), args);
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A drive on a pty: the simulator's program or the peer, with the flags of
// a profile; the peer takes the rate from the port settings.
std::unique_ptr<DeviceProcess> startDrive(const QString &kind, const QStringList &profile, int maxBlock)
{
    const QString db = binDir() + QStringLiteral("/DR420.mdb");
    const QString block = QString::number(maxBlock);
    if (kind == QLatin1String("sim"))
        return std::make_unique<DeviceProcess>(
            binDir() + QStringLiteral("/dr420-sim"),
            QStringList{"--rs485", "--baud", "19200", "--db", db, "--only-03-06", "--strict-timing", "--max-block", block} +
                profile);
    QStringList peer = profile;
    peer.replaceInStrings(QStringLiteral("--double-ms"), QStringLiteral("--double"));
    return std::make_unique<DeviceProcess>(QStringLiteral("python3"),
                                           QStringList{peerScript(), "--db", db, "--strict", "--max-block", block} + peer);
}

QStringList fortyNumbers()
{
    QStringList n;
    for (int i = 0; i <= 20; ++i)
        n << QStringLiteral("F0-%1").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 19; ++i)
        n << QStringLiteral("F1-%1").arg(i, 2, 10, QLatin1Char('0'));
    return n;
}
} // namespace

class TestDrivesAsTheyAre : public QObject
{
    Q_OBJECT
    QString m_kindRead; // what `read` prints from a drive without any fault

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            DR420_SKIP_OR_FAIL("python3 is needed for the independent peer");
        auto drive = startDrive(QStringLiteral("sim"), {}, 125);
        QVERIFY(!drive->path().isEmpty());
        const Run r = cli(QStringList{"--port", drive->path(), "--rs485", "--baud", "19200", "read"} + fortyNumbers());
        QCOMPARE(r.status, 0);
        m_kindRead = r.out;
        QCOMPARE(m_kindRead.count(QLatin1Char('\n')), 40);
    }

    void everyValueTrue_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QStringList>("profile");
        QTest::addColumn<QString>("command");
        const QList<QPair<const char *, QStringList>> profiles{
            {"every 5th answer 250, 650 or 1200 ms late", {"--late-every", "5", "--late-ms", "250,650,1200"}},
            {"every answer doubled 1-60 ms after", {"--double-ms", "1-60"}},
            {"every answer 300 ms late", {"--answer-ms", "300"}},
            // A drive not seen doubling at first: the copy may come before
            // the next answer, and exceptions are copied too.
            {"every 5th answer doubled 1-60 ms after", {"--double-ms", "1-60", "--double-every", "5", "--answer-ms", "0-4"}},
            // Reads of more registers than it takes get no answer at all.
            {"blocks ignored, not refused", {"--block-silent"}},
        };
        for (const char *drive : {"sim", "peer"})
            for (const auto &[name, flags] : profiles)
                for (const char *command : {"read 40 single registers", "upload 261 in blocks", "diff 261 in blocks"})
                    if ((QLatin1String(drive) == QLatin1String("sim") || !flags.contains(QStringLiteral("--double-every"))) &&
                        (!flags.contains(QStringLiteral("--block-silent")) || QLatin1String(command).startsWith(QLatin1String("read"))))
                        QTest::addRow("%s, %s: %s", drive, name, command) << drive << flags << command;
    }
    void everyValueTrue()
    {
        QFETCH(QString, drive);
        QFETCH(QStringList, profile);
        QFETCH(QString, command);
        const bool single = command.startsWith(QLatin1String("read"));
        auto device = startDrive(drive, profile, single ? 1 : 16);
        QVERIFY(!device->path().isEmpty());
        const QStringList port{"--port", device->path(), "--rs485", "--baud", "19200"};
        const QString db = binDir() + QStringLiteral("/DR420.mdb");
        if (single) {
            const Run r = cli(port + QStringList{"read"} + fortyNumbers());
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QCOMPARE(r.out, m_kindRead);
            QVERIFY(r.err.contains(QLatin1String("0 function code read failed!")));
        } else if (command.startsWith(QLatin1String("upload"))) {
            QTemporaryDir dir;
            const QString out = dir.filePath(QStringLiteral("from-drive.mdb"));
            const Run r = cli(port + QStringList{"upload", out});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            // The drive holds the sample file's values: nothing differs.
            const Run d = cli({"diff", out, db});
            QVERIFY2(d.status == 0, qPrintable(d.out + d.err));
        } else {
            const Run r = cli(port + QStringList{"diff", "drive", db});
            QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
            QVERIFY(r.out.isEmpty());
        }
        QCOMPARE(device->stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDrivesAsTheyAre)
#include "tst_drivesasthey.moc"
