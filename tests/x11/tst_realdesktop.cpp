// On a real X server with a window manager (scripts/test.sh starts Xvfb and
// openbox for the tests labelled "x11"): keys come from xdotool and the
// pointer is moved by the server, so focus, Enter/Leave and shortcuts take
// the paths a user's do.
#include "GuiTestSupport.h"
#include "LiveDrive.h"
#include "controls/ColourPicker.h"
#include "DriveSimulator.h"
#include "controls/ComboListCtrl.h"
#include "editor/EditDialogs.h"
#include "editor/ParaSearchDlg.h"
#include "editor/RWProgressDlg.h"
#include "link/SerialLinkDriver.h"
#include "common/ShellRules.h"
#include "paramdb/ParameterCompare.h"
#include "paramdb/ParameterRules.h"
#include "controls/XTipComboBox.h"
#include "editor/ParaView.h"
#include "scope/ScopeToolsPane.h"
#include "scope/WaveFrame.h"
#include "scope/WaveView.h"
#include "wave/WaveWnd.h"
#include "shell/MainFrame.h"
#include "link/LinkTrafficWindow.h"
#include "link/OpenCommDlg.h"
#include "link/ComPortMap.h"
#include "link/Connection.h"
#include "link/LinkTrace.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include "shell/MdiClient.h"
#include "shell/Splash.h"

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolBar>
#include <QStatusBar>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTableWidget>
#include <QPalette>
#include <QTest>
#include <memory>

using namespace dr420;

namespace {
// Runs xdotool with the given arguments and counts as success only when it finishes within 10 s
// with exit code 0. The output is read and trimmed of the trailing newline whatever the outcome,
// so callers that need the text should also check the result.
bool xdotool(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    const bool ok = p.waitForFinished(10000) && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return ok;
}

// Chains two xdotool commands: getwindowname acts on the window that getactivewindow found, so the
// server's own idea of the active window is returned. The success flag is dropped, so callers
// compare only the text.
QString activeWindowName()
{
    QString name;
    xdotool({"getactivewindow", "getwindowname"}, &name);
    return name;
}

// Finds the popup by its class name string through inherits(), scanning top-level widgets. It
// returns the first visible one, or null when none shows.
QWidget *visibleTip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("dr420::CXTipPopup") && w->isVisible())
            return w;
    return nullptr;
}

using test::LiveDrive;

// The main window shown, active and connected.
bool showConnected(CMainFrame &frame, const QSize &size)
{
    // Sized before show(), so the first mapping already has this size. The frame is marked
    // connected only once it is active; if activation never comes, the function returns false and
    // the frame stays disconnected.
    frame.resize(size);
    frame.show();
    if (!QTest::qWaitForWindowActive(&frame))
        return false;
    frame.setConnected(true);
    return true;
}
} // namespace

// Each slot builds its own frame, dialogs and link objects on the stack, so nothing carries
// between tests except what initTestCase set.
class TestRealDesktop : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every other slot. A platform other than xcb, or no xdotool on the path,
    // ends the run here through DR420_SKIP_OR_FAIL, before any window is built.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            DR420_SKIP_OR_FAIL("needs the xcb platform on an X server (scripts/test.sh runs these under Xvfb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            DR420_SKIP_OR_FAIL("xdotool is not installed");
        // Called here so every CMainFrame built by a later slot comes after it.
        test::isolateUserFolders();
        CSplash::allow(false);
    }

    // The keys go to the frame's X window through the server, with --clearmodifiers so any
    // modifier still held is released around the key. Ctrl+E must open and activate the parameter
    // editor, and Ctrl+W the oscilloscope, maximised.
    void ctrlEThenCtrlWThroughTheServer()
    {
        // Collects log lines containing this text, the warning Qt prints when one key sequence
        // matches more than one enabled shortcut.
        test::LogWatch ambiguous(QStringLiteral("Ambiguous shortcut"));
        test::RecordingDialogs dialogs; // no parameter database here
        CMainFrame frame;
        frame.resize(1200, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        // xdotool takes a window as its decimal id, which is what winId() gives here.
        const QString window = QString::number(frame.winId());
        QVERIFY(xdotool({"key", "--window", window, "--clearmodifiers", "ctrl+e"}));
        // Waits up to 3 s, because the key travels through the server and the event loop before
        // the shortcut fires.
        QTRY_VERIFY_WITH_TIMEOUT(frame.parameterEditor(), 3000);
        QTRY_VERIFY(frame.mdiClient()->activeSubWindow() == frame.parameterEditor());
        QVERIFY(xdotool({"key", "--window", window, "--clearmodifiers", "ctrl+w"}));
        QTRY_VERIFY_WITH_TIMEOUT(frame.oscilloscope(), 3000);
        // Checked once, with no further wait, as soon as the oscilloscope subwindow exists.
        QVERIFY(frame.oscilloscope()->isMaximized());
        // On failure, the message lists every ambiguous-shortcut line that was logged.
        QVERIFY2(ambiguous.lines().isEmpty(), qPrintable(ambiguous.lines().join(QLatin1Char('\n'))));
    }

    // Three children times two window states gives six rows, named for example "oscilloscope,
    // maximised".
    void frameKeysWithEachChildWindow_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("maximised");
        for (const char *child : {"parameter editor", "oscilloscope", "blank"})
            for (bool maximised : {false, true})
                QTest::addRow("%s, %s", child, maximised ? "maximised" : "normal") << QString::fromLatin1(child) << maximised;
    }

    void frameKeysWithEachChildWindow()
    {
        QFETCH(QString, child);
        QFETCH(bool, maximised);
        test::LogWatch ambiguous(QStringLiteral("Ambiguous shortcut"));
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame frame;
        frame.resize(1200, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        // The comma operator opens the child first and then yields the frame's pointer to it. The
        // blank child's pointer comes straight from openBlankChild().
        QMdiSubWindow *sub = child == QLatin1String("parameter editor") ? (frame.openParameterEditor(), frame.parameterEditor())
                             : child == QLatin1String("oscilloscope") ? (frame.openOscilloscope(), frame.oscilloscope())
                                                                       : frame.openBlankChild();
        QVERIFY(sub);
        // The conditional is used only for its side effect of choosing the window state.
        maximised ? sub->showMaximized() : sub->showNormal();
        frame.mdiClient()->setActiveSubWindow(sub);
        // Through the server to whatever has the focus, as a user's keys go.
        const auto press = [](const char *keys) { return xdotool({"key", "--clearmodifiers", QLatin1String(keys)}); };
        frame.setConnected(true);
        if (child == QLatin1String("oscilloscope")) { // in a text field Ctrl+C copies, the port stays open
            // Takes the first QLineEdit found under the scope subwindow. The check below shows
            // that Ctrl+C in it copies and does not reach the frame's shortcut.
            auto *field = sub->findChild<QLineEdit *>();
            QVERIFY(field);
            field->setText(QStringLiteral("2.5"));
            field->setFocus();
            field->selectAll();
            QTRY_COMPARE(QApplication::focusWidget(), field);
            // The clipboard is emptied first, so the comparison can only pass on text copied by
            // this key press.
            QGuiApplication::clipboard()->clear();
            QVERIFY(press("ctrl+c"));
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("2.5"), 2000);
            QVERIFY(frame.isConnected());
            // No "close" request reached the scripted link, so the connection was not ended behind
            // the frame's back.
            QCOMPARE(link.count(QStringLiteral("close")), 0);
            // Moves the focus off the field, so the next Ctrl+C is not taken as a copy.
            frame.mdiClient()->setFocus();
        }
        // When a CParaView is among the frame's children, its selection is cleared so that Ctrl+C
        // has nothing to copy there.
        if (auto *view = frame.findChild<CParaView *>()) // a table's selection would be copied
            view->list()->clearSelection();
        // Ctrl+C is pressed only once the frame is active and no line edit holds the focus;
        // otherwise the key could reach another window or be taken as a copy.
        QTRY_VERIFY(frame.isActiveWindow() && !qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QVERIFY(press("ctrl+c"));
        // Outside a text field, Ctrl+C must end the connection within 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(!frame.isConnected(), 2000);
        QSignalSpy search(&frame, &CMainFrame::searchRequested);
        QVERIFY(press("ctrl+f"));
        QTRY_COMPARE_WITH_TIMEOUT(search.size(), 1, 2000);
        // In the parameter editor, Ctrl+F opens the search dialog and gives its field the focus.
        // Escape must close it, and the frame must be active again before the next keys, which go
        // wherever the focus is.
        if (auto *view = frame.findChild<CParaView *>()) { // the search dialog has the keys now: close it
            QTRY_VERIFY_WITH_TIMEOUT(view->searchDialog() && view->searchDialog()->isVisible(), 2000);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), view->searchDialog()->textField(), 2000);
            QVERIFY(press("Escape"));
            QTRY_VERIFY_WITH_TIMEOUT(!view->searchDialog() || !view->searchDialog()->isVisible(), 2000);
            QTRY_VERIFY_WITH_TIMEOUT(frame.isActiveWindow(), 2000);
        }
        // Ctrl+N must add exactly one subwindow: for example, with two before it, three are
        // expected.
        const int before = frame.mdiClient()->subWindowList().size();
        QVERIFY(press("ctrl+n"));
        QTRY_COMPARE_WITH_TIMEOUT(frame.mdiClient()->subWindowList().size(), before + 1, 2000);
        // Makes the row's own child active again, so Ctrl+W is pressed with it active and not with
        // the child Ctrl+N added.
        frame.mdiClient()->setActiveSubWindow(sub);
        QVERIFY(press("ctrl+w"));
        // Ctrl+W must bring the oscilloscope and make it the active subwindow, whatever child was
        // active before.
        QTRY_VERIFY_WITH_TIMEOUT(frame.oscilloscope() && frame.mdiClient()->activeSubWindow() == frame.oscilloscope(), 2000);
        QVERIFY(press("ctrl+e"));
        QTRY_VERIFY_WITH_TIMEOUT(frame.parameterEditor() && frame.mdiClient()->activeSubWindow() == frame.parameterEditor(),
                                 2000);
        QVERIFY2(ambiguous.lines().isEmpty(), qPrintable(ambiguous.lines().join(QLatin1Char('\n'))));
    }

    // The text is far wider than the 120 px box, so resting the pointer over the combo shows the
    // full text in a tip popup.
    void comboTipStaysUnderARestingPointer()
    {
        QWidget top;
        top.resize(400, 200);
        auto *combo = new CXTipComboBox(&top);
        combo->addItem(QStringLiteral("1: A drive variable with a name far too long for this box"));
        combo->setGeometry(20, 20, 120, 26);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // QCursor::setPos moves the real pointer through the server, so the combo gets the same
        // Enter and motion events a user's pointer would send.
        QCursor::setPos(combo->mapToGlobal(QPoint(30, 13)));
        QTRY_VERIFY_WITH_TIMEOUT(visibleTip(), 2000);
        // The tip appears under the pointer: it must stay while the pointer
        // rests (the wait is the resting).
        QTest::qWait(400);
        QVERIFY(visibleTip());
        // Started just before the pointer leaves, so elapsed() measures from the move to the hide.
        QElapsedTimer t;
        t.start();
        QCursor::setPos(top.mapToGlobal(QPoint(300, 150)));
        QTRY_VERIFY_WITH_TIMEOUT(!visibleTip(), 1000);
        // The Leave hides it at once, the 80 ms check at the latest; slack for a loaded machine.
        QVERIFY2(t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    }

    // The same check as for the combo, on a list row whose text is too long for the 120 px list.
    void listTipStaysUnderARestingPointer()
    {
        QWidget top;
        top.resize(400, 260);
        auto *list = new QListWidget(&top);
        list->addItem(QStringLiteral("short"));
        list->addItem(QStringLiteral("2: Another drive variable whose name is far too long for this list"));
        list->setGeometry(20, 20, 120, 120);
        // Declared after top, so it is destroyed before top and before the list that top owns.
        CXTipListBox tips(list);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // The item rect is in viewport coordinates, so it is mapped to global coordinates through
        // the viewport and not through the list.
        const QRect row = list->visualItemRect(list->item(1));
        QCursor::setPos(list->viewport()->mapToGlobal(QPoint(40, row.center().y())));
        QTRY_VERIFY_WITH_TIMEOUT(visibleTip(), 2000);
        QTest::qWait(400); // the pointer rests
        QVERIFY(visibleTip()); // the tip is under the pointer and must not hide itself
        QElapsedTimer t;
        t.start();
        QCursor::setPos(top.mapToGlobal(QPoint(300, 200)));
        QTRY_VERIFY_WITH_TIMEOUT(!visibleTip(), 1000);
        // Leaving the list must hide the tip within 400 ms of the move.
        QVERIFY2(t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    }

    // Caps Lock pressed through the server must change the status-bar pane, and pressing it again
    // must restore both the pane and the lock state for later tests.
    void lockKeysShowInTheStatusBar()
    {
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        auto *caps = frame.findChild<QLabel *>(QStringLiteral("capsPane"));
        QVERIFY(caps);
        // The lock may already be on when the test starts, so the starting text is recorded rather
        // than assumed.
        const QString before = caps->text();
        const QString window = QString::number(frame.winId());
        QVERIFY(xdotool({"key", "--window", window, "Caps_Lock"}));
        QTRY_VERIFY_WITH_TIMEOUT(caps->text() != before, 2000);
        // Expects a toggle: if the pane was empty, it must now read "CAP"; if it showed text, it
        // must now be empty.
        QCOMPARE(caps->text(), before.isEmpty() ? QStringLiteral("CAP") : QString());
        QVERIFY(xdotool({"key", "--window", window, "Caps_Lock"}));
        QTRY_COMPARE_WITH_TIMEOUT(caps->text(), before, 2000);
    }

    void colourPopupOpensAboveTheButtonNearTheBottom()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget top(nullptr, Qt::FramelessWindowHint);
        auto *picker = new CColourPicker(&top);
        picker->setGeometry(0, 0, 60, 24);
        // The 24 px high window is placed 40 px above the bottom of the available area, so the
        // button sits close to that bottom.
        top.setGeometry(screen.left() + 200, screen.bottom() - 40, 60, 24);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // The window manager may move the window, so the test waits until the button's top is
        // within 100 px of the bottom.
        QTRY_VERIFY(picker->mapToGlobal(QPoint(0, 0)).y() > screen.bottom() - 100);
        QCursor::setPos(picker->mapToGlobal(QPoint(20, 12)));
        // Clicks at the pointer, which was just moved over the button.
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(picker->popup() && picker->popup()->isVisible(), 2000);
        const QRect popup = picker->popup()->frameGeometry();
        const QRect button(picker->mapToGlobal(QPoint(0, 0)), picker->size());
        // The whole popup frame must end above the button's top edge, meaning it opened upward. On
        // failure, its rectangle and the button top are printed.
        QVERIFY2(popup.bottom() < button.top(), qPrintable(QStringLiteral("popup %1,%2 %3x%4 button top %5")
                                                              .arg(popup.x()).arg(popup.y()).arg(popup.width())
                                                              .arg(popup.height()).arg(button.top())));
        QVERIFY(screen.contains(popup));
        QVERIFY(xdotool({"key", "Escape"}));
        // After Escape the picker no longer reports a popup; a hidden but still present popup
        // would not pass this check.
        QTRY_VERIFY_WITH_TIMEOUT(!picker->popup(), 2000);
    }

    void fullScreenAndEscapeWithTheWindowManager_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal window") << false;
        QTest::newRow("maximised window") << true;
    }
    // Full screen from the scope must cover the whole screen with the wave display, and Escape
    // must restore the frame's exact geometry and its maximised state.
    void fullScreenAndEscapeWithTheWindowManager()
    {
        QFETCH(bool, maximised);
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame main;
        main.setGeometry(100, 100, 1000, 700);
        maximised ? main.showMaximized() : main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // Waits until the window manager has actually maximised the window, past its 1000 px
        // width, before going on.
        if (maximised)
            QTRY_VERIFY(main.width() > 1000);
        main.openOscilloscope();
        auto *frame = qobject_cast<CWaveFrame *>(main.oscilloscope()->widget());
        QVERIFY(frame);
        // The window manager has framed the window (and so placed it).
        QTRY_VERIFY(main.frameGeometry() != main.geometry());
        const QRect before = main.geometry();
        frame->action("actionFullScreen")->trigger();
        // The display alone covers the whole screen, above the window manager's panels and frame.
        const QRect screen = main.screen()->geometry();
        QWidget *wave = frame->view()->wave();
        QTRY_COMPARE_WITH_TIMEOUT(QRect(wave->mapToGlobal(QPoint(0, 0)), wave->size()), screen, 3000);
        // Escape is sent to the frame's window, where full-screen mode must take it.
        QVERIFY(xdotool({"key", "--window", QString::number(main.winId()), "Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(!main.isFullScreenMode(), 2000);
        // Restoring may take several round trips with the window manager, hence the 3 s wait.
        QTRY_COMPARE_WITH_TIMEOUT(main.geometry(), before, 3000);
        QCOMPARE(bool(main.windowState() & Qt::WindowMaximized), maximised);
        // The scope's tool bar must be shown again after leaving full screen.
        QVERIFY(frame->toolBar()->isVisible());
    }

    // Alt+F4 through the window manager with an edit not saved: the
    // question comes; Cancel keeps the program and the edit, Save saves.
    void altF4WithAnUnsavedEditAsks()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        QTemporaryDir dir;
        CMainFrame frame;
        frame.resize(1100, 750);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.openParameterEditor();
        auto *view = frame.findChild<CParaView *>();
        QVERIFY(view);
        // Replaces the edit dialog: instead of showing one, the runner writes "12.34" into the
        // table entry for the given parameter number and reports the edit as accepted.
        setEditDialogRunner([](EditDialogKind, const QString &pno, QWidget *) {
            ParameterTable()[size_t(FindParameterIndex(pno))].Value = QStringLiteral("12.34");
            return true;
        });
        // Puts back the default runner at scope exit, including when a QVERIFY returns early.
        const auto stopEditing = qScopeGuard([] { setEditDialogRunner(nullptr); });
        int row = 0;
        // Walks the rows until the first column reads F0-13.
        while (view->list()->item(row, 0)->text() != QLatin1String("F0-13"))
            ++row;
        view->editRow(row);
        QVERIFY(view->hasUnsavedEdits());
        // Sent to the frame's window; the window manager turns Alt+F4 into a close request.
        const auto altF4 = [&] { return xdotool({"key", "--window", QString::number(frame.winId()), "alt+F4"}); };
        dialogs.saveAnswers = {DialogService::SaveChoice::Cancel};
        QVERIFY(altF4());
        // The save question must be asked exactly once for the refused close.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.saveQuestions.size(), 1, 3000);
        // Lets the events queued by the refused close run before the frame's state is checked.
        QCoreApplication::processEvents(); // what the refused close left queued
        QVERIFY(frame.isVisible());
        QVERIFY(view->hasUnsavedEdits());
        const QString saved = dir.filePath(QStringLiteral("edited.mdb"));
        // The second close answers Save, and the recorded file dialog answers with a path inside
        // the temporary folder.
        dialogs.saveAnswers = {DialogService::SaveChoice::Save};
        dialogs.fileAnswers = {saved};
        QVERIFY(altF4());
        QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 3000);
        ParameterList file;
        // The saved file must load and contain F0-13 with the edited value.
        QVERIFY(LoadParameterList(saved, &file).opened);
        const auto it = std::find_if(file.begin(), file.end(), [](const ParameterRecord &r) { return r.PNO == "F0-13"; });
        QVERIFY(it != file.end());
        QCOMPARE(it->Value, QStringLiteral("12.34"));
        // Empties the shared parameter table, so later tests do not see this test's edit.
        ParameterTableSource().clear();
    }

    // A read of many parameters from a drive that has gone silent: the
    // window lives (the clock runs), the run ends within 2 s with one line,
    // the title says "(No Connection)", and the result stays.
    void silentDriveReadKeepsTheWindowAlive_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("silentBeforeMs");
        QTest::newRow("drive silent") << false << false << 0;
        QTest::newRow("adapter unplugged") << true << false << 0;
        // Blocks of registers, a learned answer time, a second send and the
        // late wait: still within 2 s of the first request left unanswered.
        QTest::newRow("RS485 drive silent for 1 s before Read") << false << true << 1000;
    }
    void silentDriveReadKeepsTheWindowAlive()
    {
        QFETCH(bool, unplug);
        QFETCH(bool, rs485);
        QFETCH(int, silentBeforeMs);
        test::RecordingDialogs dialogs;
        sim::SimOptions options;
        options.rs485 = rs485;
        LiveDrive live(options);
        QVERIFY(live.open());
        sim::DriveSimulator &drive = live.drive;
        CMainFrame frame;
        QVERIFY(showConnected(frame, QSize(1100, 750)));
        frame.openParameterEditor();
        auto *view = frame.findChild<CParaView *>();
        // Ticks every row; more than 100 must be ticked, so the read covers many parameters.
        view->selectAll()->setChecked(true);
        const int ticked = int(view->list()->checkedRows().size());
        QVERIFY(ticked > 100);
        // The conditional picks, for its side effect only, how the drive falls silent.
        unplug ? drive.unplug() : drive.setSilent(true);
        QTest::qWait(silentBeforeMs); // the drive's silence before the read, as the row says
        QElapsedTimer clock;
        QString clockAtStart;
        qint64 endedAtMs = -1;
        bool clockRan = false;
        // A QPointer, because the dialog is destroyed inside readParameters(); the pointer then
        // reads null instead of dangling.
        QPointer<CRWProgressDlg> dialog; // lives inside readParameters()
        QString summary;
        bool seen = false;
        // The two seconds count from the run's first request, the first left
        // unanswered (a gone device takes none: from the dialog then).
        struct FirstRequest final : LinkTraceSink {
            QElapsedTimer sent;
            void trace(const TraceEntry &entry) override
            {
                if (entry.transmit && !sent.isValid())
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (auto *d = qobject_cast<CRWProgressDlg *>(w); d && d->isRunning())
                            sent.start();
            }
        } first;
        // Installs the sink; the guard removes it at scope exit, so later tests trace nothing into
        // a destroyed object.
        setLinkTraceSink(&first);
        const auto untrace = qScopeGuard([] { setLinkTraceSink(nullptr); });
        // Fires every 10 ms while readParameters() runs its own event loop, and samples the dialog
        // and the clock from there.
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Adopts the first visible progress dialog just once; seen stops the lambda from
            // adopting another dialog after this one is gone.
            if (!dialog)
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<CRWProgressDlg *>(w); d && d->isVisible() && !seen) {
                        dialog = d;
                        seen = true;
                        clock.start(); // the run starts at once once the dialog shows
                    }
            if (!dialog)
                return;
            // The first clock text seen during the run is the reference, and any later change
            // means the status-bar clock kept running.
            if (clockAtStart.isEmpty())
                clockAtStart = frame.clockText();
            if (!clockAtStart.isEmpty() && frame.clockText() != clockAtStart)
                clockRan = true; // the status-bar clock moved during the run
            // Runs once, at the end of the run. The time is measured from the first request when
            // one was sent, otherwise from when the dialog appeared.
            if (dialog->isFinished() && endedAtMs < 0) {
                endedAtMs = first.sent.isValid() ? first.sent.elapsed() : clock.elapsed();
                summary = dialog->summary()->text();
                // Escape after the end closes the result, not before.
                QTimer::singleShot(1200, dialog, [] { xdotool({"key", "Escape"}); });
            }
        });
        watch.start();
        view->readParameters(); // returns when the engineer closes the result
        watch.stop();
        QVERIFY(seen);
        // The end must come within 2000 ms; -1 means no end was seen at all.
        QVERIFY2(endedAtMs >= 0 && endedAtMs <= 2000, qPrintable(QString::number(endedAtMs)));
        // A request was timed exactly when the device was still present.
        QCOMPARE(first.sent.isValid(), !unplug);
        // A run under 1 s may see no clock tick, so only longer runs must show the clock moving.
        QVERIFY(clockRan || endedAtMs < 1000);
        QCOMPARE(frame.windowTitle(), kTitleNotConnected);
        // For example, with 150 rows ticked and the adapter unplugged, the expected text is "150
        // function code read failed!" followed by "The serial device is gone after 0 of 150
        // parameters."
        QCOMPARE(summary,
                 QStringLiteral("%1 function code read failed!\n%2 0 of %1 parameters.")
                     .arg(ticked)
                     .arg(unplug ? QStringLiteral("The serial device is gone after")
                                 : QStringLiteral("The drive stopped answering after")));
    }

    // Ctrl+F gives the search field the typing; Enter finds; the hit is not
    // under the dialog; Escape closes it at once; an edit dialog opened from
    // the list comes above it.
    void searchTakesTheTypingAndHidesNothing()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame frame;
        frame.setGeometry(50, 50, 1100, 750);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.openParameterEditor();
        auto *view = frame.findChild<CParaView *>();
        // Ctrl+F goes to the focused window, so the frame and the editor subwindow must both be
        // active first.
        QTRY_VERIFY(frame.isActiveWindow() && frame.mdiClient()->activeSubWindow() == frame.parameterEditor());
        QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+f"}));
        QTRY_VERIFY_WITH_TIMEOUT(view->searchDialog() && view->searchDialog()->isVisible(), 3000);
        CParaSearchDlg *search = view->searchDialog();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), search->textField(), 3000);
        // Types with a 20 ms delay between keys, so no character is dropped on the way through the
        // server.
        QVERIFY(xdotool({"type", "--delay", "20", "F0-13"}));
        QTRY_COMPARE_WITH_TIMEOUT(search->textField()->text(), QStringLiteral("F0-13"), 3000);
        // Ctrl+C in the field copies; the port stays open.
        frame.setConnected(true);
        QGuiApplication::clipboard()->clear();
        // Ctrl+A selects the field's whole text, then Ctrl+C must copy it and leave the link open.
        QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
        QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+c"}));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("F0-13"), 2000);
        QVERIFY(frame.isConnected());
        QCOMPARE(link.count(QStringLiteral("close")), 0);
        QVERIFY(xdotool({"key", "Return"}));
        CComboListCtrl *list = view->list();
        // Return must make F0-13 the list's current row.
        QTRY_VERIFY_WITH_TIMEOUT(list->currentRow() >= 0 && list->item(list->currentRow(), 0)->text() == "F0-13", 3000);
        const QRect rowRect = list->visualItemRect(list->item(list->currentRow(), 0));
        // The found row is taken across the full viewport width in global coordinates. This strip
        // must not overlap the search dialog's frame.
        const QRect onScreen(list->viewport()->mapToGlobal(QPoint(0, rowRect.top())),
                             QSize(list->viewport()->width(), rowRect.height()));
        QVERIFY(!onScreen.intersects(search->frameGeometry()));
        QElapsedTimer t;
        t.start();
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(!search->isVisible(), 1000);
        // Escape must hide the dialog within 500 ms.
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));

        // Open it again, then an edit dialog from the list: the dialog is on top and has the keys.
        QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+f"}));
        QTRY_VERIFY_WITH_TIMEOUT(view->searchDialog() && view->searchDialog()->isVisible(), 3000);
        // Asked until the window manager has activated the dialog (or 5 s).
        QString activeDuringEdit;
        QElapsedTimer asking;
        asking.start();
        QTimer ask;
        ask.setInterval(50);
        // Polls every 50 ms, but acts only while a modal dialog is up. It records the server's
        // active window name and rejects the dialog once that name is "Parameter Editing" or 5 s
        // have passed, which lets editRow() return.
        QObject::connect(&ask, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            activeDuringEdit = activeWindowName();
            if (activeDuringEdit == QLatin1String("Parameter Editing") || asking.elapsed() > 5000) {
                ask.stop();
                static_cast<QDialog *>(modal)->reject();
            }
        });
        ask.start();
        // Blocks in the modal edit dialog until the timer above rejects it.
        view->editRow(list->currentRow());
        QCOMPARE(activeDuringEdit, QStringLiteral("Parameter Editing"));
    }

    // Sampling started with F5; Normal chosen in the trigger pane with the
    // keyboard mid-run: the pane says armed, and a capture follows.
    void triggerChosenWithTheKeysWhileRunning()
    {
        test::RecordingDialogs dialogs;
        test::ScratchProgramDir dir;
        {
            // Written into the scratch folder before the drive opens, with a header line and one
            // numbered curve per line.
            QFile set(dir.file(QStringLiteral("channel.set")));
            QVERIFY(set.open(QIODevice::WriteOnly));
            set.write("No Name Sign\n0 (Null) 0\n1 Sine 0\n2 Ramp 0\n3 Square 0\n4 Signed 1\n");
        }
        LiveDrive live;
        QVERIFY(live.open());
        CMainFrame frame;
        QVERIFY(showConnected(frame, QSize(1400, 900)));
        frame.openOscilloscope();
        auto *scope = qobject_cast<CWaveFrame *>(frame.oscilloscope()->widget());
        QVERIFY(scope);
        CWaveView &view = *scope->view();
        // Index 1 in channel 1's curve list is the sine, going by the file's second curve line.
        view.channel(1).curve->setCurrentIndex(1); // the sine
        view.sampling().points->setText(QStringLiteral("20"));
        scope->action("actionTrigger")->trigger();
        CTriggerPane *pane = scope->triggerPane();
        QTRY_VERIFY(pane->isVisible());
        // Sets a level of 1000 on a falling edge, so the running sine can cross it.
        pane->level()->setValue(1000);
        pane->edge()->setCurrentIndex(1); // falling
        // F5 goes to the focused widget, so the scope subwindow is made active and its wave
        // display takes the focus.
        frame.mdiClient()->setActiveSubWindow(frame.oscilloscope());
        view.wave()->setFocus();
        QVERIFY(xdotool({"key", "--clearmodifiers", "F5"}));
        QTRY_VERIFY_WITH_TIMEOUT(view.isRunning() && view.wave()->model().sampleCount() > 0, 5000);
        pane->mode()->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(pane->mode()), 2000);
        // Down in the mode combo moves from index 0 to index 1, which the comment names Off and
        // Normal.
        QVERIFY(xdotool({"key", "--clearmodifiers", "Down"})); // Off -> Normal
        QTRY_COMPARE_WITH_TIMEOUT(pane->mode()->currentIndex(), 1, 2000);
        // Read once at once: a capture may already have come, so either state text is accepted.
        QVERIFY(pane->state()->text() == QStringLiteral("Armed: waiting for the trigger.")
                || pane->state()->text().startsWith(QLatin1String("Capture ")));
        // Up to 10 s for the first capture, which must also draw a trigger mark.
        QTRY_VERIFY_WITH_TIMEOUT(view.capturesShown() >= 1, 10000);
        QVERIFY(view.wave()->triggerMark());
        QTRY_VERIFY_WITH_TIMEOUT(pane->state()->text().startsWith(QLatin1String("Capture ")), 2000);
        view.wave()->setFocus();
        // Shift+F5 with the wave focused must stop the run.
        QVERIFY(xdotool({"key", "--clearmodifiers", "shift+F5"}));
        QTRY_VERIFY_WITH_TIMEOUT(!view.isRunning(), 3000);
    }

    // The scope's panes at their default width and a wider measurements
    // pane: figures whole (no wrap, no cut, no thousands separators), every
    // panel text whole, the sampling group on the window. CTest runs it at
    // QT_FONT_DPI=120 too (tst_realdesktop_120dpi); DR420_SCREENSHOTS=DIR
    // keeps pictures, also of a dark palette.
    void scopePanesShowTheirTextsWhole_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark palette") << true;
    }
    void scopePanesShowTheirTextsWhole()
    {
        QFETCH(bool, dark);
        test::RecordingDialogs dialogs;
        LiveDrive live;
        QVERIFY(live.open());
        const QPalette before = QApplication::palette();
        // The palette is restored at scope exit for both rows, so the dark palette does not leak
        // into later tests.
        const auto restore = qScopeGuard([before] { QApplication::setPalette(before); });
        if (dark) {
            QPalette p;
            p.setColor(QPalette::Window, QColor(45, 45, 48));
            p.setColor(QPalette::WindowText, Qt::white);
            p.setColor(QPalette::Base, QColor(30, 30, 30));
            p.setColor(QPalette::Text, Qt::white);
            p.setColor(QPalette::Button, QColor(60, 60, 64));
            p.setColor(QPalette::ButtonText, Qt::white);
            QApplication::setPalette(p);
        }
        CWaveFrame frame;
        frame.resize(1500, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CWaveView &view = *frame.view();
        // Channels 1 to 4 get curves 1 to 4 from their lists.
        for (int k = 1; k <= 4; ++k)
            view.channel(k).curve->setCurrentIndex(k);
        frame.action("actionMeasurements")->trigger();
        view.run();
        QVERIFY(view.isRunning());
        // A second and a half of samples: every figure, frequencies included.
        const WaveModel &samples = view.wave()->model();
        // The sample times must span at least 1500, a second and a half, so that frequencies have
        // a value.
        QTRY_VERIFY_WITH_TIMEOUT(samples.sampleCount() > 1 &&
                                     samples.times()[size_t(samples.sampleCount() - 1)] - samples.times()[0] >= 1500,
                                 10000);
        auto *table = frame.measurementsPane()->findChild<QTableWidget *>();
        QVERIFY(table);
        frame.measurementsPane()->refresh();
        // The first figure cut short, once the columns have taken the new texts.
        const auto cutFigure = [table] {
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (QTableWidgetItem *item = table->item(r, c);
                        item && table->columnWidth(c) < table->fontMetrics().horizontalAdvance(item->text()))
                        return item->text();
            return QString();
        };
        QTRY_COMPARE(cutFigure(), QString());
        const QString group = QLocale().groupSeparator();
        // A text passes if the locale has no group separator, the text has none, it holds a
        // decimal point, or it is shorter than 4 characters. For example, in a locale grouping
        // with ",", "12,345" fails.
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem *item = table->item(r, c); item && !item->text().isEmpty())
                    QVERIFY2(group.isEmpty() || !item->text().contains(group) || item->text().contains(QLocale().decimalPoint()) ||
                                 item->text().size() < 4,
                             qPrintable(item->text()));
        // Every visible label with text must be at least as wide as its text.
        for (QLabel *label : view.findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(label->text()));
        // Pictures are taken only when DR420_SCREENSHOTS names a folder; the DPI in the file name
        // defaults to 96.
        const QString shots = qEnvironmentVariable("DR420_SCREENSHOTS");
        const QString tag = dark ? QStringLiteral("dark") : QStringLiteral("light");
        if (!shots.isEmpty())
            frame.grab().save(shots + QStringLiteral("/scope-%1-dpi%2.png").arg(tag, qEnvironmentVariable("QT_FONT_DPI", "96")));
        // A wider measurements pane leaves the sampling group on the window
        // (which has the room for it: at its narrowest the pane cannot grow).
        const int width = frame.width();
        // Widens the window by 310 px first, so the dock has room to grow to 600 px.
        frame.resize(width + 310, frame.height());
        QTRY_VERIFY(frame.width() >= width + 310);
        auto *dock = frame.findChild<QDockWidget *>(QStringLiteral("actionMeasurementsDock"));
        QVERIFY(dock);
        const int narrower = dock->width();
        frame.resizeDocks({dock}, {600}, Qt::Horizontal);
        QTRY_VERIFY(dock->width() > narrower);
        QWidget *sampling = view.findChild<QGroupBox *>(QStringLiteral("samplingGroup"));
        QVERIFY(sampling);
        // The sampling group's right edge, mapped into the view, must not pass the view's width.
        QVERIFY2(sampling->mapTo(&view, QPoint(sampling->width(), 0)).x() <= view.width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(sampling->mapTo(&view, QPoint(sampling->width(), 0)).x()).arg(view.width())));
        if (!shots.isEmpty())
            frame.grab().save(shots + QStringLiteral("/scope-wide-measurements-%1-dpi%2.png").arg(tag, qEnvironmentVariable("QT_FONT_DPI", "96")));
        view.stop();
    }

    // Start -> Link Traffic while the drive is read: the frames appear
    // live; Pause holds the list, Resume brings what came meanwhile; Save
    // writes what the list shows.
    void linkTrafficWindowShowsTheReadsLive()
    {
        test::RecordingDialogs dialogs;
        LiveDrive live;
        QVERIFY(live.open());
        CMainFrame frame;
        QVERIFY(showConnected(frame, QSize(1000, 700)));
        // Through the menu with the keys, as a user opens it.
        QVERIFY(xdotool({"key", "--clearmodifiers", "alt+s"}));
        QTRY_VERIFY(QApplication::activePopupWidget()); // the Start menu is open
        QVERIFY(xdotool({"key", "t"}));
        QTRY_VERIFY_WITH_TIMEOUT(frame.linkTraffic() && frame.linkTraffic()->isVisible(), 3000);
        LinkTrafficWindow *traffic = frame.linkTraffic();
        QVERIFY(QTest::qWaitForWindowExposed(traffic));
        // A real register read; the traffic window must show its transmitted frame within 2 s,
        // together with a line marked "taken".
        QVERIFY(readDriveRegister(0xF00B).ok());
        QTRY_VERIFY_WITH_TIMEOUT(traffic->lines()->toPlainText().contains(QLatin1String("TX\t3C 41 0B F0 00 00")), 2000);
        QVERIFY(traffic->lines()->toPlainText().contains(QLatin1String("\ttaken")));
        // Waits until the widget reports the pointer over it, so the Enter has arrived before the
        // click is sent.
        const auto clickOn = [](QWidget *w) {
            QCursor::setPos(w->mapToGlobal(w->rect().center()));
            return QTest::qWaitFor([w] { return w->underMouse(); }, 2000) && xdotool({"click", "1"});
        };
        QVERIFY(clickOn(traffic->pauseButton()));
        QTRY_VERIFY_WITH_TIMEOUT(traffic->pauseButton()->isChecked(), 2000);
        // While paused, a further read must not add any block to the list during 600 ms.
        const int before = traffic->lines()->blockCount();
        QVERIFY(readDriveRegister(0xF00C).ok());
        QTest::qWait(600); // several of the window's refreshes: paused, the list must not move
        QCOMPARE(traffic->lines()->blockCount(), before);
        QVERIFY(clickOn(traffic->pauseButton()));
        // Resuming must bring in the read that arrived during the pause.
        QTRY_VERIFY_WITH_TIMEOUT(traffic->lines()->toPlainText().contains(QLatin1String("read F0-12 (0xF00C)")), 2000);
        if (const QString shots = qEnvironmentVariable("DR420_SCREENSHOTS"); !shots.isEmpty())
            traffic->grab().save(shots + QStringLiteral("/link-traffic.png"));
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("traffic.txt"));
        dialogs.fileAnswers = {saved};
        QPushButton *saveButton = nullptr;
        // Found by its text, mnemonic ampersand included; the last match wins.
        for (QPushButton *b : traffic->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("&Save..."))
                saveButton = b;
        QVERIFY(saveButton);
        QVERIFY(clickOn(saveButton));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved), 2000);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must hold exactly the shown text plus one final newline.
        QCOMPARE(QString::fromUtf8(file.readAll()), traffic->lines()->toPlainText() + QLatin1Char('\n'));
        traffic->close();
        // Closing the window must also turn link tracing off.
        QVERIFY(!linkTracing()); // closed, it costs the link nothing
    }

    // Serial Port Setup -> Find Drive with the pointer: the dialog fills in
    // what the scan found on the port.
    void findDriveFillsThePortDialog()
    {
        test::RecordingDialogs dialogs;
        test::ScratchProgramDir dir;
        QVERIFY(dir.copyFromBuild(QStringLiteral("settings.ini")));
        sim::SimOptions o;
        o.rs485 = true;
        // An RS485 simulator at 38400 baud on station 7; the scan must find these values.
        o.baud = 38400;
        o.station = 7;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        // Maps COM1 to the simulator's slave device, so the dialog's scan reaches it.
        QVERIFY(ComPortMap::setEntry(ComPortMap::defaultPath(), 1, drive.slavePath()));
        COpenCommDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCursor::setPos(dialog.findButton()->mapToGlobal(dialog.findButton()->rect().center()));
        QTRY_VERIFY(dialog.findButton()->underMouse());
        QVERIFY(xdotool({"click", "1"}));
        // Either the scan has started or it has already found the drive, which shows that the
        // click started it.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.finding() || dialog.findState()->text().startsWith(QLatin1String("Found")), 2000);
        // A scan can take long, hence the 15 s wait.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findState()->text().startsWith(QLatin1String("Found on COM1")), 15000);
        // Each field must show the value that the simulator was set up with.
        QCOMPARE(dialog.list(PortSettings::Interface)->currentText(), QStringLiteral("RS485-Interface"));
        QCOMPARE(dialog.list(PortSettings::Baud)->currentText(), QStringLiteral("38400"));
        QCOMPARE(dialog.list(PortSettings::Station)->currentText(), QStringLiteral("7"));
        if (const QString shots = qEnvironmentVariable("DR420_SCREENSHOTS"); !shots.isEmpty())
            dialog.grab().save(shots + QStringLiteral("/find-drive.png"));
        dialog.reject();
    }

    // The prompt of the tool bar button under the pointer stays in the
    // status bar after the click, as long as the pointer rests there.
    void statusBarPromptAfterAClick()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame frame;
        frame.setGeometry(50, 50, 1100, 750);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QToolBar *bar = frame.findChild<QToolBar *>();
        QVERIFY(bar);
        // The first tool-bar action; its status tip is the prompt expected while the pointer rests
        // on it.
        QAction *editor = bar->actions().first();
        QWidget *button = bar->widgetForAction(editor);
        QVERIFY(button);
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        // Hovering must put the tip into the status bar before the click.
        QTRY_COMPARE_WITH_TIMEOUT(frame.statusBar()->currentMessage(), editor->statusTip(), 2000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(frame.parameterEditor(), 2000);
        // After the click opens the editor, the prompt must still be there while the pointer stays
        // on the button.
        QTest::qWait(300); // the pointer rests on the button
        QCOMPARE(frame.statusBar()->currentMessage(), editor->statusTip());
    }

    void secondInstanceRaisesTheFirst()
    {
        // Looks for the program next to the test binary; without it the test ends through
        // DR420_SKIP_OR_FAIL.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/dr420-monitor");
        if (!QFile::exists(program))
            DR420_SKIP_OR_FAIL("dr420-monitor is not built beside the tests");
        auto first = std::make_unique<QProcess>();
        // The first instance's output goes straight to the test's own output.
        first->setProcessChannelMode(QProcess::ForwardedChannels);
        first->start(program, {QStringLiteral("--no-splash")});
        QVERIFY(first->waitForStarted());
        // Stops the first instance at scope exit: terminate first, and kill it if it has not ended
        // within 3 s.
        const auto stopFirst = qScopeGuard([&] {
            first->terminate();
            if (!first->waitForFinished(3000)) {
                first->kill();
                first->waitForFinished();
            }
        });
        QString found;
        // --sync waits until a visible window whose name matches the pattern exists, so the first
        // instance is up before the test goes on.
        QVERIFY(xdotool({"search", "--sync", "--onlyvisible", "--name", "^DR420 Monitor"}, &found));
        // Another window takes the focus away from it.
        QWidget other;
        other.setWindowTitle(QStringLiteral("another program"));
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowName(), QStringLiteral("another program"), 3000);

        QProcess second;
        second.start(program, {QStringLiteral("--no-splash")});
        // The second instance must exit with code 0 within 15 s.
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        // The first instance's window must become active again, and that instance must still be
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(activeWindowName().startsWith(QStringLiteral("DR420 Monitor")), 3000);
        QCOMPARE(first->state(), QProcess::Running);
    }
};

// Provides main, which builds the application object and runs the slots in declaration order.
QTEST_MAIN(TestRealDesktop)
#include "tst_realdesktop.moc"
