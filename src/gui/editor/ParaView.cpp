/*
 * The parameter editor's main widget: a group tree on the left, a parameter list on the right, a
 * splitter between, and a legend and buttons below. Selecting a tree node fills the list from the
 * shared parameter table, and m_rowToTable records which table index each row shows. m_edited maps
 * each edited number to its value before the first edit; it makes values bold, drives
 * modifiedChanged, and lets maybeSave restore or save. Opening, saving, reading or writing clears
 * those entries. Drive jobs are refused during sampling or without a connection, and the search
 * and compare dialogs are each kept single.
 */
#include "ParaView.h"

#include "EditDialogs.h"
#include "DriveJobs.h"
#include "ParaCompareDlg.h"
#include "ParaSearchDlg.h"
#include "RWProgressDlg.h"
#include "common/Messages.h"
#include "controls/ComboListCtrl.h"
#include "controls/SplitterControl.h"
#include "paramdb/EditorRules.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"
#include "scope/SamplingState.h"
#include "common/Artwork.h"
#include "common/DialogService.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace dr420 {
namespace {
// A file dialog filter in the dialog service's "|"-separated form.
const QString kMdbFilter = QStringLiteral("MDB Files(*.mdb)|*.mdb|All Files(*.*)|*.*||");
// Height kept below the tree and list for the legend and buttons.
constexpr int kBand = 65;
} // namespace

CParaView::CParaView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("paraView"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("groupTree"));
    m_tree->setHeaderHidden(true);
    m_list = new CComboListCtrl(this);
    m_list->setObjectName(QStringLiteral("parameterList"));
    // A placeholder rectangle; layoutControls places the splitter for real.
    m_splitter = new CSplitterControl(QRect(200, 0, 3, 200), this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_selectAll = new QCheckBox(QStringLiteral("Select All"), this);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_read = new QPushButton(QStringLiteral("Read Parameter"), this);
    m_read->setObjectName(QStringLiteral("readButton"));
    m_read->setToolTip(QStringLiteral("Read Function Code"));
    m_write = new QPushButton(QStringLiteral("Write Parameter"), this);
    m_write->setObjectName(QStringLiteral("writeButton"));
    m_write->setToolTip(QStringLiteral("Write-in Function Code"));
    // The icon shown next to each legend text is attributeIcon of the RW value: 2 for R/W, 1, then
    // 0 for read-only.
    const char *legend[3] = {"R/W", "ReadOnlyRuning", "Read-Only"};
    const int legendRw[3] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        m_legendIcons[i] = new QLabel(this);
        m_legendIcons[i]->setPixmap(artwork::attributeIcon(legendRw[i]).pixmap(16, 16));
        m_legendTexts[i] = new QLabel(QLatin1String(legend[i]), this);
    }

    // Six text columns, then three unnamed ones that may hold the attribute icon (see
    // attributeColumn).
    const char *headings[kListColumns] = {"Parameter Number", "Parameter Name", "Parameter Value", "Unit",
                                          "Min Value", "Max Value", "", "", ""};
    for (const char *h : headings)
        m_list->insertColumn(QLatin1String(h), 80);
    // No cell is edited in place; values change only through the edit dialogs.
    for (int c = 0; c < m_list->insertedColumnCount(); ++c)
        m_list->setReadOnlyColumn(c);
    m_list->enableVScroll(true);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CParaView::treeSelectionChanged);
    connect(m_selectAll, &QCheckBox::toggled, this, [this](bool on) {
        QSignalBlocker quiet(m_list); // one sync at the end, not one per row
        for (int r = 0; r < m_list->rowCount(); ++r)
            m_list->setChecked(r, on);
    });
    // "Select All" follows the ticks: a refill that unticks every row, or one
    // row unticked by hand, unticks it too.
    connect(m_list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Column 0 holds the ticks; changes to other cells are ignored.
        if (item->column() == 0)
            syncSelectAll();
    });
    // Double-click and the list's own activation both open the edit dialog for the row.
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { editRow(row); });
    connect(m_list, &CComboListCtrl::rowActivated, this, &CParaView::editRow);
    connect(m_read, &QPushButton::clicked, this, &CParaView::readParameters);
    connect(m_write, &QPushButton::clicked, this, &CParaView::writeParameters);
    connect(m_splitter, &CSplitterControl::moved, this, &CParaView::splitterMoved);

    // The table was loaded by the main frame; the editor shows it sorted.
    SortParameterTable();
    // Option lists are sorted as well, once, when the view is created.
    SortOptionLists();
    // The root names the file whose values the list holds.
    buildGroupTree(ParameterTableSource().isEmpty() ? defaultDatabasePath() : ParameterTableSource());
    // Columns follow the list's visible width, whenever it is known.
    m_list->viewport()->installEventFilter(this);
    resize(1000, 600);
    layoutControls();
    // Show every parameter from the start rather than an empty list.
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

// Column widths track the viewport's actual width; the event is always passed on.
bool CParaView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        adjustColumnWidths();
    return QWidget::eventFilter(watched, event);
}

CParaView::~CParaView()
{
    if (m_search)
        delete m_search;
}

void CParaView::resizeEvent(QResizeEvent *)
{
    layoutControls();
}

// m_ratio is list width over tree width. With width 1000 and ratio 3, W is 998 and the tree is
// int(996 / 4) = 249 wide. The bar sits at 250, 2 wide, and the list at 252 is 747 wide. H is 600
// - 65 = 535.
void CParaView::layoutControls()
{
    const int W = width() - 2;
    const int H = std::max(height() - kBand, 40);
    const int sx = int((W - 2) / (m_ratio + 1));
    m_tree->setGeometry(1, 0, sx, H);
    m_splitter->place(QRect(1 + sx, 0, 2, H));
    m_list->setGeometry(1 + sx + 2, 0, std::max(W - sx - 2, 40), H);
    // The owner decides how far the bar may go: keep both sides usable.
    const int centre = m_splitter->geometry().center().x();
    // With the bar centred at x 250 and W 998, the bar may go 130 to the left and 448 to the
    // right. That keeps the tree about 120 wide and leaves about 300 for the list.
    m_splitter->setRange(std::max(0, centre - 120), std::max(0, (W - 300) - centre), centre);
    const QPoint tree(1, H);
    const int legendWidths[3] = {80, 120, 80};
    for (int i = 0; i < 3; ++i) {
        m_legendIcons[i]->setGeometry(tree.x() + 2, tree.y() + 5 + 20 * i, 16, 16);
        m_legendTexts[i]->setGeometry(tree.x() + 25, tree.y() + 5 + 20 * i, legendWidths[i], 16);
    }
    const QPoint list(1 + sx + 2, H);
    m_selectAll->setGeometry(list.x() + 2, list.y() + 10, 100, 25);
    m_read->setGeometry(list.x() + 140, list.y() + 10, 130, 25);
    m_write->setGeometry(list.x() + 310, list.y() + 10, 130, 25);
    adjustColumnWidths();
}

// The drag becomes a new ratio rather than a fixed width, so later resizes keep the proportion.
// Example: W 998 and a tree of 249 moved by 51 gives 300, a ratio of 696 / 300 = 2.32. The next
// layout then gives int(996 / 3.32) = 300.
void CParaView::splitterMoved(int delta)
{
    const int W = width() - 2;
    const int tree = std::max(1, m_tree->width() + delta);
    m_ratio = double(std::max(1, W - 2 - tree)) / tree;
    layoutControls();
}

// Widths come from columnWidths for the viewport width; any negative width is set as 0.
void CParaView::adjustColumnWidths()
{
    const auto widths = columnWidths(m_list->viewport()->width());
    for (int c = 0; c < kListColumns; ++c)
        m_list->setColumnWidth(c, std::max(widths[size_t(c)], 0));
}

// The root carries the file name and one child per group text. Signals are blocked so that
// clearing and refilling does not refill the list.
void CParaView::buildGroupTree(const QString &rootLabel)
{
    QSignalBlocker quiet(m_tree);
    m_tree->clear();
    auto *root = new QTreeWidgetItem(m_tree, {rootLabel});
    for (const QString &node : groupNodeTexts(ParameterTable()))
        new QTreeWidgetItem(root, {node});
    root->setExpanded(true);
}

// groupOfNode turns a node's text into a group number; the root, or any text without one, shows
// every parameter. Select All is cleared because a refill leaves every row unticked.
void CParaView::treeSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    QString group;
    if (groupOfNode(selected.first()->text(0), &group))
        fillListGroup(group);
    else
        fillListAll();
    adjustColumnWidths();
    m_selectAll->setChecked(false);
}

// Every cell is centred and not editable; only column 0 can be ticked. The attribute icon goes
// into the column attributeColumn picks, with RW clamped to 0..2 for the icon.
void CParaView::addRow(int row, int tableIndex, const QString &tip)
{
    const ParameterRecord &r = ParameterTable()[size_t(tableIndex)];
    // The three icons are made on the first call and shared by all rows.
    static const QIcon icons[3] = {artwork::attributeIcon(0), artwork::attributeIcon(1), artwork::attributeIcon(2)};
    const QString texts[6] = {r.PNO, r.Name, r.Value, r.Unit, r.MinVal, r.MaxVal};
    for (int c = 0; c < kListColumns; ++c) {
        auto *item = new QTableWidgetItem(c < 6 ? texts[c] : QString());
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (c == 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
        if (c == 0)
            item->setCheckState(Qt::Unchecked);
        m_list->setItem(row, c, item);
    }
    const int iconColumn = attributeColumn(r.RW);
    m_list->item(row, iconColumn)->setIcon(icons[std::clamp(r.RW, 0, 2)]);
    m_list->setCellTooltip(row, 2, tip);
    markRow(row);
}

// A value is bold exactly while its number is in m_edited.
void CParaView::markRow(int row)
{
    // An edited value not yet saved, read or written stands out.
    QTableWidgetItem *number = m_list->item(row, 0);
    QTableWidgetItem *value = m_list->item(row, 2);
    if (!number || !value)
        return;
    QFont font = value->font();
    font.setBold(m_edited.contains(number->text()));
    value->setFont(font);
}

// The value before the first edit is kept: edits 10 → 20 → 30 keep 10, so Discard goes back to 10.
// modifiedChanged(true) is sent only when there were no unsaved edits before.
void CParaView::noteEdited(const QString &pno, const QString &before)
{
    const bool was = hasUnsavedEdits();
    if (!m_edited.contains(pno))
        m_edited.insert(pno, before);
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (m_list->item(row, 0) && m_list->item(row, 0)->text() == pno)
            markRow(row);
    if (!was)
        emit modifiedChanged(true);
}

// Does nothing, and sends no signal, when no edit is recorded. Otherwise rows are re-marked, and
// modifiedChanged(false) is sent once none is left.
void CParaView::forgetEdits(const QStringList &numbers)
{
    if (m_edited.isEmpty())
        return;
    for (const QString &pno : numbers)
        m_edited.remove(pno);
    for (int row = 0; row < m_list->rowCount(); ++row)
        markRow(row);
    if (m_edited.isEmpty())
        emit modifiedChanged(false);
}

// Returns whether the caller may go on and drop the edits. The message names at most ten numbers
// in sorted order: twelve edits show the first ten, then ", ...".
bool CParaView::maybeSave()
{
    if (!hasUnsavedEdits())
        return true;
    QStringList numbers = m_edited.keys();
    numbers.sort();
    const QString text = QStringLiteral("%1 parameter value(s) were edited and not saved, read or written since "
                                        "(%2). Save them to a parameter file?")
                             .arg(numbers.size())
                             .arg(numbers.mid(0, 10).join(QStringLiteral(", ")) + (numbers.size() > 10 ? QStringLiteral(", ...") : QString()));
    switch (dialogs().askToSave(this, text)) {
    case DialogService::SaveChoice::Save:
        // False when the save was cancelled or failed: the edits stay and the caller stops.
        return saveTo();
    case DialogService::SaveChoice::Discard: {
        // The table goes back to what it held before the edits: it outlives the editor.
        for (auto it = m_edited.cbegin(); it != m_edited.cend(); ++it) {
            const int at = FindParameterIndex(it.key());
            if (at >= 0)
                ParameterTable()[size_t(at)].Value = it.value();
        }
        refreshValues(); // before forgetting: these changes are no new edits
        forgetEdits(m_edited.keys());
        return true;
    }
    case DialogService::SaveChoice::Cancel:
        break;
    }
    return false;
}

// Rows of one group in table order; row r shows table entry m_rowToTable[r].
void CParaView::fillListGroup(const QString &group)
{
    QSignalBlocker quiet(m_list); // no tick notice per row added
    m_list->deleteAllItems();
    m_rowToTable.clear();
    const auto &table = ParameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].GroupNO == group)
            m_rowToTable << int(i);
    m_list->setRowCount(int(m_rowToTable.size()));
    for (int row = 0; row < m_rowToTable.size(); ++row)
        addRow(row, m_rowToTable[row], QStringLiteral("Double click to edit parameter"));
    // Needed here because the list's signals were blocked while rows were added.
    syncSelectAll();
}

// Ticked only when the list has rows and every one is ticked, so an empty list unticks it. The
// checkbox's signals are blocked so that setting it does not tick or untick every row.
void CParaView::syncSelectAll()
{
    const int rows = m_list->rowCount();
    const bool all = rows > 0 && m_list->checkedRows().size() == rows;
    if (m_selectAll->isChecked() != all) {
        QSignalBlocker quiet(m_selectAll);
        m_selectAll->setChecked(all);
    }
}

// Row i shows table entry i. Painting is off while the rows are built and the viewport is
// repainted once at the end.
void CParaView::fillListAll()
{
    m_list->setUpdatesEnabled(false);
    QSignalBlocker quiet(m_list); // no tick notice per row added
    m_list->deleteAllItems();
    const int n = int(ParameterTable().size());
    m_rowToTable.clear();
    m_rowToTable.reserve(n);
    m_list->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        m_rowToTable << i;
        addRow(i, i, QStringLiteral("Double Click to Edit Parameters"));
    }
    m_list->setUpdatesEnabled(true);
    adjustColumnWidths();
    syncSelectAll();
    m_list->viewport()->repaint();
}

// Table indexes of the ticked rows; a row beyond m_rowToTable is skipped.
QList<int> CParaView::tickedParameters() const
{
    QList<int> indexes;
    for (int row : m_list->checkedRows())
        if (row < m_rowToTable.size())
            indexes << m_rowToTable[row];
    return indexes;
}

// Refused while sampling. editDialogFor picks the dialog kind, with None meaning no dialog. After
// an accepted dialog, the value is read back from the table and noted as an edit only if it
// changed.
void CParaView::editRow(int row)
{
    if (samplingActive() || row < 0 || row >= m_list->rowCount())
        return;
    const int index = FindParameterIndex(m_list->item(row, 0)->text());
    const ParameterRecord *record = index < 0 ? nullptr : &ParameterTable()[size_t(index)];
    const EditDialogKind kind = editDialogFor(record, false, [] { return IsDriveRunning(); });
    if (kind == EditDialogKind::None)
        return;
    const QString pno = record->PNO;
    const QString before = record->Value;
    if (!runEditDialog(kind, pno, nullptr))
        return;
    ParameterRecord updated;
    if (FindParameter(pno, updated)) {
        m_list->item(row, 2)->setText(updated.Value);
        if (updated.Value != before)
            noteEdited(updated.PNO, before);
    }
}

// maybeSave runs before the file is chosen; a cancel at either step leaves the list and its edits
// as they are.
void CParaView::openParameterFile()
{
    DialogService::FileRequest request;
    request.title = QStringLiteral("Open The Parameter File");
    request.filter = kMdbFilter;
    // The values edited so far would go with the list.
    if (!maybeSave())
        return;
    const QString path = dialogs().chooseFile(this, request);
    if (path.isEmpty())
        return;
    if (isParameterFilePath(path)) {
        // Values read from the drive and not saved yet must survive a file
        // that cannot be opened: the table changes only when the new one loads.
        std::vector<ParameterRecord> before;
        // The current table is moved aside and swapped back if the file does not open or loads
        // nothing. The warning appears only when the file opened but held no usable parameter.
        before.swap(ParameterTable());
        const LoadResult loaded = LoadParameterTable(path);
        if (!loaded.opened || loaded.loaded == 0) {
            ParameterTable().swap(before);
            if (loaded.opened)
                showMessage(QStringLiteral("\"%1\" holds no parameter that can be loaded; the list is unchanged.")
                                .arg(QFileInfo(path).fileName()),
                            QString(), MessageIcon::Warning);
            return;
        }
    }
    SortParameterTable();
    SortOptionLists();
    ParameterTableSource() = path;
    // The list now holds the file's values, so no earlier edit is left to lose.
    forgetEdits(m_edited.keys());
    buildGroupTree(path);
    fillListAll();
}

void CParaView::saveParameterFile()
{
    saveTo();
}

// Returns true only when the file was written; then the source path and the tree root follow the
// new file, and the edits are forgotten.
bool CParaView::saveTo()
{
    DialogService::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Save Parameter File");
    request.defaultExtension = QStringLiteral("MDB");
    request.filter = kMdbFilter;
    const QString path = dialogs().chooseFile(this, request);
    if (path.isEmpty() || !SaveParameterFile(path))
        return false; // cancelled, or the reason has been shown: the edits stay
    ParameterTableSource() = path;
    forgetEdits(m_edited.keys());
    if (QTreeWidgetItem *root = m_tree->topLevelItem(0))
        root->setText(0, path);
    return true;
}

// Only one search dialog exists: an open one is brought forward rather than duplicated.
void CParaView::openSearch()
{
    // A dialog that is closing is finished at once, so Ctrl+F works again
    // straight after Close instead of waiting out the mark's moment.
    if (m_search && m_searchClosing)
        finishSearchClose();
    if (m_search) {
        m_search->raise();
        m_search->activateWindow();
        return;
    }
    const QList<QTableWidgetSelectionRange> ranges = m_list->selectedRanges();
    const int first = ranges.isEmpty() ? 0 : ranges.first().topRow();
    const auto &table = ParameterTable();
    // The first selected row, or row 0 when none is selected, gives the starting table index. A
    // row past m_rowToTable is used as an index itself, then clamped into the table; an empty
    // table starts with an empty number.
    const int index = first < m_rowToTable.size() ? m_rowToTable[first] : first;
    const QString number = table.empty() ? QString() : table[size_t(std::clamp<int>(index, 0, int(table.size()) - 1))].PNO;
    m_searchClosing = false;
    m_search = new CParaSearchDlg(number, this);
    connect(m_search, &CParaSearchDlg::found, this, &CParaView::showSearchResult);
    connect(m_search, &CParaSearchDlg::closing, this, &CParaView::searchClosing);
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

// `index` is a table index. Refilling with every parameter makes it the row index as well.
void CParaView::showSearchResult(int index)
{
    // Any result refills the list with all parameters; "nothing found" marks no row.
    fillListAll();
    if (index < 0) {
        m_list->clearSelection();
        return;
    }
    m_list->selectRow(index);
    m_list->scrollToItem(m_list->item(index, 0), QAbstractItemView::PositionAtCenter);
    if (!m_search || !m_search->isVisible())
        return;
    // The hit must not sit under the search dialog: scroll it to the top or
    // the bottom of the list, and where the dialog covers both, move the dialog.
    const auto covered = [this, index] {
        const QRect row = m_list->visualItemRect(m_list->item(index, 0));
        const QRect onScreen(m_list->viewport()->mapToGlobal(QPoint(0, row.top())),
                             QSize(m_list->viewport()->width(), row.height()));
        return onScreen.intersects(m_search->frameGeometry());
    };
    // Tries the top, then the bottom of the view, and stops as soon as the row is clear.
    for (const auto hint : {QAbstractItemView::PositionAtTop, QAbstractItemView::PositionAtBottom}) {
        if (!covered())
            return;
        m_list->scrollToItem(m_list->item(index, 0), hint);
    }
    // Last resort: the dialog keeps its x and moves to 8 pixels below the row.
    if (covered()) {
        const QRect row = m_list->visualItemRect(m_list->item(index, 0));
        const QPoint below = m_list->viewport()->mapToGlobal(QPoint(0, row.bottom() + 8));
        m_search->move(m_search->x(), below.y());
    }
}

// The dialog is finished 1.5 seconds later, so the hit stays selected for a moment. The timer acts
// only if that same dialog is still the one closing, because openSearch may already have finished
// it and opened another.
void CParaView::searchClosing()
{
    // A second close notice, or one with no dialog left, does nothing.
    if (!m_search || m_searchClosing)
        return;
    m_searchClosing = true;
    // The mark stays a moment after the dialog goes; the window stays live meanwhile.
    QTimer::singleShot(1500, this, [this, closing = m_search] {
        if (closing && closing == m_search && m_searchClosing)
            finishSearchClose();
    });
}

// Resetting both fields lets openSearch create a fresh dialog.
void CParaView::finishSearchClose()
{
    m_list->clearSelection();
    if (m_search)
        m_search->deleteLater();
    m_search = nullptr;
    m_searchClosing = false;
}

} // namespace dr420

namespace dr420 {

// The numbers shown in column 0 of the ticked rows.
QStringList CParaView::tickedNumbers() const
{
    QStringList numbers;
    for (int row : m_list->checkedRows())
        numbers << m_list->item(row, 0)->text();
    return numbers;
}

// Rewrites every row's value from the table. A changed value whose number has no recorded edit is
// noted as one, with the value shown before as the value to restore.
void CParaView::refreshValues()
{
    for (int row = 0; row < m_list->rowCount(); ++row) {
        ParameterRecord record;
        if (m_list->item(row, 0) && FindParameter(m_list->item(row, 0)->text(), record)) {
            const QString before = m_list->item(row, 2)->text();
            m_list->item(row, 2)->setText(record.Value);
            if (before != record.Value && !m_edited.contains(record.PNO))
                noteEdited(record.PNO, before); // taken from a comparison: not saved yet
        }
    }
}

// Refused silently while sampling; a missing connection is reported.
bool CParaView::connectedForDriveJob() const
{
    if (samplingActive())
        return false;
    if (!m_connected || !m_connected()) {
        showMessage(QStringLiteral("Serial port not connected!"), QString(), MessageIcon::None);
        return false;
    }
    return true;
}

// One comparison dialog at a time; asking again compares it afresh with the current table. It
// deletes itself when closed.
void CParaView::compareParameters()
{
    if (m_compare) {
        m_compare->refresh();
        m_compare->raise();
        m_compare->activateWindow();
        return;
    }
    // A drive read from the comparison is refused during sampling too, not only without a
    // connection.
    m_compare = new CParaCompareDlg([this] { return !samplingActive() && m_connected && m_connected(); }, this);
    m_compare->setAttribute(Qt::WA_DeleteOnClose);
    // Values taken in the comparison appear in the list and are marked as unsaved edits.
    connect(m_compare, &CParaCompareDlg::tableChanged, this, &CParaView::refreshValues);
    m_compare->show();
}

void CParaView::backupDriveToFile()
{
    // The whole table is passed as the definitions, so every parameter in it is read.
    if (connectedForDriveJob())
        dr420::backupDriveToFile(this, ParameterTable());
}

void CParaView::restoreFileToDrive()
{
    if (connectedForDriveJob())
        dr420::restoreFileToDrive(this);
}

// Only ticked rows are refreshed, which are the ones just read.
void CParaView::refreshTickedValues()
{
    for (int row : m_list->checkedRows()) {
        ParameterRecord record;
        if (FindParameter(m_list->item(row, 0)->text(), record))
            m_list->item(row, 2)->setText(record.Value);
    }
}

// An empty result tells the caller to stop. Sampling stops silently; a missing connection or an
// empty tick list shows a message first.
QStringList CParaView::numbersToTransfer(const QString &notConnectedCaption, const QString &noneTicked,
                                         const QString &noneTickedCaption) const
{
    if (samplingActive())
        return {};
    if (!m_connected || !m_connected()) {
        showMessage(QStringLiteral("Serial port not connected!"), notConnectedCaption, MessageIcon::None);
        return {};
    }
    const QStringList numbers = tickedNumbers();
    if (numbers.isEmpty())
        showMessage(noneTicked, noneTickedCaption, MessageIcon::Information);
    return numbers;
}

void CParaView::readParameters()
{
    const QStringList numbers = numbersToTransfer(QStringLiteral("Parameter read"),
                                                  QStringLiteral("Please select the parameter to be read!"),
                                                  QStringLiteral("Parameter read"));
    if (numbers.isEmpty())
        return;
    // The modal dialog carries out the reads; doneNumbers are the ones that succeeded.
    CRWProgressDlg dialog(numbers, this);
    dialog.exec();
    // A value read from the drive replaces the edit: nothing of it is left to lose.
    forgetEdits(dialog.doneNumbers());
    refreshTickedValues();
}

void CParaView::writeParameters()
{
    const QStringList numbers = numbersToTransfer(QStringLiteral("Parameter writing"),
                                                  QStringLiteral("Please select the parameter to be written!"),
                                                  QStringLiteral("Parameter write"));
    if (numbers.isEmpty())
        return;
    CWProgressDlg dialog(numbers, this);
    dialog.exec();
    forgetEdits(dialog.doneNumbers()); // on the drive now
}

} // namespace dr420
