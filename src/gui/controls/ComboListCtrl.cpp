/*
 * Shows rows in a table with whole-row extended selection, no editing and no row header. Columns
 * are added one by one with insertColumn. Column 0 carries each row's check box, which Space
 * toggles; Enter emits rowActivated for the current row. Each cell tooltip is kept twice: the full
 * text under a private role, which cellTooltip returns, and a shortened text as the shown tooltip,
 * which tooltipAt returns. A delegate centres cells that hold only a picture.
 */
#include "ComboListCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace dr420 {

namespace {
// A cell that holds only a picture (the attribute columns, 16 pixels wide
// with their grid line) shows it centred in the whole cell: the style's
// margin before a decoration would push its right edge out of the cell.
class PictureCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // A cell with text, or with no icon, is painted the usual way.
        if (icon.isNull() || !index.data(Qt::DisplayRole).toString().isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style draws the background, selection and focus with the decoration removed; the
        // icon is then drawn by hand, centred.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // background, selection, focus
        // The icon mode follows the cell state: disabled first, then selected, else normal.
        const QIcon::Mode mode = !(opt.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : (opt.state & QStyle::State_Selected) ? QIcon::Selected
                                                                         : QIcon::Normal;
        const QRect target = QStyle::alignedRect(opt.direction, Qt::AlignCenter, opt.decorationSize, opt.rect);
        painter->save();
        // The clip keeps an icon larger than its cell from painting over the neighbouring cells.
        painter->setClipRect(opt.rect, Qt::IntersectClip);
        painter->drawPixmap(target.topLeft(), icon.pixmap(opt.decorationSize, painter->device()->devicePixelRatioF(), mode));
        painter->restore();
    }
};
} // namespace

CComboListCtrl::CComboListCtrl(QWidget *parent)
    : QTableWidget(parent)
{
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    // Rows are the font's line height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(16); // the icon columns are 16 wide
    setIconSize(QSize(16, 16));
    setItemDelegate(new PictureCellDelegate(this));
}

int CComboListCtrl::insertColumn(const QString &heading, int width)
{
    // The index comes from the widget's own counter, so the first call gives column 0 and each
    // call adds one column at the right.
    const int column = m_columns++;
    setColumnCount(m_columns);
    setHorizontalHeaderItem(column, new QTableWidgetItem(heading));
    setColumnWidth(column, width);
    return column;
}

void CComboListCtrl::setReadOnlyColumn(int column, bool readOnly)
{
    if (readOnly)
        m_readOnly.insert(column);
    else
        m_readOnly.remove(column);
}

namespace {
// Role that keeps the full tooltip text; the shown tooltip is cut to kTipChars characters.
constexpr int kFullTipRole = Qt::UserRole + 1;
constexpr int kTipChars = 79;
} // namespace

void CComboListCtrl::setCellTooltip(int row, int column, const QString &text)
{
    QTableWidgetItem *it = item(row, column);
    if (!it) {
        // A cell outside the table is ignored silently; an existing cell with no item gets a new
        // one.
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return;
        it = new QTableWidgetItem;
        setItem(row, column, it);
    }
    it->setData(kFullTipRole, text);
    // A 100-character text shows its first 79 characters, while cellTooltip still returns all 100.
    it->setToolTip(text.left(kTipChars));
}

QString CComboListCtrl::cellTooltip(int row, int column) const
{
    const QTableWidgetItem *it = item(row, column);
    return it ? it->data(kFullTipRole).toString() : QString();
}

// Clears both the full and the shown text on existing items; no item is removed.
void CComboListCtrl::clearCellTooltips()
{
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem *it = item(r, c)) {
                it->setData(kFullTipRole, QVariant());
                it->setToolTip(QString());
            }
}

QString CComboListCtrl::tooltipAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    // Returns the shown, shortened text, not the full one.
    return index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
}

void CComboListCtrl::deleteAllItems()
{
    // Removes every row but keeps the columns and their headings.
    setRowCount(0);
}

bool CComboListCtrl::isChecked(int row) const
{
    const QTableWidgetItem *it = item(row, 0);
    // A row whose first cell has no item counts as unchecked.
    return it && it->checkState() == Qt::Checked;
}

void CComboListCtrl::setChecked(int row, bool checked)
{
    // A row without a first-cell item is left as it is.
    if (QTableWidgetItem *it = item(row, 0))
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<int> CComboListCtrl::checkedRows() const
{
    QList<int> rows;
    for (int r = 0; r < rowCount(); ++r)
        if (isChecked(r))
            rows << r;
    return rows;
}

void CComboListCtrl::keyPressEvent(QKeyEvent *event)
{
    const int row = currentRow();
    // Only a bare Space toggles; with a modifier it goes on to the table.
    if (row >= 0 && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        setChecked(row, !isChecked(row));
        return;
    }
    // Without a current row, Space and Enter go to the table as usual.
    if (row >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit rowActivated(row);
        return;
    }
    QTableWidget::keyPressEvent(event);
}

} // namespace dr420
