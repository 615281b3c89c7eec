#pragma once

#include <QByteArray>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <QMdiSubWindow>
class QToolBar;

namespace dr420 {

class CMDIClient;
class LinkTrafficWindow;

// The main window: menu, "Main Bar", status bar with clock, the MDI area with
// its background, the two working windows (at most one of each), the 60 s
// link watch and the full-screen layout the oscilloscope asks for.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    // The connection indicator is the window title.
    bool isConnected() const;
    void setConnected(bool connected);

    CMDIClient *mdiClient() const { return m_mdi; }
    QMdiSubWindow *parameterEditor() const { return m_paraFrame; }
    QMdiSubWindow *oscilloscope() const { return m_waveFrame; }
    QMdiSubWindow *monitor() const { return m_monitorFrame; }
    LinkTrafficWindow *linkTraffic() const { return m_linkTraffic; }
    bool isFullScreenMode() const { return m_fullScreen; }
    QString clockText() const { return m_clock->text(); }

public slots:
    void openParameterEditor();
    void openOscilloscope();
    void openMonitor();
    // The parameters ticked in the editor's list join the monitor's values.
    void addTickedToMonitor();
    void openLinkTraffic();
    QMdiSubWindow *openBlankChild();
    void openHelp();
    void openComPort();
    void closeComPort();
    void showAbout();
    void linkWatch();
    // The link was found lost by a run or an edit: "(No Connection)".
    void linkLost();
    void updateClock();
    void updateKeyLocks();
    void enterFullScreen();
    void leaveFullScreen();

signals:
    // Ctrl+F: the parameter editor searches.
    void searchRequested();
    // A command of the parameter editor's tool bar, by its action's name.
    void editorCommandRequested(const QString &actionName);
    // A command of the oscilloscope, by its action's name.
    void scopeCommandRequested(const QString &actionName);
    // The port was opened or closed (the title changed with it).
    void connectedChanged(bool connected);

protected:
    // Frame keys win over text fields: Ctrl+C closes the port, it is no copy key here.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Edits not saved yet are asked about first (the editor's close decides).
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createToolBar();
    void createStatusBar();
    void loadParameterTable();
    // The MDI child's own system menu binds Ctrl+W (and Ctrl+F4) to Close:
    // the frame's keys must stay the only ones.
    static void dropSystemMenuKeys(QMdiSubWindow *sub);
    // Brings a working window forward, restoring it when it is minimised.
    void activateWorkingWindow(QMdiSubWindow *sub);
    QMdiSubWindow *openWorkingWindow(QPointer<QMdiSubWindow> &slot, QWidget *view, const QString &title,
                                     const QIcon &icon, bool maximised);

    CMDIClient *m_mdi = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_ready = nullptr;
    QLabel *m_clock = nullptr;
    QLabel *m_lockPanes[3] = {}; // Caps, Num, Scroll Lock
    QPointer<QMdiSubWindow> m_paraFrame;
    QPointer<QWidget> m_help; // the manual's window, while open
    QPointer<QMdiSubWindow> m_waveFrame;
    QPointer<QMdiSubWindow> m_monitorFrame;
    LinkTrafficWindow *m_linkTraffic = nullptr; // made when first asked for
    QTimer m_clockTimer;
    QTimer m_watchTimer;
    int m_blankCount = 0;
    bool m_connected = false;
    QList<QAction *> m_frameKeys;

    bool m_fullScreen = false;
    QByteArray m_savedGeometry; // of a window that was not maximised
    bool m_wasMaximised = false;
    bool m_toolBarWasVisible = true;
    bool m_statusBarWasVisible = true;
};

} // namespace dr420
