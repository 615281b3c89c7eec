// On Wayland: the test starts its own weston and connects to it. With an X
// display (scripts/test.sh's Xvfb) weston runs on its x11 backend, so that
// xdotool's pointer and keys reach the program through the compositor, as a
// user's do; without one it runs headless and the input cases skip.
#include "GuiTestSupport.h"
#include "controls/ColourPicker.h"
#include "controls/XTipComboBox.h"
#include "scope/WaveFrame.h"
#include "shell/MainFrame.h"
#include "shell/Splash.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <memory>
#include <optional>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace dr420;

namespace {
// The compositor of this run; set up by main() before the application.
struct Compositor {
    QProcess weston;
    QTemporaryDir dir;
    QString socket;   // full path of the Wayland socket
    bool withInput = false;
    QString startError;
} *compositor = nullptr;

bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return ok;
}

void startCompositor(Compositor &c)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
        c.startError = QStringLiteral("weston is not installed");
        return;
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isWritable()) {
        runtime = c.dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    // weston's own panel at the top, as on a desktop: no window starts at
    // the output's corner, and the program is not told where it does.
    const QString ini = c.dir.filePath(QStringLiteral("weston.ini"));
    QFile config(ini);
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("[core]\nidle-time=0\n[shell]\npanel-position=top\nlocking=false\n");
    config.close();
    const QString name = QStringLiteral("dr420-test-%1").arg(QCoreApplication::applicationPid());
    c.withInput = !qEnvironmentVariableIsEmpty("DISPLAY") &&
                  !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() && run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
    QStringList args{QStringLiteral("--socket=") + name, QStringLiteral("--config=") + ini, QStringLiteral("--width=1280"),
                     QStringLiteral("--height=800"), QStringLiteral("--idle-time=0")};
    args << (c.withInput ? QStringLiteral("--backend=x11-backend.so") : QStringLiteral("--backend=headless-backend.so"));
    c.weston.setProcessChannelMode(QProcess::MergedChannels);
    c.weston.setStandardOutputFile(c.dir.filePath(QStringLiteral("weston.log")));
    // Ends with the test, however the test ends (a protocol error exits it).
    c.weston.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    c.weston.start(QStringLiteral("weston"), args);
    c.weston.waitForStarted(5000);
    c.socket = runtime + QLatin1Char('/') + name;
    for (int i = 0; i < 100 && !QFileInfo::exists(c.socket); ++i)
        QThread::msleep(50);
    if (!QFileInfo::exists(c.socket)) {
        c.startError = QStringLiteral("weston did not start");
        return;
    }
    QThread::msleep(1500); // the shell client has its panel up before ours starts
    qputenv("WAYLAND_DISPLAY", c.socket.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "wayland");
    // Decorations drawn by the program would shift its content from the corner.
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

// weston's own window on the X server (x11 backend).
QString westonWindow()
{
    QString id;
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("^Weston Compositor$")},
        &id);
    return id.section(QLatin1Char('\n'), -1); // the newest
}

// Where the output's origin lies in the program's global coordinates: Wayland
// tells a client nothing of its window's place, so Qt counts from the
// window's corner. Found by moving the pointer to a known point of the output.
std::optional<QPoint> outputOrigin(QWidget &window)
{
    const QString id = westonWindow();
    const auto moveTo = [&id](const QPoint &p) {
        return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                                               QString::number(p.x()), QString::number(p.y())});
    };
    // From outside weston's window in (it follows a pointer that entered it),
    // over the output until the window has the pointer.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    for (int y = 150; y < 800; y += 150) {
        for (int x = 150; x < 1280; x += 200) {
            const QPoint probe(x, y);
            moveTo(probe + QPoint(10, 10));
            if (!QTest::qWaitFor([&] { return window.underMouse(); }, 300))
                continue;
            // Qt learns the position from motion, not from the enter.
            const QPoint before = QCursor::pos();
            moveTo(probe);
            if (!QTest::qWaitFor([&] { return QCursor::pos() != before; }, 2000))
                return std::nullopt;
            QTest::qWait(100);
            return QCursor::pos() - probe;
        }
    }
    return std::nullopt;
}

// The pointer to a point given in the program's global coordinates, through
// the X server and the compositor.
bool pointerTo(const QPoint &global, const QPoint &origin)
{
    const QString window = westonWindow();
    const QPoint onOutput = global - origin;
    return !window.isEmpty() &&
           run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                           QString::number(onOutput.x()), QString::number(onOutput.y())});
}

bool click()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

bool key(const QString &keys)
{
    const QString window = westonWindow();
    // weston takes the keys while the pointer is over its window.
    return !window.isEmpty() &&
           run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                           QStringLiteral("1"), QStringLiteral("1")}) &&
           run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// A maximised top-level with the given content, exposed.
bool showMaximised(QWidget &window)
{
    window.showMaximized();
    return QTest::qWaitForWindowExposed(&window) &&
           QTest::qWaitFor([&] { return window.windowState() & Qt::WindowMaximized && window.width() > 1000; }, 5000);
}
} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!compositor->startError.isEmpty())
            DR420_SKIP_OR_FAIL(compositor->startError.toLocal8Bit());
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("wayland"), qPrintable(QGuiApplication::platformName()));
        CSplash::allow(false);
    }

    void cleanupTestCase()
    {
        if (compositor->weston.state() != QProcess::NotRunning) // it lived through every case
            QCOMPARE(compositor->weston.state(), QProcess::Running);
    }

    // The real program: maximised at start, its app id the desktop entry's
    // name, and not a single protocol error.
    void programStartsWithItsDesktopEntryAsAppId()
    {
        QTemporaryDir runtime; // its own single-instance lock; the socket by its full path
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dr420-monitor"),
                      {QStringLiteral("--no-splash")});
        QByteArray log;
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += program.readAll();
                return log.contains("set_maximized") && log.contains("wl_surface") && log.contains(".commit()");
            },
            10000));
        QTest::qWait(1000);
        log += program.readAll();
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        program.waitForFinished(5000);
        if (program.state() != QProcess::NotRunning)
            program.kill();
        const int at = log.indexOf(".set_app_id(\"");
        QVERIFY2(at >= 0, "no app id was set");
        const QByteArray appId = log.mid(at + 13, log.indexOf('"', at + 13) - at - 13);
        QCOMPARE(appId, QByteArray("io.github.dr420monitor.DR420Monitor"));
        QVERIFY2(!log.contains("wl_display@1.error("), log.mid(log.indexOf("wl_display@1.error("), 300).constData());
    }

    // A second start hands the launcher's activation token to the first,
    // which activates with it where the compositor has xdg-activation
    // (mutter, GNOME's); on weston 10, which has not, nothing fails.
    void secondStartActivatesWithTheLaunchersToken_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::newRow("weston") << QStringLiteral("weston");
        QTest::newRow("mutter") << QStringLiteral("mutter");
    }
    void secondStartActivatesWithTheLaunchersToken()
    {
        QFETCH(QString, compositor);
        QString socket = ::compositor->socket;
        QProcess mutter;
        // mutter runs below dbus-run-session: the whole group goes at the end.
        const auto stopMutter = qScopeGuard([&mutter] {
            if (mutter.processId() > 0)
                ::kill(-pid_t(mutter.processId()), SIGTERM);
            if (!mutter.waitForFinished(5000) && mutter.processId() > 0)
                ::kill(-pid_t(mutter.processId()), SIGKILL);
        });
        if (compositor == QLatin1String("mutter")) {
            if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty() ||
                QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
                DR420_SKIP_OR_FAIL("mutter (and dbus-run-session) not installed");
            const QString name = QStringLiteral("dr420-mutter-%1").arg(QCoreApplication::applicationPid());
            socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
            mutter.setChildProcessModifier([] {
                ::setpgid(0, 0);
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            });
            mutter.setProcessChannelMode(QProcess::MergedChannels);
            mutter.start(QStringLiteral("dbus-run-session"),
                         {QStringLiteral("--"), QStringLiteral("mutter"), QStringLiteral("--headless"),
                          QStringLiteral("--wayland"), QStringLiteral("--no-x11"), QStringLiteral("--virtual-monitor"),
                          QStringLiteral("1280x800"), QStringLiteral("--wayland-display"), name});
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 15000));
            QTest::qWait(500);
        }
        QTemporaryDir runtime; // the two instances' own lock and socket
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/dr420-monitor");
        QProcess first;
        QProcessEnvironment firstEnv = env;
        firstEnv.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        first.setProcessEnvironment(firstEnv);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(program, {QStringLiteral("--no-splash")});
        const auto stopFirst = qScopeGuard([&first] {
            first.terminate();
            if (!first.waitForFinished(5000))
                first.kill();
        });
        QByteArray log;
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += first.readAll();
                return log.contains("set_maximized") && log.contains(".commit()");
            },
            15000));
        QTest::qWait(500);
        QProcess second;
        QProcessEnvironment secondEnv = env;
        secondEnv.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("dr420-launcher-token"));
        second.setProcessEnvironment(secondEnv);
        second.start(program, {QStringLiteral("--no-splash")});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        const bool hasActivation = log.contains("xdg_activation_v1");
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += first.readAll();
                return !hasActivation || log.contains(".activate(\"dr420-launcher-token\", wl_surface@");
            },
            5000));
        QTest::qWait(300);
        log += first.readAll();
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(hasActivation, compositor == QLatin1String("mutter"));
        QVERIFY2(!log.contains("wl_display@1.error("), log.mid(log.indexOf("wl_display@1.error("), 300).constData());
    }

    // Full screen from the maximised window and back (Escape), twice: the
    // window is maximised again and the compositor has no quarrel with us.
    void fullScreenFromMaximisedAndBack()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        test::LogWatch fatal(QStringLiteral("Wayland"));
        CMainFrame frame;
        QVERIFY(showMaximised(frame));
        const QSize maximised = frame.size();
        frame.openOscilloscope();
        auto *scope = qobject_cast<CWaveFrame *>(frame.oscilloscope()->widget());
        QVERIFY(scope);
        for (int round = 0; round < 2; ++round) {
            scope->action(QStringLiteral("actionFullScreen"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(frame.windowState() & Qt::WindowFullScreen, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(frame.size(), frame.screen()->size(), 5000);
            if (compositor->withInput) {
                QTRY_VERIFY_WITH_TIMEOUT(frame.isActiveWindow(), 3000);
                QVERIFY(key(QStringLiteral("Escape")));
            } else {
                scope->leaveFullScreen(); // what Escape does; headless weston has no keyboard
            }
            QTRY_VERIFY_WITH_TIMEOUT(!(frame.windowState() & Qt::WindowFullScreen), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(frame.windowState() & Qt::WindowMaximized, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(frame.size(), maximised, 5000);
        }
        QTest::qWait(500); // a protocol error would arrive by now
        QCOMPARE(compositor->weston.state(), QProcess::Running);
        QVERIFY2(fatal.lines().isEmpty(), qPrintable(fatal.lines().join(QLatin1Char('\n'))));
    }

    // The pointer over a cut-off choice shows its tip over the box; a click
    // there lands on the tip's surface (Wayland gives it input) and must
    // still open the box's list.
    void clickOnTheTipOpensTheList()
    {
        if (!compositor->withInput)
            DR420_SKIP_OR_FAIL("needs pointer input: weston's x11 backend on an X display");
        QWidget window;
        auto *combo = new CXTipComboBox(&window);
        combo->addItems({QStringLiteral("ok"), QStringLiteral("an option whose text is far wider than the box that shows it")});
        combo->setGeometry(40, 40, 140, 28);
        combo->setCurrentIndex(1);
        QVERIFY(showMaximised(window));
        QTest::qWait(300);
        const std::optional<QPoint> origin = outputOrigin(window);
        QVERIFY(origin);
        const QPoint inText = combo->mapToGlobal(combo->textArea().center());
        QVERIFY(pointerTo(inText - QPoint(3, 0), *origin));
        QVERIFY(pointerTo(inText, *origin));
        QTRY_VERIFY_WITH_TIMEOUT(combo->tip()->isVisible(), 3000);
        QVERIFY(click());
        QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 3000);
        combo->hidePopup();
    }

    // The colour button near the bottom of a window that weston placed
    // where it likes (the program is not told where): its popup opens above
    // it, whole within the window. A popup placed by the screen's edges
    // would open below and run off the window, and off the screen when the
    // window is low.
    void colourPopupNearTheBottomIsWhole()
    {
        if (!compositor->withInput)
            DR420_SKIP_OR_FAIL("popups open on a click: weston's x11 backend on an X display");
        QWidget window;
        auto *picker = new CColourPicker(&window);
        window.resize(700, 500);
        picker->setGeometry(200, 470, 60, 24);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
        const std::optional<QPoint> origin = outputOrigin(window);
        QVERIFY(origin);
        QVERIFY(pointerTo(picker->mapToGlobal(QPoint(20, 12)), *origin));
        QVERIFY(click());
        QTRY_VERIFY_WITH_TIMEOUT(picker->popup() && picker->popup()->isVisible(), 3000);
        const QRect popup(picker->popup()->mapToGlobal(QPoint(0, 0)), picker->popup()->size());
        const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
        QVERIFY2(inside.contains(popup), qPrintable(QStringLiteral("popup %1,%2 %3x%4 in %5x%6")
                                                        .arg(popup.x()).arg(popup.y()).arg(popup.width())
                                                        .arg(popup.height()).arg(inside.width()).arg(inside.height())));
        QVERIFY(popup.bottom() < picker->mapToGlobal(QPoint(0, 0)).y());
        if (const QString dir = qEnvironmentVariable("DR420_SCREENSHOTS"); !dir.isEmpty())
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + QStringLiteral("/wayland-colour-popup.png")});
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!picker->popup(), 3000);
    }
};

int main(int argc, char *argv[])
{
    Compositor c;
    compositor = &c;
    startCompositor(c);
    if (!c.startError.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        test::isolateUserFolders();
        TestWayland test;
        status = QTest::qExec(&test, argc, argv);
    }
    if (c.weston.state() != QProcess::NotRunning) {
        c.weston.terminate();
        if (!c.weston.waitForFinished(5000))
            c.weston.kill();
    }
    return status;
}

#include "tst_wayland.moc"
