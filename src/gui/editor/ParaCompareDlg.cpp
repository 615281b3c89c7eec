/*
 * Compares the editor's parameter table with a reference list and lets the user copy reference
 * values into the table. The reference is the default database, a chosen parameter file, or a
 * fresh read from the drive. chooseReference loads the list, setReferenceList stores it with its
 * label, refresh compares it with the table, and fill rebuilds the visible rows, recording in
 * m_shown which comparison row each table row shows. The group filter and "Differences only"
 * re-run fill alone. Taking values writes into the shared parameter table, emits tableChanged and
 * compares again.
 */
#include "ParaCompareDlg.h"

#include "DriveJobs.h"
#include "paramdb/ParameterRules.h"
#include "common/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dr420 {

namespace {
// Column indexes of the comparison table; ColCount is both the column count and the size of the
// texts array in fill.
enum Column { ColPno, ColName, ColValue, ColReference, ColUnit, ColCount };
// Background given to every cell of a row whose two sides differ.
const QColor kDiffers(255, 228, 225);
} // namespace

// `connected` is asked only before a drive read; an empty function skips that check, because of
// the `m_connected &&` test.
CParaCompareDlg::CParaCompareDlg(std::function<bool()> connected, QWidget *parent)
    : QDialog(parent, Qt::Window)
    , m_connected(std::move(connected))
{
    setWindowTitle(QStringLiteral("Compare Parameters"));
    setObjectName(QStringLiteral("paraCompareDlg"));
    m_reference = new QComboBox;
    m_reference->setObjectName(QStringLiteral("referenceChoice"));
    m_reference->addItems({QStringLiteral("Default database"), QStringLiteral("Parameter file..."),
                           QStringLiteral("Drive (read now)")});
    m_group = new QComboBox;
    m_group->setObjectName(QStringLiteral("groupFilter"));
    m_differencesOnly = new QCheckBox(QStringLiteral("Differences only"));
    m_differencesOnly->setObjectName(QStringLiteral("differencesOnly"));
    m_differencesOnly->setChecked(true);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("differenceCount"));
    m_table = new QTableWidget(0, ColCount);
    m_table->setObjectName(QStringLiteral("comparison"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_take = new QPushButton(QStringLiteral("Take Reference Values"));
    m_take->setObjectName(QStringLiteral("takeButton"));
    m_take->setToolTip(QStringLiteral("Put the reference values of the ticked rows into the parameter list"));
    m_export = new QPushButton(QStringLiteral("Export CSV..."));
    m_export->setObjectName(QStringLiteral("exportButton"));
    auto *close = new QPushButton(QStringLiteral("Close"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Compare with:")));
    top->addWidget(m_reference);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Group:")));
    top->addWidget(m_group, 1);
    top->addSpacing(12);
    top->addWidget(m_differencesOnly);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_count, 1);
    bottom->addWidget(m_take);
    bottom->addWidget(m_export);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    resize(860, 560);

    // The item index is cast straight to Reference, and turned back into an index by
    // setCurrentIndex(reference), so the items have to stay in the enum's order. A failed or
    // cancelled choice puts the combo back on the reference still shown.
    connect(m_reference, &QComboBox::activated, this, [this](int index) {
        if (!chooseReference(Reference(index)))
            m_reference->setCurrentIndex(m_currentReference);
    });
    // Changing the filters only rebuilds the rows; the comparison itself is kept.
    connect(m_group, &QComboBox::currentIndexChanged, this, &CParaCompareDlg::fill);
    connect(m_differencesOnly, &QCheckBox::toggled, this, &CParaCompareDlg::fill);
    connect(m_take, &QPushButton::clicked, this, &CParaCompareDlg::takeTickedReferenceValues);
    connect(m_export, &QPushButton::clicked, this, &CParaCompareDlg::exportCsv);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // Groups are listed before the first reference is chosen, because fill reads the group filter;
    // fillGroups blocks the combo's signals so no fill runs before a comparison exists.
    fillGroups();
    // If the default database cannot be opened, nothing is compared yet and the table stays empty.
    chooseReference(DefaultDatabase);
}

// Loads into a local list, so a cancelled or failed load leaves the current reference, label and
// rows untouched; returns false in those cases.
bool CParaCompareDlg::chooseReference(Reference reference)
{
    ParameterList list;
    QString label;
    switch (reference) {
    case DefaultDatabase: {
        const LoadResult r = LoadParameterList(defaultDatabasePath(), &list);
        if (!r.opened)
            return false;
        label = QStringLiteral("Default database");
        break;
    }
    case ParameterFile: {
        DialogService::FileRequest request;
        request.title = QStringLiteral("Compare with Parameter File");
        request.filter = QStringLiteral("DR420 Parameter File(*.mdb)|*.mdb||");
        const QString path = dialogs().chooseFile(this, request);
        // An empty path means the file dialog was cancelled.
        if (path.isEmpty())
            return false;
        const LoadResult r = LoadParameterList(path, &list);
        if (!r.opened)
            return false;
        label = QFileInfo(path).fileName();
        break;
    }
    case Drive: {
        // A drive read is refused when the port is not open.
        if (m_connected && !m_connected()) {
            showMessage(QStringLiteral("Please Open COM Port First!"));
            return false;
        }
        QStringList failures;
        // Stopped or ended early both abort the choice; the early end has already been reported
        // with "Nothing was compared.".
        if (readDriveWithProgress(this, ParameterTable(), &list, &failures, QStringLiteral("Nothing was compared.")) !=
            DriveRead::Done)
            return false;
        // Partial failures still give a usable reference: those parameters show as "(missing)" on
        // the drive side. The message lists at most the first 40 names.
        if (!failures.isEmpty())
            showMessage(QStringLiteral("%1 parameter(s) could not be read from the drive; they show as missing "
                                       "there:\n%2")
                            .arg(failures.size())
                            .arg(failures.mid(0, 40).join(QLatin1Char('\n'))));
        label = QStringLiteral("Drive");
        break;
    }
    }
    // The current reference changes only after a successful load; the combo handler restores this
    // index on failure.
    m_currentReference = reference;
    m_reference->setCurrentIndex(reference);
    setReferenceList(std::move(list), label);
    return true;
}

// The reference label becomes the fourth column's heading, and later the CSV heading of that side.
void CParaCompareDlg::setReferenceList(ParameterList list, const QString &label)
{
    m_referenceList = std::move(list);
    m_referenceLabel = label;
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("PNO"), QStringLiteral("Name"), QStringLiteral("Value"), label, QStringLiteral("Unit")});
    refresh();
}

void CParaCompareDlg::refresh()
{
    // The editor's table is the first side and the reference the second; recomputed on every call
    // because taken values or edits in the editor change the table.
    m_comparison = CompareParameterLists(ParameterTable(), m_referenceList);
    fill();
}

// One entry per distinct GroupNO in table order, after "All groups", whose empty data means no
// group filter.
void CParaCompareDlg::fillGroups()
{
    m_group->blockSignals(true);
    m_group->clear();
    m_group->addItem(QStringLiteral("All groups"), QString());
    QStringList seen;
    for (const ParameterRecord &r : ParameterTable()) {
        if (seen.contains(r.GroupNO))
            continue;
        seen << r.GroupNO;
        // The shown text is "number name", or the number alone when the name is empty; the item
        // data is always the bare GroupNO that fill compares with.
        m_group->addItem(r.GroupName.isEmpty() ? r.GroupNO : QStringLiteral("%1 %2").arg(r.GroupNO, r.GroupName),
                         r.GroupNO);
    }
    m_group->blockSignals(false);
}

void CParaCompareDlg::fill()
{
    // Empty data is the "All groups" entry.
    const QString group = m_group->currentData().toString();
    const bool onlyDiffering = m_differencesOnly->isChecked();
    // Table row t shows comparison row m_shown[t]; both are rebuilt together so rowAt stays
    // consistent.
    m_table->setRowCount(0);
    m_shown.clear();
    for (int i = 0; i < int(m_comparison.rows.size()); ++i) {
        const CompareRow &row = m_comparison.rows[size_t(i)];
        if ((onlyDiffering && !row.differs) || (!group.isEmpty() && row.groupNo != group))
            continue;
        m_shown << i;
    }
    m_table->setRowCount(int(m_shown.size()));
    for (int t = 0; t < m_shown.size(); ++t) {
        const CompareRow &row = m_comparison.rows[size_t(m_shown[t])];
        const QString missing = QStringLiteral("(missing)");
        // OnlySecond means the editor's table lacks the parameter, so its Value column says
        // "(missing)"; OnlyFirst marks the reference column instead.
        const QString texts[ColCount] = {row.pno, row.name, row.side == CompareRow::OnlySecond ? missing : row.first,
                                         row.side == CompareRow::OnlyFirst ? missing : row.second, row.unit};
        for (int c = 0; c < ColCount; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            if (row.differs)
                item->setBackground(kDiffers);
            m_table->setItem(t, c, item);
        }
        // Only a value both sides have can be taken.
        if (row.side == CompareRow::Both && row.differs)
            m_table->item(t, ColPno)->setCheckState(Qt::Unchecked);
    }
    m_table->resizeColumnsToContents();
    m_count->setText(m_comparison.summary());
}

// Maps a table row to its comparison row through m_shown; nullptr for a row outside the shown
// range.
const CompareRow *CParaCompareDlg::rowAt(int tableRow) const
{
    if (tableRow < 0 || tableRow >= m_shown.size())
        return nullptr;
    return &m_comparison.rows[size_t(m_shown[tableRow])];
}

// Returns how many values were taken. Only rows present on both sides can be ticked, and that is
// checked again here. The table entry is found by number rather than by comparison position.
int CParaCompareDlg::takeTickedReferenceValues()
{
    int taken = 0;
    auto &table = ParameterTable();
    for (int t = 0; t < m_table->rowCount(); ++t) {
        const QTableWidgetItem *item = m_table->item(t, ColPno);
        const CompareRow *row = rowAt(t);
        if (!item || !row || item->checkState() != Qt::Checked || row->side != CompareRow::Both)
            continue;
        const int at = FindParameterIndex(row->pno);
        if (at < 0)
            continue;
        // The reference text is stored as it stands; no range check is made here.
        table[size_t(at)].Value = row->second;
        ++taken;
    }
    // Only when something was taken: tableChanged lets the view show the new values. refresh
    // recomputes the comparison, so taken rows no longer differ and all ticks are cleared.
    if (taken) {
        emit tableChanged();
        refresh();
    }
    return taken;
}

// The CSV follows the "Differences only" flag but not the group filter, since only the whole
// comparison and the flag are passed. Returns the result of saveToChosenFile.
bool CParaCompareDlg::exportCsv()
{
    DialogService::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Export Comparison");
    request.defaultExtension = QStringLiteral("csv");
    request.filter = QStringLiteral("CSV File(*.csv)|*.csv||");
    return saveToChosenFile(
        this, request, comparisonCsv(m_comparison, QStringLiteral("Value"), m_referenceLabel, m_differencesOnly->isChecked()));
}

} // namespace dr420
