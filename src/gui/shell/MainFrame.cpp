#include "MainFrame.h"
#include "editor/ParaView.h"
#include "monitor/MonitorView.h"

#include "common/Artwork.h"
#include "ChildFrame.h"
#include "common/Commands.h"
#include "HelpWindow.h"
#include "KeyLocks.h"
#include "MdiClient.h"
#include "Splash.h"
#include "WorkingWindows.h"
#include "link/LinkTrafficWindow.h"
#include "link/OpenCommDlg.h"
#include "common/AppPaths.h"
#include "common/Messages.h"
#include "common/ProgramDir.h"
#include "common/ShellRules.h"
#include "link/Link.h"
#include "paramdb/ParameterRecord.h"
#include "paramdb/ParameterStore.h"
#include "scope/SamplingState.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QCloseEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace dr420 {
namespace {
constexpr int kClockMs = 1000;
constexpr int kWatchMs = 60000;

const QString kHelpFile = QStringLiteral("KT250后台软件使用说明.chm");

// "status prompt\ntool tip"
QAction *addCommand(QWidget *owner, QMenu *menu, const QString &text, const QKeySequence &key)
{
    auto *action = new QAction(text, owner);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        owner->addAction(action); // keys work with the menu bar hidden too
    }
    if (menu)
        menu->addAction(action);
    return action;
}
} // namespace

namespace {
bool isCopyTarget(QWidget *w)
{
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
        qobject_cast<QAbstractSpinBox *>(w))
        return true;
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->isEditable();
    // A table's selection is content; the group tree's is only where one is.
    if (auto *table = qobject_cast<QTableView *>(w))
        return table->selectionModel() && table->selectionModel()->hasSelection();
    return false;
}

// The selected cells as text: a line per row, cells by tabs (what a
// spreadsheet takes). False when nothing is selected.
bool copySelection(QAbstractItemView *view)
{
    if (!view->selectionModel() || !view->selectionModel()->hasSelection())
        return false;
    QModelIndexList cells = view->selectionModel()->selectedIndexes();
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    int row = cells.first().row();
    QStringList line;
    for (const QModelIndex &cell : cells) {
        if (cell.row() != row) {
            text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
            line.clear();
            row = cell.row();
        }
        line << cell.data(Qt::DisplayRole).toString();
    }
    text += line.join(QLatin1Char('\t'));
    QGuiApplication::clipboard()->setText(text);
    return true;
}
} // namespace

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowIcon(artwork::applicationIcon());
    createActions();
    createToolBar();
    createStatusBar();

    m_mdi = new CMDIClient;
    m_mdi->setObjectName(QStringLiteral("mdiClient"));
    setCentralWidget(m_mdi);

    CSplash::showSplash(this);
    loadParameterTable();
    CSplash::hideSplash();

    connect(&m_watchTimer, &QTimer::timeout, this, &CMainFrame::linkWatch);
    m_watchTimer.start(kWatchMs);
    setConnected(false);
    // A run that found the device gone or the drive silent says so in the
    // title at once, not at the next watch. Posted: the finder may hold the
    // link lock, and it may not be this thread.
    setLinkLostHandler([this] { QMetaObject::invokeMethod(this, &CMainFrame::linkLost, Qt::QueuedConnection); });
}

CMainFrame::~CMainFrame()
{
    setLinkLostHandler(nullptr);
}

void CMainFrame::linkLost()
{
    if (!m_connected)
        return;
    // The oscilloscope ends its own sampling and closes the port when it sees the loss.
    if (!samplingActive())
        LinkClose();
    setConnected(false);
}

void CMainFrame::createActions()
{
    QMenuBar *bar = menuBar();
    QMenu *start = bar->addMenu(QStringLiteral("Start(&S)"));
    QAction *open = addCommand(this, start, QStringLiteral("Open  COM Port(&O)\tCtrl+O"), QKeySequence(QStringLiteral("Ctrl+O")));
    open->setObjectName(QStringLiteral("actionOpenComPort"));
    setPrompt(open, QStringLiteral("Set the serial port parameters and open the serial port \nOpen  COM Port"));
    connect(open, &QAction::triggered, this, &CMainFrame::openComPort);
    QAction *close = addCommand(this, start, QStringLiteral("Close COM Port(&C)\tCtrl+C"), QKeySequence(QStringLiteral("Ctrl+C")));
    close->setObjectName(QStringLiteral("actionCloseComPort"));
    setPrompt(close, QStringLiteral("Close the serial port and disconnect the port\nClose COM Port"));
    connect(close, &QAction::triggered, this, &CMainFrame::closeComPort);
    // After the menu's own items: every frame on the link, live.
    start->addSeparator();
    QAction *traffic = start->addAction(QStringLiteral("Link Traffic(&T)"));
    traffic->setObjectName(QStringLiteral("actionLinkTraffic"));
    setPrompt(traffic, QStringLiteral("Show every frame on the serial link as it goes\nLink Traffic"));
    connect(traffic, &QAction::triggered, this, &CMainFrame::openLinkTraffic);

    QMenu *code = bar->addMenu(QStringLiteral("Function Code(&P)"));
    QAction *para = addCommand(this, code, QStringLiteral("W/R-Function Code\tCtrl+E"), QKeySequence(QStringLiteral("Ctrl+E")));
    para->setObjectName(QStringLiteral("actionParameterEditor"));
    para->setIcon(artwork::parameterEditorIcon());
    setPrompt(para, QStringLiteral("W/R-Function Code\nW/R-Function Code"));
    connect(para, &QAction::triggered, this, &CMainFrame::openParameterEditor);
    // The parameter editor's file, compare, backup and restore commands, for
    // the keyboard and for when its tool bar is not at hand.
    code->addSeparator();
    const struct {
        const char *text;
        const char *editorAction;
        const char *key = "";
    } editorCommands[] = {{"Open Parameter File...", "actionOpenParameterFile", "Ctrl+Shift+O"},
                          {"Save Parameter File...", "actionSaveParameterFile", "Ctrl+Shift+S"},
                          {"Compare Parameters...", "actionCompareParameters"},
                          {"Backup Drive to File...", "actionBackupDrive"},
                          {"Restore File to Drive...", "actionRestoreDrive"}};
    for (const auto &c : editorCommands) {
        QAction *a = addCommand(this, code, QString::fromLatin1(c.text) + (*c.key ? QStringLiteral("\t") + QLatin1String(c.key) : QString()),
                                QKeySequence(QLatin1String(c.key)));
        a->setObjectName(QStringLiteral("menu") + QLatin1String(c.editorAction).mid(6));
        const QString name = QLatin1String(c.editorAction);
        connect(a, &QAction::triggered, this, [this, name] {
            openParameterEditor();
            emit editorCommandRequested(name);
        });
    }

    QMenu *wave = bar->addMenu(QStringLiteral("Wave Display(&W)"));
    QAction *scope = addCommand(this, wave, QStringLiteral("Oscilloscope(&S)\tCtrl+W"), QKeySequence(QStringLiteral("Ctrl+W")));
    scope->setObjectName(QStringLiteral("actionOscilloscope"));
    scope->setIcon(artwork::oscilloscopeIcon());
    setPrompt(scope, QStringLiteral("Display Waveform\nOscilloscope"));
    connect(scope, &QAction::triggered, this, &CMainFrame::openOscilloscope);
    // Every oscilloscope command from the keyboard, behind the menu's own item.
    wave->addSeparator();
    const struct {
        const char *text;
        const char *scopeAction;
        const char *key;
    } scopeCommands[] = {
        {"Open Wave File...", "actionOpenWave", "Ctrl+Alt+O"},
        {"Save Wave File...", "actionSaveWave", "Ctrl+Alt+S"},
        {nullptr, nullptr, nullptr},
        {"Run", "actionRun", "F5"},
        {"Stop", "actionStop", "Shift+F5"},
        {"Full Screen", "actionFullScreen", "F11"},
        {nullptr, nullptr, nullptr},
        {"Export CSV, All Samples...", "actionExportCsvAll", ""},
        {"Export CSV, Visible Window...", "actionExportCsvVisible", ""},
        {"Export PNG Picture...", "actionExportPng", ""},
        {"Record...", "actionRecord", ""},
        {"Trigger", "actionTrigger", ""},
        {"Measurements", "actionMeasurements", ""},
        {nullptr, nullptr, nullptr},
        {"X-Axis Cursor", "actionTimeCursors", ""},
        {"Channel 1 Cursor", "actionValueCursor1", ""},
        {"Channel 2 Cursor", "actionValueCursor2", ""},
        {"Channel 3 Cursor", "actionValueCursor3", ""},
        {"Channel 4 Cursor", "actionValueCursor4", ""},
        {"Zoom In", "actionZoomIn", ""},
        {"Zoom Out", "actionZoomOut", ""},
        {"Original Size", "actionOriginalSize", ""},
    };
    for (const auto &c : scopeCommands) {
        if (!c.text) {
            wave->addSeparator();
            continue;
        }
        QAction *a = addCommand(this, wave, QString::fromLatin1(c.text) + (*c.key ? QStringLiteral("\t") + QLatin1String(c.key) : QString()),
                                QKeySequence(QLatin1String(c.key)));
        a->setObjectName(QStringLiteral("menu") + QLatin1String(c.scopeAction).mid(6));
        const QString name = QLatin1String(c.scopeAction);
        connect(a, &QAction::triggered, this, [this, name] {
            openOscilloscope();
            emit scopeCommandRequested(name);
        });
    }

    // The top-level item keeps its text; what it opens is ours.
    QMenu *monitorMenu = bar->addMenu(QStringLiteral("Monitor panel(&I)"));
    monitorMenu->setObjectName(QStringLiteral("menuMonitor"));
    QAction *liveValues = addCommand(this, monitorMenu, QStringLiteral("Live Values...\tCtrl+M"), QKeySequence(QStringLiteral("Ctrl+M")));
    liveValues->setObjectName(QStringLiteral("actionMonitor"));
    setPrompt(liveValues, QStringLiteral("Watch the drive's values live, with trends and a log\nLive Values"));
    connect(liveValues, &QAction::triggered, this, &CMainFrame::openMonitor);
    QAction *addTicked = monitorMenu->addAction(QStringLiteral("Add Ticked Parameters"));
    addTicked->setObjectName(QStringLiteral("actionMonitorAddTicked"));
    setPrompt(addTicked, QStringLiteral("Watch the parameters ticked in the parameter editor's list\nAdd to Monitor"));
    connect(addTicked, &QAction::triggered, this, &CMainFrame::addTickedToMonitor);

    QMenu *check = bar->addMenu(QStringLiteral("Check(&V)"));
    check->setObjectName(QStringLiteral("menuCheck"));
    QAction *tools = check->addAction(QStringLiteral("Tools(&T)"));
    tools->setObjectName(QStringLiteral("actionToggleToolBar"));
    tools->setCheckable(true);
    tools->setChecked(true);
    QAction *status = check->addAction(QStringLiteral("Status Bar(&S)"));
    status->setObjectName(QStringLiteral("actionToggleStatusBar"));
    status->setCheckable(true);
    status->setChecked(true);
    connect(tools, &QAction::toggled, this, [this](bool on) { m_toolBar->setVisible(on); });
    connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    // The marks show the bars as they are, however they were hidden.
    connect(check, &QMenu::aboutToShow, this, [this, tools, status] {
        const QSignalBlocker a(tools);
        const QSignalBlocker b(status);
        tools->setChecked(m_toolBar->isVisibleTo(this));
        status->setChecked(statusBar()->isVisibleTo(this));
    });

    QMenu *help = bar->addMenu(QStringLiteral("Help(&H)"));
    QAction *about = help->addAction(QStringLiteral("About Velcor(&A)..."));
    about->setObjectName(QStringLiteral("actionAbout"));
    connect(about, &QAction::triggered, this, &CMainFrame::showAbout);

    QAction *search = addCommand(this, nullptr, QString(), QKeySequence(QStringLiteral("Ctrl+F")));
    search->setObjectName(QStringLiteral("actionSearch"));
    connect(search, &QAction::triggered, this, &CMainFrame::searchRequested);
    QAction *blank = addCommand(this, nullptr, QString(), QKeySequence(QStringLiteral("Ctrl+N")));
    blank->setObjectName(QStringLiteral("actionNewBlank"));
    connect(blank, &QAction::triggered, this, &CMainFrame::openBlankChild);
    // The MDI children's own Ctrl+F4 went with their system menus' keys (it
    // shares the action with Ctrl+W): the frame closes the active child.
    QAction *closeChild = addCommand(this, nullptr, QString(), QKeySequence(QStringLiteral("Ctrl+F4")));
    closeChild->setObjectName(QStringLiteral("actionCloseChild"));
    connect(closeChild, &QAction::triggered, this, [this] {
        if (QMdiSubWindow *sub = m_mdi->activeSubWindow())
            sub->close();
    });
    QAction *helpFile = addCommand(this, nullptr, QString(), QKeySequence(Qt::Key_F1));
    helpFile->setObjectName(QStringLiteral("actionHelp"));
    setPrompt(helpFile, QStringLiteral("Search help files\nSearch help files"));
    connect(helpFile, &QAction::triggered, this, &CMainFrame::openHelp);
    m_frameKeys = {open, close, para, scope, liveValues, search, blank, closeChild, helpFile};
    qApp->installEventFilter(this);
}

void CMainFrame::createToolBar()
{
    m_toolBar = new QToolBar(QStringLiteral("Main Bar"), this);
    m_toolBar->setObjectName(QStringLiteral("mainBar"));
    m_toolBar->setIconSize(QSize(25, 25));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    const struct {
        const char *action;
        const char *text;
    } buttons[] = {{"actionParameterEditor", "Function Code"}, {"actionOscilloscope", "Oscilloscope"}};
    for (const auto &b : buttons) {
        auto *source = findChild<QAction *>(QLatin1String(b.action));
        auto *action = new QAction(source->icon(), QLatin1String(b.text), m_toolBar);
        action->setStatusTip(source->statusTip());
        action->setToolTip(source->toolTip());
        connect(action, &QAction::triggered, source, &QAction::trigger);
        m_toolBar->addAction(action);
        if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(action)))
            button->setFixedSize(88, 44);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::createStatusBar()
{
    QStatusBar *bar = statusBar();
    m_ready = new QLabel(QStringLiteral("Ready"));
    bar->addWidget(m_ready, 1);
    const auto pane = [bar](const QString &text, int width) {
        auto *label = new QLabel(text);
        label->setMinimumWidth(width);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label);
        return label;
    };
    m_lockPanes[0] = pane(QString(), 25);
    m_lockPanes[1] = pane(QString(), 35);
    m_lockPanes[2] = pane(QString(), 25);
    m_lockPanes[0]->setObjectName(QStringLiteral("capsPane"));
    m_lockPanes[1]->setObjectName(QStringLiteral("numPane"));
    m_lockPanes[2]->setObjectName(QStringLiteral("scrollPane"));
    updateKeyLocks();
    pane(QStringLiteral("Velcor Electric"), 160)->setObjectName(QStringLiteral("companyPane"));
    m_clock = pane(QString(), 115);
    m_clock->setObjectName(QStringLiteral("clockPane"));
    updateClock();
    connect(&m_clockTimer, &QTimer::timeout, this, &CMainFrame::updateClock);
    m_clockTimer.start(kClockMs);
}

void CMainFrame::updateKeyLocks()
{
    const KeyLocks locks = currentKeyLocks();
    // Where the platform cannot tell (Wayland, offscreen) the panes are
    // hidden: an empty pane would claim the lock is off.
    for (QLabel *pane : m_lockPanes)
        pane->setVisible(locks.known);
    m_lockPanes[0]->setText(locks.caps ? QStringLiteral("CAP") : QString());
    m_lockPanes[1]->setText(locks.num ? QStringLiteral("NUM") : QString());
    m_lockPanes[2]->setText(locks.scroll ? QStringLiteral("SCRL") : QString());
}

void CMainFrame::loadParameterTable()
{
    // Unsorted here: the parameter editor sorts when it opens.
    setDefaultDatabasePath(appFilePath(AppFile::Database));
    ParameterTableSource().clear();
    ParameterTable().clear();
    LoadParameterTable(defaultDatabasePath());
}

bool CMainFrame::isConnected() const
{
    // Not read back from the title: a maximised child window adds its own
    // name to the main window's title.
    return m_connected;
}

void CMainFrame::setConnected(bool connected)
{
    const bool changed = connected != m_connected;
    m_connected = connected;
    setWindowTitle(connected ? kTitleConnected : kTitleNotConnected);
    if (changed)
        emit connectedChanged(connected);
}

void CMainFrame::dropSystemMenuKeys(QMdiSubWindow *sub)
{
    if (QMenu *menu = sub->systemMenu())
        for (QAction *a : menu->actions())
            a->setShortcuts({});
}

bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType()) {
        const int k = static_cast<QKeyEvent *>(event)->key();
        if (k == Qt::Key_CapsLock || k == Qt::Key_NumLock || k == Qt::Key_ScrollLock)
            QTimer::singleShot(0, this, &CMainFrame::updateKeyLocks);
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
        if (auto *table = qobject_cast<QTableView *>(watched); table && copySelection(table))
            return true;
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Copy in a text field or from a table's selection copies, as on any
        // desktop: closing a live link on a copy gesture would stop the
        // engineer's running work. Elsewhere Ctrl+C is Close COM Port.
        if (key->matches(QKeySequence::Copy) && isCopyTarget(static_cast<QWidget *>(watched))) {
            key->accept();
            return true;
        }
        // A focused text field would take the other frame keys as its own
        // and the frame's command would never run.
        const QKeySequence pressed(key->keyCombination());
        for (QAction *a : m_frameKeys)
            if (a->isEnabled() && a->shortcut() == pressed)
                return true; // not overridden: the shortcut fires
    }
    return QMainWindow::eventFilter(watched, event);
}

QMdiSubWindow *CMainFrame::openWorkingWindow(QPointer<QMdiSubWindow> &slot, QWidget *view, const QString &title,
                                             const QIcon &icon, bool maximised)
{
    auto *frame = new CWorkFrame(view, title, icon);
    m_mdi->addSubWindow(frame);
    dropSystemMenuKeys(frame);
    const QSize area = m_mdi->viewport()->size();
    frame->setGeometry(0, 0, qMax(area.width() - 4, 200), qMax(area.height() - 70, 150));
    frame->fitIntoArea(); // a small main window: never larger than its area
    // Created maximised; only the parameter editor is shown in normal state as well.
    if (maximised)
        frame->showMaximized();
    else
        frame->showNormal();
    slot = frame;
    return frame;
}

void CMainFrame::activateWorkingWindow(QMdiSubWindow *sub)
{
    if (auto *frame = qobject_cast<CWorkFrame *>(sub))
        frame->activate();
    else
        m_mdi->setActiveSubWindow(sub);
}

void CMainFrame::openParameterEditor()
{
    if (m_paraFrame) {
        activateWorkingWindow(m_paraFrame);
        return;
    }
    QWidget *editor = createParameterView(this);
    QMdiSubWindow *sub = openWorkingWindow(m_paraFrame, editor, QStringLiteral("Parameter Editing[*]"),
                                           artwork::parameterEditorIcon(), false);
    if (auto *view = editor->findChild<CParaView *>())
        connect(view, &CParaView::modifiedChanged, sub, &QWidget::setWindowModified);
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (m_paraFrame && !m_paraFrame->close()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::openOscilloscope()
{
    if (m_waveFrame) {
        activateWorkingWindow(m_waveFrame);
        return;
    }
    openWorkingWindow(m_waveFrame, createOscilloscopeView(this), QStringLiteral("Oscilloscope"),
                      artwork::oscilloscopeIcon(), true);
}

void CMainFrame::openMonitor()
{
    if (m_monitorFrame) {
        activateWorkingWindow(m_monitorFrame);
        return;
    }
    openWorkingWindow(m_monitorFrame, createMonitorView(this), QStringLiteral("Monitor"), artwork::parameterEditorIcon(),
                      false);
}

void CMainFrame::addTickedToMonitor()
{
    QStringList numbers;
    if (const CParaView *editor = m_paraFrame ? m_paraFrame->findChild<CParaView *>() : nullptr)
        for (int at : editor->tickedParameters())
            if (at >= 0 && size_t(at) < ParameterTable().size())
                numbers << ParameterTable()[size_t(at)].PNO;
    if (numbers.isEmpty()) {
        showMessage(QStringLiteral("Tick the parameters to watch in the parameter editor's list first."));
        return;
    }
    openMonitor();
    if (CMonitorView *view = monitorViewOf(m_monitorFrame))
        view->addNumbers(numbers);
}

QMdiSubWindow *CMainFrame::openBlankChild()
{
    auto *frame = new CChildFrame(++m_blankCount);
    m_mdi->addSubWindow(frame);
    dropSystemMenuKeys(frame);
    frame->show();
    return frame;
}

void CMainFrame::openHelp()
{
    const QString chm = shippedFilePath(kHelpFile);
    if (!chm.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(chm));
        return;
    }
    // No vendor help file (no Linux desktop opens one anyway): our own manual.
    if (!m_help) {
        const QString manual = shippedFilePath(QStringLiteral("manual.md"));
        auto *help = new CHelpWindow(this);
        help->setAttribute(Qt::WA_DeleteOnClose);
        if (manual.isEmpty() || !help->load(manual)) {
            delete help;
            showMessage(QStringLiteral("The help file could not be found."));
            return;
        }
        m_help = help;
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void CMainFrame::openComPort()
{
    if (samplingActive())
        return;
    // The connection closes and reopens the port: the monitor waits, instead
    // of taking the closed port for a lost link.
    QPointer<CMonitorView> monitor = monitorViewOf(m_monitorFrame);
    if (monitor)
        monitor->setLinkOpen(false);
    COpenCommDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted && dialog.connected())
        setConnected(true);
    if (monitor)
        monitor->setLinkOpen(isConnected());
}

void CMainFrame::closeComPort()
{
    LinkClose();
    samplingActive() = false;
    setConnected(false);
}

void CMainFrame::showAbout()
{
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::linkWatch()
{
    if (samplingActive())
        return;
    // While the monitor is open its rounds show whether the drive answers
    // (a round that no value answers is a lost link): nothing to add, and no
    // request of the watch's own to meet one of the monitor's.
    if (monitorViewOf(m_monitorFrame))
        return;
    uint16_t state = 0;
    if (!readRunState(&state, false)) {
        setConnected(false);
        LinkClose();
    }
}

void CMainFrame::updateClock()
{
    m_clock->setText(formatClock(QDateTime::currentDateTime()));
    // A lock key pressed while another program had the focus shows within a second.
    updateKeyLocks();
}

void CMainFrame::openLinkTraffic()
{
    if (!m_linkTraffic) {
        m_linkTraffic = new LinkTrafficWindow(this);
        m_linkTraffic->placeOver(this);
    }
    m_linkTraffic->show();
    m_linkTraffic->raise();
    m_linkTraffic->activateWindow();
}

void CMainFrame::enterFullScreen()
{
    if (m_fullScreen)
        return;
    m_wasMaximised = windowState() & Qt::WindowMaximized;
    if (!m_wasMaximised)
        m_savedGeometry = saveGeometry();
    m_toolBarWasVisible = m_toolBar->isVisible();
    m_statusBarWasVisible = statusBar()->isVisible();
    m_toolBar->hide();
    statusBar()->hide();
    menuBar()->hide();
    m_fullScreen = true;
    // Full screen on top of the state the window has, and later only that
    // taken away again: the window system is asked for nothing else.
    // Unmaximising on the way in and maximising on the way out (what
    // showFullScreen/showMaximized send) makes weston configure a
    // maximised window of size 0 x 0 and end the program on its next frame.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    setVisible(true);
}

void CMainFrame::leaveFullScreen()
{
    if (!m_fullScreen)
        return;
    m_toolBar->setVisible(m_toolBarWasVisible);
    statusBar()->setVisible(m_statusBarWasVisible);
    menuBar()->show();
    m_fullScreen = false;
    if (m_wasMaximised) {
        setWindowState((windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
        return;
    }
    showNormal();
    restoreGeometry(m_savedGeometry);
}

} // namespace dr420
