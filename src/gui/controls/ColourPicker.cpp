/*
 * Provides a colour button and the palette popup it opens. CColourPicker paints its colour as a
 * swatch beside a down arrow; a click opens a CColourPopup under it, gives it focus and the mouse
 * grab, and marks itself active. The popup keeps a current cell, set by the pointer or the arrow
 * keys. Enter, a release, Escape, a release outside and a close all go through end(). end() runs
 * once, picks a colour and emits selectionEnded. The colour is a palette cell, the colour dialog's
 * choice for the custom row, or the initial colour on cancel. The picker's popupEnded then clears
 * its active state and popup pointer and stores that colour.
 */
#include "ColourPicker.h"

#include "common/DialogService.h"

#include <QApplication>
#include <qdrawutil.h>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

namespace dr420 {
namespace {
// Side in pixels of one palette cell; the popup's width and height, cellRect and cellAt all step
// by it.
constexpr int kCell = 18;

// Reads colourPalette() by index without a range check, so `index` must lie within the palette;
// callers pass a cell's row-major index.
QColor paletteColour(int index)
{
    const PaletteColour &c = colourPalette()[size_t(index)];
    return QColor(c.red, c.green, c.blue);
}
} // namespace

CColourPopup::CColourPopup(const QPoint &below, const QColor &initial, const QString &customText, QWidget *owner)
    : QWidget(owner, Qt::Popup)
    , m_initial(initial)
    , m_customText(customText)
{
    setObjectName(QStringLiteral("colourPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // The margin is the style's frame width but never under 2 pixels, so the cells keep clear of
    // the shaded frame.
    m_margin = qMax(2, style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    // With a margin of 2, each column adds 18 pixels and the two margins add 4.
    int width = kPaletteColumns * kCell + 2 * m_margin;
    int height = kPaletteRows * kCell + 2 * m_margin;
    // With empty text there is no custom row: m_customHeight stays 0 and the cells start right
    // under the top margin.
    if (!m_customText.isEmpty()) {
        const QFontMetrics fm(font());
        // One text line plus a margin above and below and 2 pixels more, for the row's sunken
        // panel.
        m_customHeight = fm.height() + 2 * m_margin + 2;
        width = qMax(width, fm.horizontalAdvance(m_customText) + 4 * m_margin);
        // The extra margin goes under the last cell row, since the cells follow the custom row
        // with no gap.
        height += m_customHeight + m_margin;
    }
    setFixedSize(width, height);
    // No cell starts current, even when the initial colour is in the palette:
    // the first arrow key starts from "no cell".
    placeOnScreen(below, owner ? owner->height() : 0);
}

// Example: area top 0 and bottom 1079, below.y 1000, button 30 high, popup 200 high: room below is
// 80 and room above is 970, so y becomes 1000 - 30 - 200 = 770, ending at the button's top.
QPoint CColourPopup::placeWithin(const QRect &area, const QPoint &below, const QSize &size, int ownerHeight)
{
    QPoint at = below;
    // An empty area, as when no screen was found, leaves the popup at `below` unchanged.
    if (area.isEmpty())
        return at;
    if (at.x() + size.width() > area.right() + 1)
        at.setX(area.right() + 1 - size.width());
    // The left clamp runs after the right one, so a popup wider than the area lines up with the
    // area's left edge.
    if (at.x() < area.left())
        at.setX(area.left());
    // QRect::bottom() and right() are inclusive, hence the +1.
    const int roomBelow = area.bottom() + 1 - below.y();
    const int roomAbove = below.y() - ownerHeight - area.top();
    // Below the button when it fits there, else above; neither: the larger side.
    if (size.height() > roomBelow && (size.height() <= roomAbove || roomAbove > roomBelow))
        at.setY(below.y() - ownerHeight - size.height());
    return at;
}

void CColourPopup::placeOnScreen(const QPoint &below, int ownerHeight)
{
    QRect area;
    // The screen under the button's bottom-left, else the primary one; with neither, the area
    // stays empty.
    QScreen *screen = QGuiApplication::screenAt(below);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        area = screen->availableGeometry();
    // Wayland tells no client where its windows are on the screen, so the
    // screen's edges cannot be found from the button; the compositor keeps
    // the window itself visible: the popup stays within it when it can.
    const QWidget *owner = parentWidget();
    if (owner && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        const QWidget *top = owner->window();
        const QRect window(top->mapToGlobal(QPoint(0, 0)), top->size());
        // The window is used only when it can hold the popup and the button together; otherwise
        // the screen area stays.
        if (window.height() >= height() + ownerHeight)
            area = window;
    }
    move(placeWithin(area, below, size(), ownerHeight));
}

QRect CColourPopup::cellRect(PaletteCell cell) const
{
    // The custom row spans the full inner width; kNoCell has an empty rect, which contains no
    // point.
    if (cell.isCustom())
        return QRect(m_margin, m_margin, width() - 2 * m_margin, m_customHeight);
    if (cell.isNone())
        return QRect();
    // The cells follow the custom row directly; the extra margin is at the bottom.
    return QRect(cell.column * kCell + m_margin, cell.row * kCell + m_margin + m_customHeight, kCell, kCell);
}

PaletteCell CColourPopup::cellAt(const QPoint &p) const
{
    // The custom row is tested first and only when it exists.
    if (!m_customText.isEmpty() && cellRect(kCustomCell).contains(p))
        return kCustomCell;
    // Points on the margins or the frame match no cell and give kNoCell.
    for (int row = 0; row < kPaletteRows; ++row)
        for (int column = 0; column < kPaletteColumns; ++column)
            if (cellRect({row, column}).contains(p))
                return {row, column};
    return kNoCell;
}

void CColourPopup::setCurrent(PaletteCell cell)
{
    // Repaints only on a real change, so steady pointer moves cost no painting.
    if (cell == m_current)
        return;
    m_current = cell;
    update();
}

void CColourPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    qDrawShadePanel(&p, rect(), palette(), false, 1);
    if (!m_customText.isEmpty()) {
        const QRect r = cellRect(kCustomCell);
        if (m_current.isCustom())
            qDrawShadePanel(&p, r, palette(), true, 1);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, m_customText);
    }
    // Cells are laid out row-major: index i sits at row i / kPaletteColumns, column i %
    // kPaletteColumns.
    for (int i = 0; i < int(colourPalette().size()); ++i) {
        const PaletteCell cell{i / kPaletteColumns, i % kPaletteColumns};
        const QRect r = cellRect(cell);
        if (cell == m_current) {
            p.fillRect(r, palette().highlight());
            qDrawShadePanel(&p, r, palette(), true, 1);
        }
        // Each swatch is inset 3 pixels; the outline uses -4 at the right and bottom because
        // drawRect's 1-pixel pen reaches one pixel past the rect.
        p.fillRect(r.adjusted(3, 3, -3, -3), paletteColour(i));
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

// Tooltips name the palette entry; passing cellRect ties the tip to that cell. Both branches
// return true, so QWidget shows no tooltip of its own.
bool CColourPopup::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const PaletteCell cell = cellAt(help->pos());
        if (!cell.isNone() && !cell.isCustom())
            QToolTip::showText(help->globalPos(), QString::fromUtf8(colourPalette()[size_t(cell.index())].name), this,
                               cellRect(cell));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CColourPopup::mouseMoveEvent(QMouseEvent *event)
{
    const PaletteCell cell = cellAt(event->position().toPoint());
    // Moving onto a margin keeps the previous current cell instead of clearing it.
    if (!cell.isNone())
        setCurrent(cell);
}

void CColourPopup::mouseReleaseEvent(QMouseEvent *event)
{
    // The popup holds the mouse grab, so it also gets releases outside its own rect; those cancel.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    if (!rect().contains(p)) {
        end(false);
        return;
    }
    const PaletteCell cell = cellAt(p);
    // A release on a margin confirms whatever cell was current; with none, end() gives the initial
    // colour with ok true.
    if (!cell.isNone())
        m_current = cell;
    end(true);
}

void CColourPopup::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // movePaletteCell decides where each arrow leads, including from kNoCell.
    case Qt::Key_Up: setCurrent(movePaletteCell(m_current, PaletteKey::Up)); return;
    case Qt::Key_Down: setCurrent(movePaletteCell(m_current, PaletteKey::Down)); return;
    case Qt::Key_Left: setCurrent(movePaletteCell(m_current, PaletteKey::Left)); return;
    case Qt::Key_Right: setCurrent(movePaletteCell(m_current, PaletteKey::Right)); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: end(true); return;
    case Qt::Key_Escape: end(false); return;
    default: QWidget::keyPressEvent(event);
    }
}

void CColourPopup::closeEvent(QCloseEvent *event)
{
    // A click elsewhere closes a popup without a release here: that cancels.
    if (!m_ended)
        end(false);
    QWidget::closeEvent(event);
}

void CColourPopup::end(bool ok)
{
    // end() calls close(), whose closeEvent calls end() again; the flag makes that second call
    // return at once.
    if (m_ended)
        return;
    m_ended = true;
    // The grab is released before the colour dialog opens, so that dialog gets the mouse.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    QColor chosen = m_initial;
    // The custom row opens the colour dialog, seeded with the initial colour; cancelling it turns
    // ok false and keeps the initial colour.
    if (ok && m_current.isCustom()) {
        hide(); // the colour dialog is the user's only window now
        QColor picked = m_initial;
        ok = dialogs().chooseColour(parentWidget(), picked);
        if (ok)
            chosen = picked;
    } else if (ok && !m_current.isNone()) {
        chosen = paletteColour(m_current.index());
    }
    // Emitted before close(); WA_DeleteOnClose deletes the popup after that.
    emit selectionEnded(ok, chosen);
    close();
}

CColourPicker::CColourPicker(QWidget *parent)
    : QPushButton(parent)
    , m_colour(palette().color(QPalette::Button))
{
    connect(this, &QPushButton::clicked, this, &CColourPicker::openPopup);
}

void CColourPicker::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

QSize CColourPicker::sizeHint() const
{
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int arrow = qMax(style()->pixelMetric(QStyle::PM_ScrollBarExtent), 5 * edge);
    // Example: frame width 2 and scroll bar extent 16 give arrow max(16, 10) = 16, width max(36,
    // 48) = 48 and height 16 + 4 + 4 = 24.
    return QSize(qMax(2 * (edge + arrow), 48), arrow + 2 * edge + 4);
}

void CColourPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int edge = 2;
    const QRect whole = rect();
    qDrawShadePanel(&p, whole, palette(), true, edge, &palette().button());
    // The arrow box is never taller than the space inside the 2-pixel edge.
    const int arrow = qMin(whole.height() - 2 * edge, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const QRect arrowBox(whole.right() - edge - arrow + 1, edge, arrow, whole.height() - 2 * edge);
    QStyleOption option;
    option.initFrom(this);
    option.rect = arrowBox;
    // The arrow is drawn sunken while the popup is open as well as while the button is pressed.
    if (m_active || isDown())
        option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &p, this);
    const QRect swatch = QRect(QPoint(edge + 2, edge + 2), QPoint(arrowBox.left() - 3, whole.bottom() - edge - 2));
    // A disabled picker hides its colour behind the plain button colour.
    p.fillRect(swatch, isEnabled() ? m_colour : palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (!text().isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(swatch, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = whole.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void CColourPicker::openPopup()
{
    // A second click while a popup exists opens no second one.
    if (m_popup)
        return;
    m_active = true;
    m_popup = new CColourPopup(mapToGlobal(QPoint(0, height())), m_colour, kOtherColours, this);
    connect(m_popup, &CColourPopup::selectionEnded, this, &CColourPicker::popupEnded);
    m_popup->show();
    m_popup->setFocus();
    // Shown, focused and then grabbed: the grab is what sends releases outside the popup to it,
    // where they cancel.
    m_popup->grabMouse();
    update();
}

void CColourPicker::popupEnded(bool ok, const QColor &colour)
{
    m_active = false;
    m_popup = nullptr; // it deletes itself later; the next click opens a new one
    // On cancel the colour passed is the initial one, so colour() is unchanged.
    setColour(colour);
    if (ok)
        emit colourChosen();
}

} // namespace dr420
