/*
 * Builds the shell's small windows: a blank numbered MDI child, a work frame around one view, and
 * the About dialog. The work frame notes, on the step into minimised, whether it was maximised, so
 * that activate() brings it back the same way. After each window-state change it lets the base
 * class restore its geometry first and then clamps the frame into the MDI viewport.
 */
#include "ChildFrame.h"

#include "common/Artwork.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace dr420 {

CChildFrame::CChildFrame(int number, QWidget *parent)
    : QMdiSubWindow(parent)
{
    // Closing deletes the frame and the view it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("childView"));
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    // The auto-filled area is painted in the palette's Base colour instead of Window.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    view->setPalette(pal);
    setWidget(view);
    setWindowTitle(QStringLiteral("Blank%1").arg(number));
    setWindowIcon(artwork::applicationIcon());
    resize(420, 300);
}

CWorkFrame::CWorkFrame(QWidget *view, const QString &title, const QIcon &icon, QWidget *parent)
    : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(view);
    setWindowTitle(title);
    setWindowIcon(icon);
}

void CWorkFrame::activate()
{
    if (isMinimized())
        m_maximisedBeforeMinimised ? showMaximized() : showNormal();
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);
}

void CWorkFrame::fitIntoArea()
{
    QMdiArea *area = mdiArea();
    // Only a normal-state frame is clamped; other states get their geometry from the MDI area.
    if (!area || windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect room = area->viewport()->rect();
    QRect g = geometry();
    // The minimum size wins when the room is smaller than it.
    g.setSize(g.size().boundedTo(room.size()).expandedTo(minimumSize()));
    // The upper bound is the last left edge that still fits: room 0..799 and width 300 give 500,
    // so left 600 becomes 500. std::max keeps the upper bound at or above the lower one when the
    // frame is wider than the room, which pins it to the left edge.
    g.moveLeft(std::clamp(g.left(), room.left(), std::max(room.left(), room.right() - g.width() + 1)));
    g.moveTop(std::clamp(g.top(), room.top(), std::max(room.top(), room.bottom() - g.height() + 1)));
    if (g != geometry())
        setGeometry(g);
}

void CWorkFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        // Recorded only on entering minimised, so later state changes keep the value.
        if (windowState() & Qt::WindowMinimized && !(before & Qt::WindowMinimized))
            m_maximisedBeforeMinimised = before & Qt::WindowMaximized;
    }
    // The fit must come after this call, or the restored geometry would overwrite it.
    QMdiSubWindow::changeEvent(event); // restores the normal geometry
    if (event->type() == QEvent::WindowStateChange)
        fitIntoArea();
}

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About DR420 Monitor"));
    auto *icon = new QLabel;
    icon->setPixmap(artwork::applicationIcon().pixmap(48, 48));
    auto *texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QStringLiteral("DR420 series oscilloscope")));
    texts->addWidget(new QLabel(QStringLiteral("2019-10-23")));
    auto *row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    auto *confirm = new QPushButton(QStringLiteral("Confirm"));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(confirm, 0, Qt::AlignRight);
}

} // namespace dr420
