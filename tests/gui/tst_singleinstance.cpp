/*
 * Tests the single-instance behaviour of the dr420-monitor program, both in-process through
 * SingleInstance and by starting the built program from the test binary's folder with QProcess.
 * startProgram launches a child with a chosen activation token, and lockHolder reads the pid
 * recorded in the lock file under the runtime location, so a test can tell which process became
 * the first. The cases cover options that print and exit without a display, a second start that
 * hands its token to a running first instance and exits, parsing a token out of a request, a lock
 * that cannot be created, and two racing starts followed by a start after the lock holder was
 * killed.
 */
#include "TestSupport.h"
#include "shell/SingleInstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

using namespace dr420;

class TestSingleInstance : public QObject
{
    Q_OBJECT

    static std::unique_ptr<QProcess> startProgram(const QString &token = QString())
    {
        // The unique_ptr owns the QProcess, and destroying a QProcess kills a child that is still
        // running, so no child outlives the test.
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited token is removed first so the child sees only the token passed in. An
        // empty token leaves the variable unset rather than set to an empty value.
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        if (!token.isEmpty())
            env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        p->setProcessEnvironment(env);
        p->setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/dr420-monitor"));
        p->setArguments({QStringLiteral("--no-splash")});
        // The child's stderr goes to the test log, and stdout stays readable by the test.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start() does not wait, so callers poll the process state or call waitForStarted.
        p->start();
        return p;
    }

    // The process that holds the single-instance lock (0: none).
    static qint64 lockHolder()
    {
        // getLockInfo reads the pid written into the file. After a holder is killed, the file can
        // still name that dead process until another instance replaces it.
        QLockFile lock(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/KT250APP.lock"));
        qint64 pid = 0;
        QString host;
        QString app;
        // getLockInfo fails when the file is missing or unreadable, which gives 0. The host and
        // app values are read but not checked.
        return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
    }

private slots:
    void initTestCase() { test::isolateUserFolders(); }

    // --help and --version print and end, with no display at all.
    void helpAndVersionPrintAndEnd_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("printed");
        // The --version row expects the program name followed by the compile-time version text.
        // The --help row only checks that the usage text mentions --no-splash.
        QTest::newRow("--version") << "--version" << "dr420-monitor " DR420_VERSION_TEXT;
        QTest::newRow("--help") << "--help" << "--no-splash";
    }
    void helpAndVersionPrintAndEnd()
    {
        QFETCH(QString, option);
        QFETCH(QString, printed);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The display variables are removed and xcb is forced, so any attempt to open a window
        // makes the child fail. A clean exit with code 0 therefore shows the option ended the
        // program before any GUI was needed.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // a window would fail here
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dr420-monitor"), {option});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).contains(printed), qPrintable(printed));
    }

    // The second start hands the launcher's activation token (Wayland) to
    // the first, which needs it to come to the front.
    void secondStartActivatesFirstAndEnds_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("no token (X11)") << QString();
        // The token has to come back unchanged, so its letters, digits, '-' and '_' must all pass
        // the request parsing.
        QTest::newRow("launcher's token") << QStringLiteral("mutter-42_TIME12345");
    }
    void secondStartActivatesFirstAndEnds()
    {
        QFETCH(QString, token);
        SingleInstance first;
        // The test process claims the lock itself, so the spawned program finds it taken and acts
        // as the second start.
        QVERIFY(first.claim());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        auto second = startProgram(token);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // QTRY is needed because the request arrives through this process's event loop after the
        // child has sent it. Exactly one activation must arrive, and it carries the given token or
        // an empty string.
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), token);
    }

    void activationTokenOfARequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain show") << QByteArray("show\n") << QString();
        // The row checks that showRequest and activationToken agree on a round trip.
        QTest::newRow("with token") << SingleInstance::showRequest("abc_1-2") << QStringLiteral("abc_1-2");
        QTest::newRow("no newline") << QByteArray("show tok") << QStringLiteral("tok");
        // A token containing a blank or a control byte is rejected as a whole rather than cut
        // short. Only a "show" request yields a token, and only its first line is read.
        QTest::newRow("blank inside") << QByteArray("show a b\n") << QString();
        QTest::newRow("control byte") << QByteArray("show a\x01b\n") << QString();
        QTest::newRow("not a request") << QByteArray("raise tok\n") << QString();
        QTest::newRow("only the first line") << QByteArray("show t1\nshow t2\n") << QStringLiteral("t1");
    }
    void activationTokenOfARequest()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, token);
        QCOMPARE(SingleInstance::activationToken(request), token);
    }

    void noLockPossibleStartsAsFirst()
    {
        // Under a regular file no lock can be created, whoever runs the test.
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The lock path lies below a regular file, so creating the lock cannot succeed. claim
        // still returns true, and the program runs as the first instance.
        SingleInstance instance(QStringLiteral("KT250APP"), plain.fileName() + QStringLiteral("/below"));
        QElapsedTimer took;
        took.start();
        QVERIFY(instance.claim());
        // The 2 s bound shows that the failure is not taken as a lock held by someone else and
        // waited out.
        QVERIFY(took.elapsed() < 2000); // not after waiting out a first instance that is not there
    }

    void racingStartsLeaveExactlyOne()
    {
        auto a = startProgram();
        auto b = startProgram();
        QTRY_VERIFY_WITH_TIMEOUT(a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning, 15000);
        // If both children have ended, b is taken as the survivor, and the lock check below then
        // fails.
        QProcess *survivor = a->state() == QProcess::Running ? a.get() : b.get();
        QProcess *ended = survivor == a.get() ? b.get() : a.get();
        QCOMPARE(ended->exitCode(), 0);
        // The other holds the lock: it is the first and stays.
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), survivor->processId(), 5000);
        QCOMPARE(survivor->state(), QProcess::Running);

        // A killed instance leaves its lock behind; the next start must not mind.
        survivor->kill();
        survivor->waitForFinished();
        auto next = startProgram();
        QVERIFY(next->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), next->processId(), 10000);
        QCOMPARE(next->state(), QProcess::Running);
        // The last instance is killed and reaped so nothing stays running after the test.
        next->kill();
        next->waitForFinished();
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
