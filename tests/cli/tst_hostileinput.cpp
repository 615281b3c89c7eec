// What a hostile environment hands dr420-cli and dr420-sim: settings files
// that are devices or FIFOs, terminals as ports, links as targets, huge
// texts, signals in the middle of sampling.
#include "DriveSimulator.h"
#include "TestSupport.h"
#include "paramdb/ParameterRules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace dr420;

namespace {
struct CliResult {
    int status = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

CliResult run(const QString &program, const QStringList &args)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError()), clock.elapsed()};
}

CliResult cli(const QStringList &args)
{
    return run(binDir() + QStringLiteral("/dr420-cli"), args);
}

// A copy of the program with its files in a folder of its own: the files
// beside it are the ones a test spoils.
struct PortableCopy {
    QTemporaryDir dir;
    bool ok = true;
    PortableCopy()
    {
        for (const char *name : {"dr420-cli", "dr420-mdbimport", "DR420.mdb", "channel.set"}) {
            const QString to = file(QLatin1String(name));
            ok = ok && QFile::copy(binDir() + QLatin1Char('/') + QLatin1String(name), to);
        }
        QFile::setPermissions(file(QStringLiteral("dr420-cli")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    CliResult cli(const QStringList &args) const { return run(file(QStringLiteral("dr420-cli")), args); }
};

void plant(const QString &path, const QString &kind)
{
    QFile::remove(path);
    if (kind.startsWith(QLatin1String("/dev/")))
        QVERIFY(QFile::link(kind, path));
    else if (kind == QLatin1String("FIFO"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        QFAIL("unknown kind");
}

void hostileKinds()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"/dev/zero", "/dev/urandom", "FIFO", "folder"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// dr420-cli run as a child of its own, for its own peak memory.
struct Measured {
    int status = -1;
    QByteArray output; // stdout and stderr
    qint64 ms = 0;
    long maxRssKb = 0;
};
Measured measured(const QStringList &args)
{
    Measured m;
    QTemporaryFile capture;
    if (!capture.open())
        return m;
    const QByteArray program = QFile::encodeName(binDir() + QStringLiteral("/dr420-cli"));
    std::vector<QByteArray> storage{program};
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(capture.handle(), 1);
        ::dup2(capture.handle(), 2);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.ms = clock.elapsed();
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.maxRssKb = usage.ru_maxrss;
    capture.seek(0);
    m.output = capture.readAll();
    return m;
}

QList<QByteArray> lines(const QString &path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().split('\n');
}
} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { test::isolateUserFolders(); }

    // comports.ini as a device, a FIFO or a folder: a clear message and a
    // usage exit, at once; never the first serial device present instead.
    void comPortMapThatIsNotAFile_data() { hostileKinds(); }
    void comPortMapThatIsNotAFile()
    {
        QFETCH(QString, kind);
        PortableCopy copy;
        QVERIFY(copy.ok);
        const QString map = copy.file(QStringLiteral("comports.ini"));
        plant(map, kind);
        for (const QStringList &args : {QStringList{"read", "F0-00", "--port", "COM1"},
                                        QStringList{"scan", "--port", "COM1", "--rs232-only"}}) {
            const CliResult r = copy.cli(args);
            QCOMPARE(r.status, 2);
            QVERIFY2(r.err.contains(QStringLiteral("\"%1\" cannot be read").arg(map)), qPrintable(r.err));
        }
        QCOMPARE(QFileInfo(map).isSymLink(), kind.startsWith(QLatin1String("/dev/")));
    }

    // channel.set likewise, for scope; refused before the drive is asked to sample.
    void channelListThatIsNotAFile_data() { hostileKinds(); }
    void channelListThatIsNotAFile()
    {
        QFETCH(QString, kind);
        PortableCopy copy;
        QVERIFY(copy.ok);
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        const QString list = copy.file(QStringLiteral("channel.set"));
        plant(list, kind);
        const CliResult r = copy.cli({"scope", "--port", drive.slavePath(), "--channels", "OutputFrequency", "--seconds",
                                      "1", "--out", m_dir.filePath(QStringLiteral("x.csv"))});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("\"%1\" cannot be read").arg(list)), qPrintable(r.err));
        for (const auto &request : drive.requests())
            QVERIFY(request.code != 51); // sampling never started
    }

    // The simulator's map as a FIFO: it says so and ends, instead of
    // hanging in open() deaf to SIGTERM.
    void simulatorWithAFifoMapEnds()
    {
        const QString map = m_dir.filePath(QStringLiteral("fifo-map.ini"));
        plant(map, QStringLiteral("FIFO"));
        QProcess sim;
        sim.start(binDir() + QStringLiteral("/dr420-sim"), {"--com", "1", "--map", map});
        QVERIFY(sim.waitForStarted());
        if (!sim.waitForFinished(10000)) {
            ::kill(pid_t(sim.processId()), SIGTERM); // and if not by itself, on SIGTERM
            QVERIFY2(sim.waitForFinished(5000), "the simulator ignores SIGTERM");
            QFAIL("the simulator hung on its map");
        }
        QCOMPARE(sim.exitCode(), 1);
        QVERIFY2(sim.readAllStandardError().contains("cannot be read"), "no reason given");
        QVERIFY(QFileInfo(map).exists() && !QFileInfo(map).isFile()); // still the FIFO
    }

    // --port /dev/tty, or the terminal itself by its own name, from a
    // program whose controlling terminal it is: refused, and the terminal
    // keeps its settings.
    void terminalIsNoSerialLine_data()
    {
        QTest::addColumn<bool>("byOwnName");
        QTest::newRow("/dev/tty") << false;
        QTest::newRow("the terminal's own name") << true;
    }
    void terminalIsNoSerialLine()
    {
        QFETCH(bool, byOwnName);
        int master = -1;
        int slave = -1;
        char name[128] = {};
        termios start{};
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        const QByteArray port = byOwnName ? QByteArray(name) : QByteArray("/dev/tty");
        const QByteArray program = QFile::encodeName(binDir() + QStringLiteral("/dr420-cli"));
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // A session of its own with the pty as its controlling terminal, as a shell's.
            ::setsid();
            const int tty = ::open(name, O_RDWR);
            if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0)
                ::_exit(97);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            ::execl(program.constData(), "dr420-cli", "read", "F0-00", "--port", port.constData(), nullptr);
            ::_exit(98);
        }
        // The terminal's settings as the child found them (cooked, echo on).
        const int watch = ::open(name, O_RDWR | O_NOCTTY);
        QVERIFY(watch >= 0);
        QCOMPARE(::tcgetattr(watch, &start), 0);
        QByteArray output;
        int status = 0;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, int(n));
            if (::waitpid(child, &status, WNOHANG) == child)
                break;
            if (clock.elapsed() > 30000) {
                ::kill(child, SIGKILL);
                QFAIL("dr420-cli did not end");
            }
            if (n <= 0)
                QTest::qWait(10);
        }
        termios after{};
        QCOMPARE(::tcgetattr(watch, &after), 0);
        ::close(watch);
        ::close(slave);
        ::close(master);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 2);
        QVERIFY2(output.contains("is a terminal") || output.contains("terminal of a running session"), output.constData());
        QCOMPARE(after.c_lflag, start.c_lflag);
        QCOMPARE(after.c_iflag, start.c_iflag);
        QCOMPARE(after.c_oflag, start.c_oflag);
        QCOMPARE(after.c_cflag, start.c_cflag);
    }

    // Character devices that are no line at all.
    void otherDevicesAreRefused()
    {
        const CliResult r = cli({"read", "F0-00", "--port", "/dev/null"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QLatin1String("/dev/null is neither a serial line nor a pseudo-terminal")), qPrintable(r.err));
    }

    // A line is left with the settings it had: the next program finds them.
    void closingRestoresTheLineSettings()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        const int fd = ::open(QFile::encodeName(drive.slavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        termios before{};
        QCOMPARE(::tcgetattr(fd, &before), 0);
        const CliResult r = cli({"read", "F0-00", "--port", drive.slavePath()});
        QCOMPARE(r.status, 0);
        termios after{};
        QCOMPARE(::tcgetattr(fd, &after), 0);
        ::close(fd);
        QCOMPARE(cfgetospeed(&after), cfgetospeed(&before)); // the drive was switched to 115200, the line is back
        QCOMPARE(after.c_cflag, before.c_cflag);
    }

    // upload to a name that is a symbolic link: the file it names gets the
    // drive's values atomically, and the link stays a link.
    void uploadThroughALink()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        drive.defineRegister(PnoToAddress(QStringLiteral("F0-12")), 5000);
        QDir().mkpath(m_dir.filePath(QStringLiteral("store")));
        const QString target = m_dir.filePath(QStringLiteral("store/line-3.mdb"));
        const QString link = m_dir.filePath(QStringLiteral("current.mdb"));
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/DR420.mdb"), target));
        QVERIFY(QFile::link(QStringLiteral("store/line-3.mdb"), link)); // relative, as people make them
        const CliResult r = cli({"upload", link, "--port", drive.slavePath()});
        QCOMPARE(r.status, 0);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        const CliResult listed = cli({"list", target});
        QVERIFY2(listed.out.contains(QLatin1String("F0-12\t50.00")), qPrintable(listed.out.left(400)));
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("store"))).entryList(QDir::Files), QStringList{"line-3.mdb"});
    }

    // A definitions file with a trigger that would zero F0-12 at the save:
    // the saved file holds the drive's 50.00, and no trigger.
    void uploadWithATrappedDefinitionsFile()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        drive.defineRegister(PnoToAddress(QStringLiteral("F0-12")), 5000);
        const QString db = m_dir.filePath(QStringLiteral("trapped.mdb"));
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/DR420.mdb"), db));
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        {
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trap"));
            sql.setDatabaseName(db);
            QVERIFY(sql.open());
            QSqlQuery q(sql);
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER zero AFTER UPDATE ON Parameter BEGIN "
                                          "UPDATE Parameter SET Value='0.00' WHERE PNO='F0-12'; END")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("trap"));
        const QString saved = m_dir.filePath(QStringLiteral("upload-trapped.mdb"));
        const CliResult r = cli({"upload", saved, "--db", db, "--port", drive.slavePath()});
        QCOMPARE(r.status, 0);
        const CliResult listed = cli({"list", saved});
        QVERIFY2(listed.out.contains(QLatin1String("F0-12\t50.00")), qPrintable(listed.out.left(400)));
        {
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            sql.setDatabaseName(saved);
            QVERIFY(sql.open());
            QSqlQuery q(QStringLiteral("select count(*) from sqlite_master where type in ('trigger','view')"), sql);
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    // A folder that does not exist is found before the drive is read.
    void uploadIntoAMissingFolderReadsNothing()
    {
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        const CliResult r = cli({"upload", m_dir.filePath(QStringLiteral("no/such/folder/x.mdb")), "--port", drive.slavePath()});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QLatin1String("does not exist")), qPrintable(r.err));
        QVERIFY(drive.requests().isEmpty());
    }

    // One text of 200 MB in a parameter file: refused with a message, in
    // little time and memory, and never printed.
    void hugeTextIsRefusedQuickly()
    {
        const QString path = m_dir.filePath(QStringLiteral("huge.mdb"));
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/DR420.mdb"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // Made by another process, so that this one stays small for the children it forks.
        QProcess maker;
        maker.start(QStringLiteral("sqlite3"),
                    {path, "UPDATE Parameter SET Description=printf('%.*c', 200000000, 'x') WHERE PNO='F0-05'"});
        QVERIFY(maker.waitForFinished(60000));
        QCOMPARE(maker.exitCode(), 0);
        for (const QStringList &args : {QStringList{"list", path}, QStringList{"diff", path, binDir() + QStringLiteral("/DR420.mdb")}}) {
            const Measured r = measured(args);
            QVERIFY(r.status != 0);
            QVERIFY2(r.output.contains("holds a value longer than 64 KB"), r.output.left(400).constData());
            QVERIFY(r.output.size() < 10000); // the value is never printed
            QVERIFY2(r.ms < 2000, qPrintable(QString::number(r.ms)));
            QVERIFY2(r.maxRssKb < 300 * 1024, qPrintable(QString::number(r.maxRssKb)));
        }
    }

    // --port "" is not COM1.
    void emptyPortIsAUsageError()
    {
        for (const QStringList &args : {QStringList{"read", "F0-00", "--port", ""}, QStringList{"scan", "--port", " "}}) {
            const CliResult r = cli(args);
            QCOMPARE(r.status, 2);
            QVERIFY2(r.err.contains(QLatin1String("--port must name a serial device or COMn")), qPrintable(r.err));
        }
    }

    // SIGINT or SIGTERM while sampling: the drive is told to stop, the CSV
    // ends on a whole line, the tool says so and exits as the signal would.
    void signalEndsSamplingCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalEndsSamplingCleanly()
    {
        QFETCH(int, signal);
        sim::SimOptions o;
        o.baud = 115200;
        o.database = binDir() + QStringLiteral("/DR420.mdb");
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        const QString csv = m_dir.filePath(QStringLiteral("signal-%1.csv").arg(signal));
        QProcess p;
        p.start(binDir() + QStringLiteral("/dr420-cli"),
                {"scope", "--port", drive.slavePath(), "--channels", "OutputFrequency,OutputCurrent", "--seconds", "60",
                 "--out", csv});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lines(csv).size() > 50, 20000);
        drive.clearRequests();
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY2(err.contains(QLatin1String("stopped by SIG")), qPrintable(err));
        bool stopped = false;
        for (const auto &request : drive.requests())
            stopped = stopped || request.code == 52;
        QVERIFY(stopped);
        // Whole lines only: the file ends with one, and every row has every column.
        QList<QByteArray> rows = lines(csv);
        QVERIFY(rows.size() > 2);
        QCOMPARE(rows.takeLast(), QByteArray()); // the last line ended
        const int columns = int(rows.first().count(',')) + 1;
        for (const QByteArray &row : rows)
            QCOMPARE(int(row.count(',')) + 1, columns);
        // The drive streams no more: nothing arrives after a short quiet.
        const int frames = drive.framesSent();
        QTest::qWait(300);
        QCOMPARE(drive.framesSent(), frames);
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
