/*
 * Builds the views for the main frame's working windows and wires each to the frame: frame signals
 * reach the view, and view signals (link lost, full screen) reach the frame. Named commands are
 * forwarded by looking up a child QAction by object name.
 */
#include "WorkingWindows.h"

#include "MainFrame.h"
#include "editor/ParaFrame.h"
#include "editor/ParaView.h"
#include "monitor/MonitorView.h"
#include "scope/WaveFrame.h"
#include "scope/WaveView.h"

#include <QAction>
#include <QWidget>

namespace dr420 {

QWidget *createParameterView(CMainFrame *frame)
{
    auto *editor = new CParaFrame;
    QObject::connect(frame, &CMainFrame::searchRequested, editor->view(), &CParaView::openSearch);
    editor->view()->setConnectionProbe([frame] { return frame->isConnected(); });
    // The editor is the connection's context, so forwarding stops once it is destroyed; a name
    // with no matching action does nothing.
    QObject::connect(frame, &CMainFrame::editorCommandRequested, editor, [editor](const QString &name) {
        if (QAction *action = editor->findChild<QAction *>(name))
            action->trigger();
    });
    return editor;
}

QWidget *createOscilloscopeView(CMainFrame *frame)
{
    auto *scope = new CWaveFrame;
    scope->setMainFullScreen([frame] { frame->enterFullScreen(); }, [frame] { frame->leaveFullScreen(); });
    QObject::connect(scope->view(), &CWaveView::linkLost, frame, &CMainFrame::closeComPort);
    QObject::connect(frame, &CMainFrame::scopeCommandRequested, scope, [scope](const QString &name) {
        if (QAction *action = scope->findChild<QAction *>(name))
            action->trigger();
    });
    return scope;
}

QWidget *createMonitorView(CMainFrame *frame)
{
    auto *view = new CMonitorView;
    // Takes the current state first, since connectedChanged reports only later changes.
    view->setLinkOpen(frame->isConnected());
    QObject::connect(frame, &CMainFrame::connectedChanged, view, &CMonitorView::setLinkOpen);
    QObject::connect(view, &CMonitorView::linkLost, frame, &CMainFrame::closeComPort);
    return view;
}

CMonitorView *monitorViewOf(QWidget *child)
{
    // findChild searches all descendants, not only direct children.
    return child ? child->findChild<CMonitorView *>() : nullptr;
}

} // namespace dr420
