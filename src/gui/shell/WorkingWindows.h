#pragma once

class QWidget;

namespace dr420 {

class CMainFrame;

// The views of the two working windows; the main frame puts each in a child
// frame of its MDI area.
QWidget *createParameterView(CMainFrame *frame);
QWidget *createOscilloscopeView(CMainFrame *frame);
QWidget *createMonitorView(CMainFrame *frame);
// The monitor's view in its child, or nullptr.
class CMonitorView;
CMonitorView *monitorViewOf(QWidget *child);

} // namespace dr420
