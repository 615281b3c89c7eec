#pragma once

#include <QDialog>
#include <QMdiSubWindow>

namespace dr420 {

// The blank child window of Ctrl+N: an empty white area, nothing more.
class CChildFrame : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit CChildFrame(int number, QWidget *parent = nullptr);
};

// A working window's frame inside the MDI area: a sub-window around one view.
// Shown in normal state it never reaches beyond the area (the main window
// may have become smaller since it was placed).
class CWorkFrame : public QMdiSubWindow
{
    Q_OBJECT
public:
    CWorkFrame(QWidget *view, const QString &title, const QIcon &icon, QWidget *parent = nullptr);
    // "Open or activate": a minimised frame comes back as it was before.
    void activate();
    // Keeps the frame's geometry inside the MDI area's viewport.
    void fitIntoArea();

protected:
    void changeEvent(QEvent *event) override;

private:
    bool m_maximisedBeforeMinimised = false;
};

// "About DR420 Monitor".
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
};

} // namespace dr420
