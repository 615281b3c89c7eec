/*
 * Drives the main window through keys, menu actions and direct calls, then checks its titles, MDI
 * subwindows, dialogs and link traffic. Most slots build a CMainFrame directly, and two build a
 * CTolvaApp that creates one. Helpers from GuiTestSupport stand in for the outside world:
 * ScriptedLink records link calls that are counted by op, and RecordingDialogs captures messages,
 * file requests and save questions, answering from queued choices. Global state such as
 * LinkSettings, samplingActive, ParameterTable and the edit dialog runner is shared between slots,
 * so each slot that sets it restores it itself.
 */
#include "GuiTestSupport.h"
#include "shell/HelpWindow.h"
#include <QMenu>
#include <QTextBrowser>
#include "controls/ComboListCtrl.h"
#include "editor/EditDialogs.h"
#include "editor/ParaView.h"
#include "paramdb/ParameterRules.h"
#include "editor/ParaFrame.h"
#include "common/ShellRules.h"
#include "paramdb/ParameterRecord.h"
#include "scope/SamplingState.h"
#include "scope/WaveFrame.h"
#include "scope/ScopeToolsPane.h"
#include "shell/ChildFrame.h"
#include "shell/MainFrame.h"
#include "shell/MdiClient.h"
#include "shell/Splash.h"
#include "shell/SingleInstance.h"
#include "shell/TolvaApp.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QPainter>
#include <QSvgRenderer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

using namespace dr420;

class TestMainFrame : public QObject
{
    Q_OBJECT

    static int countTitled(CMainFrame &frame, const QString &title)
    {
        // Counts subwindows whose title, with "[*]" removed, equals title. Each match adds 1, so a
        // second copy of a window gives 2.
        int n = 0;
        for (QMdiSubWindow *w : frame.mdiClient()->subWindowList())
            n += QString(w->windowTitle()).remove(QStringLiteral("[*]")) == title; // the mark as shown when unmodified
        return n;
    }

private slots:
    void initTestCase()
    {
        test::isolateUserFolders();
        CSplash::allow(false);
    }

    void startUpShowsMaximisedWindowNotConnected()
    {
        // The link outlives the app, so the close made while the app is destroyed is still counted
        // after the block.
        test::ScriptedLink link;
        {
            CTolvaApp app;
            // The argument list mimics a command line: the program name, then --no-splash.
            QVERIFY(app.initInstance({QStringLiteral("dr420-monitor"), QStringLiteral("--no-splash")}));
            CMainFrame *frame = app.mainFrame();
            QCOMPARE(frame->windowTitle(), kTitleNotConnected);
            QVERIFY(frame->windowState() & Qt::WindowMaximized);
            QVERIFY(!frame->isConnected());
            QCOMPARE(link.count(QStringLiteral("close")), 0);
            // The window wears the desktop's icon (the installed SVG), not a drawing of its own.
            const QImage icon = frame->windowIcon().pixmap(48, 48).toImage();
            // The SVG is rendered into a transparent 48x48 premultiplied image, and the icon is
            // converted to the same format. The two must then match pixel for pixel, so any other
            // drawing or scaling fails.
            QCOMPARE(icon.size(), QSize(48, 48));
            QSvgRenderer desktop(QStringLiteral(DR420_SOURCE_DIR "/packaging/dr420-monitor.svg"));
            QVERIFY(desktop.isValid());
            QImage expected(48, 48, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            QPainter painter(&expected);
            desktop.render(&painter);
            painter.end();
            QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
        }
        // The link is closed at exit although it was never opened.
        QCOMPARE(link.count(QStringLiteral("close")), 1);
    }

    void startUpLoadsTheDefaultDatabase()
    {
        {
            // This block closes before the second case, so its frame and dialog recorder are gone
            // before the empty folder is used.
            test::ScratchProgramDir dir;
            QVERIFY(dir.copyFromBuild(QStringLiteral("DR420.mdb")));
            test::RecordingDialogs dialogs;
            CMainFrame frame;
            QVERIFY(ParameterTable().size() > 200);
            QVERIFY(dialogs.messages.isEmpty());
        }
        // Without a database: the message, an empty table, and the window all the same.
        test::ScratchProgramDir empty;
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        QVERIFY(ParameterTable().empty());
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages.first().text.contains(QLatin1String("DR420.mdb")));
        QCOMPARE(frame.windowTitle(), kTitleNotConnected);
    }

    void compareBackupAndRestoreBesideTheEditorsOwnCommands()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The Function Code menu: its own command first, then the editor's three after a separator.
        QMenu *code = frame.menuBar()->actions().at(1)->menu();
        QStringList texts;
        for (QAction *a : code->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"W/R-Function Code\tCtrl+E", "|", "Open Parameter File...\tCtrl+Shift+O",
                                     "Save Parameter File...\tCtrl+Shift+S", "Compare Parameters...",
                                     "Backup Drive to File...", "Restore File to Drive..."}));
        // From the menu: the editor opens and its command runs (here: the compare window).
        code->actions().at(4)->trigger();
        QVERIFY(frame.parameterEditor());
        auto *editor = qobject_cast<CParaFrame *>(frame.parameterEditor()->widget());
        QVERIFY(editor);
        QTRY_VERIFY(editor->view()->compareDialog());
        QVERIFY(editor->view()->compareDialog()->isVisible());
        editor->view()->compareDialog()->close();
        // The editor's tool bar keeps its three in their order; the new ones come after a separator.
        texts.clear();
        for (QAction *a : editor->findChild<QToolBar *>(QStringLiteral("parameterBar"))->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
        QCOMPARE(texts, (QStringList{"actionOpenParameterFile", "actionSaveParameterFile", "actionSearchParameters", "|",
                                     "actionCompareParameters", "actionBackupDrive", "actionRestoreDrive"}));
        // Not connected: backup asks nothing and reads nothing.
        code->actions().at(5)->trigger();
        QVERIFY(dialogs.fileRequests.isEmpty());
        QCOMPARE(dialogs.texts().last(), QStringLiteral("Serial port not connected!"));
    }

    // Every editor file command and oscilloscope command is in a menu after
    // the menus' own items, and the keys given to them reach them.
    void keyboardReachesTheFileAndScopeCommands()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        // Collects log lines that contain "Ambiguous shortcut". Qt logs this when two enabled
        // actions share a key, so an empty log means each key reached a single command.
        test::LogWatch ambiguous(QStringLiteral("Ambiguous shortcut"));
        CMainFrame frame;
        frame.resize(1000, 700);
        frame.show();
        // Waits for activation, not only exposure, because the key clicks go to the focus widget.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QMenu *wave = frame.menuBar()->actions().at(2)->menu();
        QStringList texts;
        for (QAction *a : wave->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        // Only the first three entries are fixed. The scope commands are checked for presence, so
        // their order below may change.
        QCOMPARE(texts.mid(0, 3), (QStringList{"Oscilloscope(&S)\tCtrl+W", "|", "Open Wave File...\tCtrl+Alt+O"}));
        for (const char *command : {"Run\tF5", "Stop\tShift+F5", "Full Screen\tF11", "Record...", "Trigger",
                                    "Measurements", "X-Axis Cursor", "Zoom In", "Export PNG Picture..."})
            QVERIFY2(texts.contains(QLatin1String(command)), command);
        // Sends each key to the focus widget when there is one, so shortcuts resolve as they would
        // for real typing.
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame, k, m);
        };
        key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(dialogs.fileRequests.size(), 1);
        QCOMPARE(dialogs.fileRequests.last().title, QStringLiteral("Open The Parameter File"));
        // Ctrl+Alt+O opens the oscilloscope as a side effect, and its file request must carry a
        // different title from the parameter file's.
        key(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(dialogs.fileRequests.size(), 2);
        QVERIFY(frame.oscilloscope()); // opened for the command
        QVERIFY(dialogs.fileRequests.last().title != QStringLiteral("Open The Parameter File"));
        auto *scope = qobject_cast<CWaveFrame *>(frame.oscilloscope()->widget());
        QVERIFY(scope);
        QVERIFY(!scope->triggerPane()->isVisible());
        for (QAction *a : wave->actions())
            if (a->objectName() == QLatin1String("menuTrigger"))
                a->trigger();
        QTRY_VERIFY(scope->triggerPane()->isVisible());
        QVERIFY2(ambiguous.lines().isEmpty(), qPrintable(ambiguous.lines().join(QLatin1Char('\n'))));
    }

    void f1ShowsTheManualWhenThereIsNoVendorHelpFile()
    {
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::keyClick(&frame, Qt::Key_F1);
        auto *help = frame.findChild<CHelpWindow *>();
        QVERIFY(help);
        QTRY_VERIFY(help->isVisible());
        QVERIFY(help->browser()->toPlainText().contains(QLatin1String("Connecting to the drive")));
        // A second F1 must reuse the first help window rather than create another.
        QTest::keyClick(&frame, Qt::Key_F1); // the same window again
        QCOMPARE(frame.findChildren<CHelpWindow *>().size(), 1);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void menusToolBarAndStatusBar()
    {
        // The frame is not shown. Menu texts are compared with their & mnemonics included.
        CMainFrame frame;
        QStringList menus;
        for (QAction *a : frame.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"Start(&S)", "Function Code(&P)", "Wave Display(&W)", "Monitor panel(&I)",
                                     "Check(&V)", "Help(&H)"}));
        auto *open = frame.findChild<QAction *>(QStringLiteral("actionOpenComPort"));
        // The double space is part of the expected text.
        QCOMPARE(open->text(), QStringLiteral("Open  COM Port(&O)\tCtrl+O"));
        QCOMPARE(open->statusTip(), QStringLiteral("Set the serial port parameters and open the serial port "));
        QCOMPARE(open->toolTip(), QStringLiteral("Open  COM Port"));
        // Close COM Port owns Ctrl+C, which is why the copy tests below must show that text fields
        // and selected tables still get it.
        QCOMPARE(frame.findChild<QAction *>(QStringLiteral("actionCloseComPort"))->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+C")));

        auto *bar = frame.findChild<QToolBar *>(QStringLiteral("mainBar"));
        QCOMPARE(bar->windowTitle(), QStringLiteral("Main Bar"));
        QStringList texts;
        for (QAction *a : bar->actions()) {
            auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
            QVERIFY(b);
            texts << b->text();
            // Every button on the main bar is 88x44.
            QCOMPARE(b->size(), QSize(88, 44));
        }
        QCOMPARE(texts, (QStringList{"Function Code", "Oscilloscope"}));
        QCOMPARE(frame.findChild<QLabel *>(QStringLiteral("companyPane"))->text(), QStringLiteral("Velcor Electric"));
    }

    void clockShowsAndAdvances()
    {
        CMainFrame frame;
        // Static, so the pattern is compiled once. It accepts only the form YYYY/MM/DD HH:MM:SS.
        static const QRegularExpression format(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
        const QString first = frame.clockText();
        QVERIFY2(format.match(first).hasMatch(), qPrintable(first));
        // The text must change within 2500 ms of the first reading.
        QTRY_VERIFY_WITH_TIMEOUT(frame.clockText() != first, 2500);
    }

    // Alt+F4 with an edit not saved asks first; Cancel keeps the program and the edit.
    void closingWithAnUnsavedEditAsks()
    {
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::keyClick(&frame, Qt::Key_E, Qt::ControlModifier);
        auto *view = frame.findChild<CParaView *>();
        QVERIFY(view);
        QMdiSubWindow *editor = frame.mdiClient()->subWindowList().constFirst();
        QVERIFY(!editor->isWindowModified());
        // Replaces the edit dialog: it writes "12.34" into the parameter's Value and returns true,
        // as an accepted dialog would.
        setEditDialogRunner([](EditDialogKind, const QString &pno, QWidget *) {
            ParameterTable()[size_t(FindParameterIndex(pno))].Value = QStringLiteral("12.34");
            return true;
        });
        // Finds the row whose first column reads F0-13.
        int row = 0;
        while (view->list()->item(row, 0)->text() != QLatin1String("F0-13"))
            ++row;
        view->editRow(row);
        // Reset at once, so later code and tests get the real dialogs.
        setEditDialogRunner(nullptr);
        QVERIFY(editor->isWindowModified()); // the title carries the mark
        // Answers are queued. Cancel makes close() return false and keeps both the window and the
        // edit; Discard on the second try lets it close, so two questions are asked in all.
        dialogs.saveAnswers = {DialogService::SaveChoice::Cancel};
        QVERIFY(!frame.close());
        QVERIFY(frame.isVisible());
        QVERIFY(view->hasUnsavedEdits());
        dialogs.saveAnswers = {DialogService::SaveChoice::Discard};
        QVERIFY(frame.close());
        QCOMPARE(dialogs.saveQuestions.size(), 2);
    }

    void workingWindowsOpenOnceAndReopen_data()
    {
        // The key is stored as an int and converted back with Qt::Key for keyClick.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << "Parameter Editing" << false;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << "Oscilloscope" << true;
    }
    void workingWindowsOpenOnceAndReopen()
    {
        QFETCH(int, key);
        QFETCH(QString, title);
        QFETCH(bool, maximised);
        CMainFrame frame;
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Pressing twice must still leave one window with that title.
        QTest::keyClick(&frame, Qt::Key(key), Qt::ControlModifier);
        QTest::keyClick(&frame, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(countTitled(frame, title), 1);
        QMdiSubWindow *first = frame.mdiClient()->subWindowList().constFirst();
        // Both are created maximised; the parameter editor is shown in normal state as well.
        QCOMPARE(first->isMaximized(), maximised);
        // The scope is shown normal before its geometry is checked.
        if (maximised)
            first->showNormal();
        // The normal geometry is derived from the MDI viewport. For example, a viewport 900 wide
        // and 600 high gives a window 896 by 530 at (0, 0).
        QCOMPARE(first->pos(), QPoint(0, 0));
        QCOMPARE(first->width(), frame.mdiClient()->viewport()->width() - 4);
        QCOMPARE(first->height(), frame.mdiClient()->viewport()->height() - 70);

        // QPointer shows when the deferred deletion after close() has happened.
        QPointer<QMdiSubWindow> closed = first;
        first->close();
        QTRY_VERIFY(closed.isNull());
        QCOMPARE(countTitled(frame, title), 0);
        QTest::keyClick(&frame, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(countTitled(frame, title), 1);
    }

    void frameKeysWorkWhateverChildIsActive_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("maximised");
        // Six rows: three kinds of child, each normal and maximised.
        for (const char *child : {"parameter editor", "oscilloscope", "blank"})
            for (bool maximised : {false, true})
                QTest::addRow("%s, %s", child, maximised ? "maximised" : "normal") << QString::fromLatin1(child) << maximised;
    }
    void frameKeysWorkWhateverChildIsActive()
    {
        QFETCH(QString, child);
        QFETCH(bool, maximised);
        test::ScriptedLink link;
        test::LogWatch ambiguous(QStringLiteral("Ambiguous shortcut"));
        CMainFrame frame;
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        // The comma operator opens the window and then yields its subwindow pointer.
        // openBlankChild returns its subwindow directly.
        QMdiSubWindow *sub = child == QLatin1String("parameter editor") ? (frame.openParameterEditor(), frame.parameterEditor())
                             : child == QLatin1String("oscilloscope") ? (frame.openOscilloscope(), frame.oscilloscope())
                                                                       : frame.openBlankChild();
        QVERIFY(sub);
        maximised ? sub->showMaximized() : sub->showNormal();
        frame.mdiClient()->setActiveSubWindow(sub);
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
            // Keys go to the focus widget, or to the child's widget when nothing has focus.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : sub->widget();
            QTest::keyClick(target, key, mods);
        };
        // A selection in the parameter list would make Ctrl+C copy it.
        if (auto *view = frame.findChild<CParaView *>())
            view->list()->clearSelection();
        // Ctrl+C must disconnect whichever child is active.
        frame.setConnected(true);
        press(Qt::Key_C);
        QVERIFY(!frame.isConnected());
        QSignalSpy search(&frame, &CMainFrame::searchRequested);
        press(Qt::Key_F);
        QCOMPARE(search.size(), 1);
        const int before = frame.mdiClient()->subWindowList().size();
        // Ctrl+N adds exactly one subwindow.
        press(Qt::Key_N);
        QCOMPARE(frame.mdiClient()->subWindowList().size(), before + 1);
        // The original child is activated again, so Ctrl+W is pressed from it and not from the new
        // blank window.
        frame.mdiClient()->setActiveSubWindow(sub);
        press(Qt::Key_W);
        QVERIFY(frame.oscilloscope());
        QCOMPARE(frame.mdiClient()->activeSubWindow(), frame.oscilloscope());
        press(Qt::Key_E);
        QVERIFY(frame.parameterEditor());
        QCOMPARE(frame.mdiClient()->activeSubWindow(), frame.parameterEditor());
        // F1 is checked only through the ambiguous-shortcut log.
        press(Qt::Key_F1, Qt::NoModifier);
        QVERIFY2(ambiguous.lines().isEmpty(), qPrintable(ambiguous.lines().join(QLatin1Char('\n'))));
    }

    // Ctrl+C copies in a text field and from a table's selection; anywhere
    // else it is Close COM Port.
    void ctrlCCopiesInFieldsAndClosesThePortElsewhere_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("copied"); // empty: the port closes
        // In the text field the selected "2.0" is copied. In a table with a selected row, that
        // row's cells are copied. Everywhere else the port closes and the clipboard is untouched.
        QTest::newRow("text field") << "field" << "2.0";
        QTest::newRow("table with a selection") << "table" << "row 0";
        QTest::newRow("table without a selection") << "bare table" << "";
        QTest::newRow("button") << "button" << "";
    }
    void ctrlCCopiesInFieldsAndClosesThePortElsewhere()
    {
        QFETCH(QString, where);
        QFETCH(QString, copied);
        test::ScriptedLink link;
        CMainFrame frame;
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QWidget *target = nullptr;
        if (where == QLatin1String("field")) {
            frame.openOscilloscope();
            auto *field = frame.oscilloscope()->findChild<QLineEdit *>();
            QVERIFY(field);
            field->setText(QStringLiteral("2.0"));
            field->selectAll();
            target = field;
        } else if (where == QLatin1String("button")) {
            frame.openParameterEditor();
            target = frame.findChild<CParaView *>()->findChild<QPushButton *>();
        } else {
            frame.openParameterEditor();
            CComboListCtrl *list = frame.findChild<CParaView *>()->list();
            // The selection is cleared for both table rows. Only the "table" row then selects
            // cells (0,0) to (0,1).
            list->clearSelection();
            if (where == QLatin1String("table")) {
                list->setCurrentCell(0, 0);
                list->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 1), true);
            }
            target = list;
        }
        QVERIFY(target);
        target->setFocus();
        // Focus changes are delivered through the event loop, so the test waits for them.
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // A known clipboard value shows whether the key copied anything.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        frame.setConnected(true);
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        if (copied.isEmpty()) {
            QVERIFY(!frame.isConnected());
            QCOMPARE(link.count(QStringLiteral("close")), 1);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        } else {
            QVERIFY(frame.isConnected());
            QCOMPARE(link.count(QStringLiteral("close")), 0);
            // The expected text holds every column of row 0 joined by tabs, with empty cells as
            // empty strings, even though only columns 0 and 1 were selected.
            if (copied == QLatin1String("row 0")) { // the selected row's cells, by tabs
                auto *list = static_cast<CComboListCtrl *>(target);
                QStringList cells;
                for (int c = 0; c < list->columnCount(); ++c)
                    cells << (list->item(0, c) ? list->item(0, c)->text() : QString());
                copied = cells.join(QLatin1Char('\t'));
            }
            QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        }
    }

    void checkMarksFollowTheBars()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QMenu *check = frame.findChild<QMenu *>(QStringLiteral("menuCheck"));
        QAction *tools = frame.findChild<QAction *>(QStringLiteral("actionToggleToolBar"));
        QAction *status = frame.findChild<QAction *>(QStringLiteral("actionToggleStatusBar"));
        QVERIFY(check && tools && status);
        // The first tool bar is hidden directly, as its context menu would hide it, so the menu
        // has to read the real visibility.
        frame.findChild<QToolBar *>()->hide(); // as its own context menu would
        frame.statusBar()->hide();
        // aboutToShow is emitted by hand to refresh the marks without opening the menu.
        emit check->aboutToShow();
        QVERIFY(!tools->isChecked());
        QVERIFY(!status->isChecked());
        frame.findChild<QToolBar *>()->show();
        emit check->aboutToShow();
        QVERIFY(tools->isChecked());
        QVERIFY(frame.statusBar()->isHidden()); // reading the marks changes no bar
    }

    void maximisedChildDoesNotFakeAConnection()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.openParameterEditor();
        // A maximised child must leave the frame disconnected until setConnected(true) is called,
        // after which the title begins with kTitleConnected.
        frame.parameterEditor()->showMaximized();
        QVERIFY(!frame.isConnected());
        frame.setConnected(true);
        QVERIFY(frame.isConnected());
        QVERIFY(frame.windowTitle().startsWith(kTitleConnected));
    }

    void secondStartRestoresAMinimisedWindow()
    {
        CTolvaApp app;
        QVERIFY(app.initInstance({QStringLiteral("dr420-monitor"), QStringLiteral("--no-splash")}));
        app.mainFrame()->showMinimized();
        QTRY_VERIFY(app.mainFrame()->isMinimized());
        // The running app already holds the instance, so claim() fails, and the first window must
        // then be restored from minimised.
        SingleInstance second;
        QVERIFY(!second.claim());
        QTRY_VERIFY(!app.mainFrame()->isMinimized());
    }

    void ctrlNOpensABlankWindowEachTime()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.openParameterEditor();
        QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
        // CChildFrame subwindows are the blank ones. Two blank windows plus the editor make three.
        int blank = 0;
        for (QMdiSubWindow *w : frame.mdiClient()->subWindowList())
            blank += qobject_cast<CChildFrame *>(w) != nullptr;
        QCOMPARE(blank, 2);
        QCOMPARE(frame.mdiClient()->subWindowList().size(), 3);
    }

    void linkWatch_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("sampling");
        QTest::addColumn<bool>("stillConnected");
        QTest::addColumn<QString>("probe");

        // RS232 probes with "command" and RS485 probes with "read". A drive that does not answer
        // causes one close and the not-connected title. While sampling, nothing is sent and the
        // link stays connected although the drive would not answer.
        QTest::newRow("RS232 drive answers") << false << true << false << true << "command";
        QTest::newRow("RS232 drive gone") << false << false << false << false << "command";
        QTest::newRow("RS485 drive answers") << true << true << false << true << "read";
        QTest::newRow("RS485 drive gone") << true << false << false << false << "read";
        QTest::newRow("sampling: nothing sent") << false << false << true << true << "";
    }
    void linkWatch()
    {
        QFETCH(bool, rs485);
        QFETCH(bool, answers);
        QFETCH(bool, sampling);
        QFETCH(bool, stillConnected);
        QFETCH(QString, probe);

        test::ScriptedLink link;
        link.answers = answers;
        // The globals are set only for the frame's linkWatch call and reset straight after it,
        // before any comparison can fail and return early.
        LinkSettings() = LinkSettingsData{};
        LinkSettings().rs485 = rs485;
        LinkSettings().station = 7;
        samplingActive() = sampling;
        CMainFrame frame;
        frame.setConnected(true);
        frame.linkWatch();
        samplingActive() = false;
        LinkSettings() = LinkSettingsData{};

        QCOMPARE(frame.isConnected(), stillConnected);
        QCOMPARE(frame.windowTitle(), stillConnected ? kTitleConnected : kTitleNotConnected);
        QCOMPARE(link.count(QStringLiteral("close")), stillConnected ? 0 : 1);
        const auto calls = link.calls();
        if (probe.isEmpty()) {
            QVERIFY(calls.isEmpty());
            return;
        }
        // A command probe carries a = 65 and the four bytes 0x00, 0x30, 0, 0. A read probe carries
        // the station, 7, in a and 0x3000 in b.
        QCOMPARE(calls.first().op, probe);
        if (probe == QLatin1String("command")) {
            QCOMPARE(calls.first().a, 65);
            QCOMPARE(calls.first().data, (std::vector<uint8_t>{0x00, 0x30, 0, 0}));
        } else {
            QCOMPARE(calls.first().a, 7);
            QCOMPARE(calls.first().b, 0x3000);
        }
    }

    void closeComPortDisconnectsWhateverTheState()
    {
        test::ScriptedLink link;
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.setConnected(true);
        // Ctrl+C must also end sampling and close the link exactly once.
        samplingActive() = true;
        QTest::keyClick(&frame, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(frame.windowTitle(), kTitleNotConnected);
        QVERIFY(!samplingActive());
        QCOMPARE(link.count(QStringLiteral("close")), 1);
    }

    void openComPortWhileSamplingDoesNothing()
    {
        test::ScriptedLink link;
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.setConnected(true);
        samplingActive() = true;
        // A dialog that opened anyway is closed again and remembered.
        QString opened;
        // Every 50 ms, any modal dialog is recorded by title and closed, so a dialog that opens
        // wrongly cannot block the test.
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened = w->windowTitle();
                w->close();
            }
        });
        guard.start(50);
        // Both the key and a direct openComPort call are tried. The 150 ms wait then lets the
        // guard run about three times.
        QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
        frame.openComPort();
        QTest::qWait(150);
        samplingActive() = false;
        QCOMPARE(opened, QString());
        QVERIFY(link.calls().isEmpty());
        QVERIFY(frame.isConnected());
    }

    void fullScreenRoundTripRestoresLayout()
    {
        CMainFrame frame;
        frame.setGeometry(120, 90, 800, 600);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QRect before = frame.geometry();
        auto *bar = frame.findChild<QToolBar *>(QStringLiteral("mainBar"));

        // Leaving full screen when it was never entered must leave the geometry unchanged.
        frame.leaveFullScreen(); // not in full screen: nothing happens
        QCOMPARE(frame.geometry(), before);

        // Full screen hides the tool bar, the status bar and the menu bar. Leaving restores all
        // three and the earlier geometry.
        frame.enterFullScreen();
        QVERIFY(frame.isFullScreenMode());
        QTRY_VERIFY(frame.isFullScreen());
        QVERIFY(!bar->isVisible());
        QVERIFY(!frame.statusBar()->isVisible());
        QVERIFY(!frame.menuBar()->isVisible());

        frame.leaveFullScreen();
        QVERIFY(!frame.isFullScreenMode());
        QTRY_COMPARE(frame.geometry(), before);
        QVERIFY(bar->isVisible());
        QVERIFY(frame.statusBar()->isVisible());
        QVERIFY(frame.menuBar()->isVisible());
    }
};

QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
