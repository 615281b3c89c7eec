// A first-use walk through the windows on a real X server with a window
// manager (scripts/test.sh runs the tests labelled "x11" under Xvfb and
// openbox): the sizes and places the window manager gives, the keys and
// clicks through the server.
#include "DriveSimulator.h"
#include "GuiTestSupport.h"
#include "common/DialogService.h"
#include "link/ComPortMap.h"
#include "link/Connection.h"
#include "link/LinkTrafficWindow.h"
#include "link/OpenCommDlg.h"
#include "link/SerialLinkDriver.h"
#include "scope/WaveFrame.h"
#include "scope/WaveView.h"
#include "shell/MainFrame.h"
#include "shell/MdiClient.h"
#include "shell/Splash.h"
#include "wave/WaveWnd.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace dr420;

namespace {
// Starts the program and waits at most 10 s. It returns true only if the program finished in time,
// exited normally and returned code 0. Standard output is trimmed and stored in output whenever
// output is given, even when the run failed.
bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return ok;
}

// Runs xdotool from the PATH. It returns false when xdotool is missing, hangs past the 10 s limit,
// or exits with an error.
bool xdotool(const QStringList &args)
{
    return run(QStringLiteral("xdotool"), args);
}

// Sends the sequence in xdotool's key syntax, such as "ctrl+F4", through the X server to the
// focused window. --clearmodifiers keeps modifiers that are already held from joining the
// sequence.
bool keys(const char *sequence)
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QLatin1String(sequence)});
}

// Clicks the left button on a widget through the X server, so the window manager sees a real
// click. A negative x in at, which is the default, means the widget's centre; otherwise at is in
// the widget's own coordinates.
bool clickOn(QWidget *w, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = w->rect().center();
    // The pointer move is carried out by the X server, so the click waits up to 2 s until Qt
    // reports the pointer at the target. Without that wait, xdotool would click wherever the
    // pointer was before.
    QCursor::setPos(w->mapToGlobal(at));
    return QTest::qWaitFor([&] { return QCursor::pos() == w->mapToGlobal(at); }, 2000) &&
           xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Gives the widget's rectangle in screen coordinates: the top-left corner is mapped and the size
// is kept. This lets widgets with different parents be compared or tested for containment.
QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Formats a rectangle as "x,y wxh" for failure messages; QRect(20, 40, 1000, 700) gives "20,40
// 1000x700".
QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The program's file dialog itself, shown and typed into through the X
// server, without waiting in its own loop: what QtDialogService shows.
class TypedFileDialogs final : public DialogService
{
public:
    // Registers this object as the dialog service while it lives, so it must be created before,
    // and destroyed after, the code that asks for dialogs.
    TypedFileDialogs() { setDialogService(this); }
    ~TypedFileDialogs() override { setDialogService(nullptr); }

    // The directory the file dialog opens in, set before chooseFile runs.
    QString folder;
    int filter = 0;       // the filter chosen with the keys
    QString typed;        // the name typed
    QStringList problems; // what went wrong on the way
    // Texts given to message(); the save test expects this to stay empty.
    QStringList messages;

    // Apart from file choice, every request is answered without showing anything: messages are
    // recorded, no colour is chosen, nothing is confirmed, and the save question gets Cancel.
    void message(const QString &text, const QString &, MessageIcon) override { messages << text; }
    bool chooseColour(QWidget *, QColor &) override { return false; }
    bool confirm(QWidget *, const QString &, const QString &, const QStringList &) override { return false; }
    SaveChoice askToSave(QWidget *, const QString &) override { return SaveChoice::Cancel; }

    // Shows the dialog without exec() and drives it with real clicks and keys. Each failure is
    // recorded in problems and returns an empty name, as a cancelled dialog would.
    QString chooseFile(QWidget *parent, const FileRequest &request) override
    {
        const std::unique_ptr<QFileDialog> dialog = makeFileDialog(parent, request);
        dialog->setDirectory(folder);
        // The spy records finished, so the end of the dialog can be waited for after Enter instead
        // of blocking in a modal loop.
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->show();
        if (!QTest::qWaitForWindowActive(dialog.get()))
            return fail(QStringLiteral("the dialog never became active"));
        // These object names belong to the widgets of Qt's widget-based file dialog. A native
        // dialog has no such children, and the walk then stops.
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!types || !name)
            return fail(QStringLiteral("not Qt's own file dialog"));
        // The filter from its drop-down list, then the name, then Enter.
        if (!clickOn(types) || !QTest::qWaitFor([&] { return types->view()->isVisible(); }, 3000))
            return fail(QStringLiteral("the filter list did not open"));
        // Home goes to the first filter, then one Down for each step. Filter 2 gives Home, Down,
        // Down, Return, which selects index 2.
        QStringList steps = {QStringLiteral("Home")};
        for (int i = 0; i < filter; ++i)
            steps << QStringLiteral("Down");
        steps << QStringLiteral("Return");
        for (const QString &step : steps)
            if (!xdotool({QStringLiteral("key"), step}))
                return fail(QStringLiteral("xdotool failed"));
        // Passes only when the list has closed and the combo's current index equals filter, so a
        // key lost on the way is caught here.
        if (!QTest::qWaitFor([&] { return !types->view()->isVisible() && types->currentIndex() == filter; }, 3000))
            return fail(QStringLiteral("filter %1 was not chosen").arg(filter));
        if (!clickOn(name) || !QTest::qWaitFor([&] { return name->hasFocus(); }, 3000))
            return fail(QStringLiteral("the name field did not take the focus"));
        // Removes any prefilled name, so the text compared afterwards is exactly what was typed.
        name->clear();
        // Types with 30 ms between keys, then waits until the field holds the whole name.
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), typed}) ||
            !QTest::qWaitFor([&] { return name->text() == typed; }, 3000))
            return fail(QStringLiteral("the name was not typed: \"%1\"").arg(name->text()));
        if (!xdotool({QStringLiteral("key"), QStringLiteral("Return")}) || !finished.wait(5000))
            return fail(QStringLiteral("Enter did not close the dialog"));
        // The chosen path comes from chosenFile only when Enter accepted the dialog; a rejected
        // dialog gives an empty name.
        return dialog->result() == QDialog::Accepted ? chosenFile(*dialog, request) : QString();
    }

private:
    // Records the reason and returns an empty name, so a caller can write "return fail(...)".
    QString fail(const QString &why)
    {
        problems << why;
        return QString();
    }
};

// The docks' panes fit or scroll, with their title-bar buttons, inside the
// MDI area, and the plot covers none of their labels. Empty when so.
QStringList paneProblems(CMainFrame &main, CWaveFrame &frame)
{
    // Collects one line for each problem found; an empty list means every dock passed.
    QStringList problems;
    // The MDI viewport and the plot are taken in screen coordinates so they can be compared with
    // docks, buttons and labels.
    const QRect area = globalRect(main.mdiClient()->viewport());
    const QRect plot = globalRect(frame.view()->wave());
    for (QDockWidget *dock : frame.findChildren<QDockWidget *>()) {
        const QString name = dock->windowTitle();
        // A hidden dock is reported once and skipped, because its geometry would mean nothing.
        if (!dock->isVisible()) {
            problems << name + QStringLiteral(" is not shown");
            continue;
        }
        if (!area.contains(globalRect(dock)))
            problems << QStringLiteral("%1 at %2 beyond the area %3").arg(name, describe(globalRect(dock)), describe(area));
        // Dock title-bar buttons are found by their "qt_dockwidget_" object-name prefix. Each must
        // be visible and lie inside the MDI area.
        for (QAbstractButton *button : dock->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^qt_dockwidget_"))))
            if (!button->isVisible() || !area.contains(globalRect(button)))
                problems << QStringLiteral("%1: %2 not on the window").arg(name, button->objectName());
        auto *scroll = qobject_cast<QScrollArea *>(dock->widget());
        if (!scroll || !scroll->widget()) {
            problems << name + QStringLiteral(": no scroll area");
            continue;
        }
        // A pane smaller than its minimum size hint must show a scroll bar in that direction. For
        // example, a widget 250 wide that needs 300, with no horizontal bar, is reported as "cut:
        // 250 wide of 300".
        const QSize need = scroll->widget()->minimumSizeHint();
        const QSize has = scroll->widget()->size();
        if (has.width() < need.width() && !scroll->horizontalScrollBar()->isVisible())
            problems << QStringLiteral("%1 cut: %2 wide of %3, no scroll bar").arg(name).arg(has.width()).arg(need.width());
        if (has.height() < need.height() && !scroll->verticalScrollBar()->isVisible())
            problems << QStringLiteral("%1 cut: %2 high of %3, no scroll bar").arg(name).arg(has.height()).arg(need.height());
        // Only visible labels count; any overlap with the plot's rectangle is reported, with the
        // label's text.
        for (QLabel *label : dock->findChildren<QLabel *>())
            if (label->isVisible() && globalRect(label).intersects(plot))
                problems << QStringLiteral("the plot covers \"%1\"").arg(label->text());
    }
    return problems;
}
} // namespace

class TestWindowWalk : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the tests.
    void initTestCase()
    {
        // xdotool and xprop act on an X display, so without the xcb platform or without either
        // tool the run stops through DR420_SKIP_OR_FAIL.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            DR420_SKIP_OR_FAIL("needs the xcb platform on an X server (scripts/test.sh runs these under Xvfb)");
        for (const char *tool : {"xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                DR420_SKIP_OR_FAIL(QStringLiteral("%1 is not installed").arg(QLatin1String(tool)).toLocal8Bit());
        test::isolateUserFolders();
        CSplash::allow(false);
    }

    // Save in the oscilloscope: the filter chosen decides the extension of
    // a name typed without one, and so what is written.
    void saveDialogTakesTheChosenFiltersExtension_data()
    {
        // filter is the index in the save dialog's filter list, typed is the name entered, and
        // written is the only file expected in the folder afterwards.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("Bitmap Files, pic2") << 1 << "pic2" << "pic2.bmp";
        QTest::newRow("Wave Files, pic2") << 0 << "pic2" << "pic2.wave";
        QTest::newRow("All Files, pic2") << 2 << "pic2" << "pic2.wave";
        QTest::newRow("Bitmap Files, a name with its own extension") << 1 << "pic3.wave" << "pic3.wave";
    }
    void saveDialogTakesTheChosenFiltersExtension()
    {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        test::ScratchProgramDir dir;
        {
            // channel.set is written into the scratch program folder before the view is built; its
            // content is taken as it stands.
            QFile set(dir.file(QStringLiteral("channel.set")));
            QVERIFY(set.open(QIODevice::WriteOnly));
            set.write("No Name Sign\n0 (Null) 0\n1 Sine 0\n");
        }
        QTemporaryDir folder;
        // From here, saveTrace's file request goes to chooseFile above and is answered with
        // folder, filter and typed.
        TypedFileDialogs dialogs;
        dialogs.folder = folder.path();
        dialogs.filter = filter;
        dialogs.typed = typed;
        CWaveView view;
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.saveTrace();
        QVERIFY2(dialogs.problems.isEmpty(), qPrintable(dialogs.problems.join(QLatin1Char('\n'))));
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(QLatin1Char('\n'))));
        // Exactly one file, with the expected name, proves that the extension came from the
        // filter, or from the typed name when it already had one.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first 9 bytes show which writer ran: a ".bmp" file must start with "BM", and a
        // ".wave" file must start with "Channel1=".
        const QByteArray head = file.read(9);
        QCOMPARE(head.left(2) == "BM", written.endsWith(QLatin1String(".bmp")));
        QCOMPARE(head == "Channel1=", written.endsWith(QLatin1String(".wave")));
    }

    // The docked trigger and measurements panes beside a maximised
    // oscilloscope fit or scroll, before and after F11 and Escape.
    void scopePanesFitOrScroll_data()
    {
        // A width of 0 means the main window is maximised instead of given a fixed width.
        QTest::addColumn<int>("width");
        QTest::newRow("1400 px window") << 1400;
        QTest::newRow("maximised on 1600 px") << 0;
    }
    void scopePanesFitOrScroll()
    {
        QFETCH(int, width);
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame main;
        if (width) {
            main.setGeometry(20, 40, width, 900);
            main.show();
        } else {
            main.showMaximized();
        }
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // The window manager applies maximising asynchronously, so the test waits until the window
        // is at least 1500 px wide before opening the oscilloscope.
        if (!width)
            QTRY_VERIFY(main.width() >= 1500);
        main.openOscilloscope();
        auto *frame = qobject_cast<CWaveFrame *>(main.oscilloscope()->widget());
        QVERIFY(frame);
        // Triggering the two actions shows the trigger and measurements docks that paneProblems
        // checks.
        frame->action(QStringLiteral("actionTrigger"))->trigger();
        frame->action(QStringLiteral("actionMeasurements"))->trigger();
        // Layout settles over several events, so the list is checked again and again for up to 3
        // s. On failure the last list is printed.
        QTRY_COMPARE_WITH_TIMEOUT(paneProblems(main, *frame), QStringList(), 3000);
        // When DR420_SCREENSHOTS names a folder, a picture is saved there, named after the
        // window's width.
        if (const QString shots = qEnvironmentVariable("DR420_SCREENSHOTS"); !shots.isEmpty())
            main.grab().save(shots + QStringLiteral("/scope-panes-%1.png").arg(main.width()));
        // F11 must set both the frame's own full-screen mode and Qt's full-screen state; Escape
        // must clear both. The panes are then checked again after the layout that follows.
        QVERIFY(keys("F11"));
        QTRY_VERIFY_WITH_TIMEOUT(main.isFullScreenMode() && main.isFullScreen(), 3000);
        QVERIFY(keys("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!main.isFullScreenMode() && !main.isFullScreen(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(paneProblems(main, *frame), QStringList(), 3000);
        if (const QString shots = qEnvironmentVariable("DR420_SCREENSHOTS"); !shots.isEmpty())
            main.grab().save(shots + QStringLiteral("/scope-panes-%1-after-full-screen.png").arg(main.width()));
    }

    // A working window restored from maximised stays inside the MDI area,
    // with its panes docked, whatever the main window's size.
    void restoredChildStaysInTheArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1000 x 700") << QSize(1000, 700);
        QTest::newRow("1400 x 900") << QSize(1400, 900);
    }
    void restoredChildStaysInTheArea()
    {
        QFETCH(QSize, size);
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame main;
        // The window is placed at 20,40 with the size from the row.
        main.setGeometry(QRect(QPoint(20, 40), size));
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        main.openOscilloscope();
        QMdiSubWindow *sub = main.oscilloscope();
        auto *frame = qobject_cast<CWaveFrame *>(sub->widget());
        frame->action(QStringLiteral("actionTrigger"))->trigger();
        frame->action(QStringLiteral("actionMeasurements"))->trigger();
        // The oscilloscope opens maximised, which is what makes showNormal a restore.
        QVERIFY(sub->isMaximized());
        sub->showNormal();
        // The viewport's own rectangle is in the same local coordinates as the subwindow's
        // geometry, which lives in the viewport.
        const QRect area = main.mdiClient()->viewport()->rect();
        QTRY_VERIFY2(area.contains(sub->geometry()), qPrintable(describe(sub->geometry()) + QStringLiteral(" in ") + describe(area)));
        // Its own title-bar buttons and the sampling group are on the window.
        const QRect shown = globalRect(main.mdiClient()->viewport());
        QWidget *sampling = frame->view()->sampling().group;
        QVERIFY2(shown.contains(globalRect(sampling)), qPrintable(describe(globalRect(sampling))));
        // A second window, opened after the restore, must also fit the area.
        main.openParameterEditor();
        QMdiSubWindow *editor = main.parameterEditor();
        QTRY_VERIFY(area.contains(editor->geometry()));
    }

    void ctrlF4ClosesTheActiveChild_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("maximised");
        // Six rows: each of the three children, normal and maximised.
        for (const char *child : {"parameter editor", "oscilloscope", "blank"})
            for (bool maximised : {false, true})
                QTest::addRow("%s, %s", child, maximised ? "maximised" : "normal") << QString::fromLatin1(child) << maximised;
    }
    void ctrlF4ClosesTheActiveChild()
    {
        QFETCH(QString, child);
        QFETCH(bool, maximised);
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame main;
        main.setGeometry(20, 40, 1200, 800);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        main.openBlankChild(); // another child stays
        // The comma expressions open the window and then fetch it; a blank child is returned
        // directly by openBlankChild.
        QPointer<QMdiSubWindow> sub = child == QLatin1String("parameter editor") ? (main.openParameterEditor(), main.parameterEditor())
                                      : child == QLatin1String("oscilloscope") ? (main.openOscilloscope(), main.oscilloscope())
                                                                                : main.openBlankChild();
        maximised ? sub->showMaximized() : sub->showNormal();
        // Ctrl+F4 acts on the active child, so the child is made active before the key is sent.
        main.mdiClient()->setActiveSubWindow(sub);
        QTRY_COMPARE(main.mdiClient()->activeSubWindow(), sub.data());
        QVERIFY(keys("ctrl+F4"));
        // QPointer becomes null only when the subwindow is deleted, so this passes only if Ctrl+F4
        // destroys the child rather than hiding it.
        QTRY_VERIFY_WITH_TIMEOUT(!sub, 3000);
        QCOMPARE(main.mdiClient()->subWindowList().size(), 1);
    }

    // "Open or activate": the command of a minimised working window brings
    // it back as it was, active, from its key or its tool bar button.
    void openOrActivateRestoresAMinimisedChild_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("byKey");
        // Four rows: each working window, reached by key and by tool bar.
        for (const char *child : {"parameter editor", "oscilloscope"})
            for (bool byKey : {true, false})
                QTest::addRow("%s, %s", child, byKey ? "key" : "tool bar") << QString::fromLatin1(child) << byKey;
    }
    void openOrActivateRestoresAMinimisedChild()
    {
        QFETCH(QString, child);
        QFETCH(bool, byKey);
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame main;
        main.setGeometry(20, 40, 1200, 800);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        const bool editor = child == QLatin1String("parameter editor");
        main.openBlankChild(); // takes over when the working window is minimised
        editor ? main.openParameterEditor() : main.openOscilloscope();
        QMdiSubWindow *sub = editor ? main.parameterEditor() : main.oscilloscope();
        const bool wasMaximised = sub->isMaximized(); // the editor opens normal, the oscilloscope maximised
        sub->showMinimized();
        QTRY_VERIFY(sub->isMinimized());
        if (byKey) {
            // Ctrl+E reaches the parameter editor and Ctrl+W the oscilloscope.
            QVERIFY(keys(editor ? "ctrl+e" : "ctrl+w"));
        } else {
            QToolBar *bar = main.findChild<QToolBar *>(QStringLiteral("mainBar"));
            QVERIFY(bar);
            // The tool bar named "mainBar" is expected to hold the editor's action first and the
            // oscilloscope's second.
            QVERIFY(clickOn(bar->widgetForAction(bar->actions().at(editor ? 0 : 1))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sub->isMinimized() && main.mdiClient()->activeSubWindow() == sub, 3000);
        QCOMPARE(sub->isMaximized(), wasMaximised);
        // Two children, the blank one and the working window, show that the command activated the
        // existing window and did not open a second.
        QCOMPARE(main.mdiClient()->subWindowList().size(), 2); // activated, not opened again
    }

    // Find Drive sets the line format of the interface it found; when the
    // scan ends Enter takes the result: the port dialog connects and keeps it.
    void findDriveSetsTheLineFormatAndEnterTakesIt_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("formatBefore");
        QTest::addColumn<QString>("format");
        // Each row saves the other interface and its format beforehand, so Find Drive must change
        // both.
        QTest::newRow("RS232 drive, RS485 chosen before") << false << "RS485-Interface" << "8-N-2(RTU)" << "8-N-1";
        QTest::newRow("RS485 drive, RS232 chosen before") << true << "RS232-Interface" << "8-N-1" << "8-N-2(RTU)";
    }
    void findDriveSetsTheLineFormatAndEnterTakesIt()
    {
        QFETCH(bool, rs485);
        QFETCH(QString, before);
        QFETCH(QString, formatBefore);
        QFETCH(QString, format);
        test::RecordingDialogs dialogs;
        test::ScratchProgramDir dir;
        // The settings file is copied from the build into the scratch folder, then current
        // settings are saved with the interface and format from the row.
        QVERIFY(dir.copyFromBuild(QStringLiteral("settings.ini")));
        const QString settings = COpenCommDlg::settingsPath();
        QVERIFY(PortSettings::saveCurrent(settings, {QStringLiteral("COM1"), QStringLiteral("115200"), QStringLiteral("1"),
                                                     before, formatBefore}));
        sim::SimOptions o;
        o.rs485 = rs485;
        // The simulated drive runs at a different rate for each interface and on station 7. The
        // last line checks that the found rate is the one saved.
        o.baud = rs485 ? 38400 : 57600;
        o.station = 7;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        // Entry 1 of the default port map, COM1, is pointed at the simulator's slave device, so
        // the scan finds the drive on COM1.
        QVERIFY(ComPortMap::setEntry(ComPortMap::defaultPath(), 1, drive.slavePath()));
        SerialLinkDriver link;
        setLinkDriver(&link);
        // The guard closes the link and unregisters the driver on every exit, including a failed
        // check. It is declared after link, so it runs before link is destroyed.
        const auto cleanup = qScopeGuard([] {
            LinkClose();
            setLinkDriver(nullptr);
        });
        COpenCommDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Before the scan, the format list shows the saved format.
        QCOMPARE(dialog.list(PortSettings::Protocol)->currentText(), formatBefore);
        QVERIFY(clickOn(dialog.findButton()));
        // The scan may try many rates and stations, hence the 20 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findState()->text().startsWith(QLatin1String("Found on COM1")), 20000);
        QCOMPARE(dialog.list(PortSettings::Interface)->currentText(), rs485 ? QStringLiteral("RS485-Interface")
                                                                             : QStringLiteral("RS232-Interface"));
        QCOMPARE(dialog.list(PortSettings::Protocol)->currentText(), format);
        if (const QString shots = qEnvironmentVariable("DR420_SCREENSHOTS"); !shots.isEmpty())
            dialog.grab().save(shots + QStringLiteral("/find-drive-%1.png").arg(rs485 ? "rs485" : "rs232"));
        // Enter is sent through the X server to the active dialog, and must both accept it and
        // leave it connected.
        QVERIFY(keys("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.connected());
        // Reading the file back shows that the interface, format and rate found were stored, not
        // only shown.
        const PortSettings saved = PortSettings::load(settings);
        QCOMPARE(saved.current[PortSettings::Interface], dialog.list(PortSettings::Interface)->currentText());
        QCOMPARE(saved.current[PortSettings::Protocol], format);
        QCOMPARE(saved.current[PortSettings::Baud], QString::number(o.baud));
    }

    // Link Traffic opens within the screen's available area and stays
    // above the main window when the main window is clicked.
    void linkTrafficStaysOnScreenAndAboveItsWindow()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame main;
        main.showMaximized();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // Waits for the window manager to finish maximising before the traffic window is placed.
        QTRY_VERIFY(main.width() >= 1500);
        main.openLinkTraffic();
        LinkTrafficWindow *traffic = main.linkTraffic();
        QVERIFY(QTest::qWaitForWindowExposed(traffic));
        // The available geometry leaves out the screen space that is reserved, and the frame
        // geometry includes the window manager's decoration, so the whole framed window must fit.
        const QRect available = main.screen()->availableGeometry();
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(traffic->frameGeometry()),
                                  qPrintable(describe(traffic->frameGeometry()) + QStringLiteral(" on ") + describe(available)),
                                  3000);
        // A click on the main window, away from the traffic window.
        QWidget *area = main.mdiClient()->viewport();
        // The first of three corners of the MDI viewport, each 20 px in, that the traffic window
        // does not cover is chosen. (-1, -1) means none was free.
        QPoint spot(-1, -1);
        for (const QPoint &corner : {QPoint(20, 20), QPoint(area->width() - 20, 20), QPoint(20, area->height() - 20)})
            if (spot.x() < 0 && !traffic->frameGeometry().contains(area->mapToGlobal(corner)))
                spot = corner;
        QVERIFY(spot.x() >= 0);
        QVERIFY(clickOn(area, spot));
        QTRY_VERIFY_WITH_TIMEOUT(main.isActiveWindow(), 3000);
        // xprop prints the root's stacking list after a '#', as comma-separated hexadecimal window
        // ids. Each id is parsed in base 16, and a failed run gives an empty list.
        const auto stacking = [] {
            QString out;
            run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}, &out);
            QList<qulonglong> ids;
            for (const QString &id : out.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                ids << id.trimmed().toULongLong(nullptr, 16);
            return ids;
        };
        // The window manager raised and activated the main window for the click.
        QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(qulonglong(main.winId())), 2000);
        const QList<qulonglong> order = stacking(); // bottom to top
        // A later index means higher in the stack; the traffic window must come after the main
        // window, or the check fails.
        QVERIFY2(order.indexOf(qulonglong(traffic->winId())) > order.indexOf(qulonglong(main.winId())),
                 "the main window is above Link Traffic");
        QVERIFY(traffic->isVisible());
    }
};

// QTEST_MAIN builds the application and runs the private slots in order: initTestCase first, and
// each _data slot before its test, once for every row.
QTEST_MAIN(TestWindowWalk)
#include "tst_windowwalk.moc"
