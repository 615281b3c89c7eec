/*
 * Three modal dialogs edit one parameter of the shared table: a typed numeric value, a choice from
 * one option list, and a value composed from up to five digit lists. CParaDlgBase finds the record
 * by number and keeps a copy. Each subclass builds its value row and hands it to build, which adds
 * the read-only fields and the buttons. Confirm runs the subclass's confirm, which checks the
 * input, writes the copy back with storeRecord and accepts. Cancel leaves the table as it was.
 */
#include "ParaEditDlgs.h"

#include "EditDialogs.h"
#include "common/Messages.h"
#include "controls/XTipComboBox.h"
#include "paramdb/EditDialogRules.h"
#include "common/Artwork.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace dr420 {
namespace {
// Caption for the validation messages of all three dialogs.
const QString kEditCaption = QStringLiteral("Parameter Edit");

// A read-only line showing one fixed field of the record; `name` is the object name.
QLineEdit *readOnlyField(const QString &text, const char *name)
{
    auto *field = new QLineEdit(text);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::ClickFocus); // the dialog opens on the value, not on a fixed text
    field->setToolTip(text); // the field may cut it off
    // Shows the start of a long text rather than its end.
    field->setCursorPosition(0);
    return field;
}
} // namespace

// m_record is a copy of the table entry; the table changes only through storeRecord.
CParaDlgBase::CParaDlgBase(const QString &pno, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Parameter Editing"));
    m_index = findExactParameter(pno);
    if (m_index >= 0)
        m_record = ParameterTable()[size_t(m_index)];
}

// Each subclass constructor calls this once, after its value row exists. The fixed size constraint
// sizes the dialog to its contents and keeps it there.
void CParaDlgBase::build(QLayout *valueRow)
{
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Parameter Number:"), readOnlyField(m_record.PNO, "numberField"));
    form->addRow(QStringLiteral("Parameter Name:"), readOnlyField(m_record.Name, "nameField"));
    form->addRow(QStringLiteral("Parameter Describe:"), readOnlyField(m_record.Description, "describeField"));
    form->addRow(QStringLiteral("Parameter Value:"), valueRow);
    m_confirm = new QPushButton(artwork::confirmIcon(), QStringLiteral("Confirm"));
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    m_cancel = new QPushButton(artwork::cancelIcon(), QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Goes through the virtual confirm, so the subclass's own check runs.
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Writes the whole copy back at the index found when the dialog opened.
void CParaDlgBase::storeRecord()
{
    ParameterTable()[size_t(m_index)] = m_record;
}

// --- numeric -----------------------------------------------------------------

CParaEditDlg::CParaEditDlg(const QString &pno, QWidget *parent)
    : CParaDlgBase(pno, parent)
{
    // The limits are kept as text: checkNumericEdit compares the typed value against them, and the
    // range label shows them.
    m_lower = lowerLimitText(m_record);
    m_upper = upperLimitText(m_record);
    m_value = new QLineEdit(m_record.Value);
    m_value->setObjectName(QStringLiteral("valueField"));
    m_value->setMinimumWidth(160);
    m_range = new QLabel(dr420::rangeText(m_lower, m_upper));
    m_range->setObjectName(QStringLiteral("rangeLabel"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_value);
    row->addWidget(m_range);
    build(row);
}

QString CParaEditDlg::rangeText() const
{
    return m_range->text();
}

// Focus and a full selection on show, so typing replaces the current value at once.
void CParaEditDlg::showEvent(QShowEvent *event)
{
    CParaDlgBase::showEvent(event);
    m_value->setFocus();
    m_value->selectAll();
}

// After a rejected entry, the stored value comes back selected, ready to be typed over.
void CParaEditDlg::restoreValue()
{
    m_value->setText(m_record.Value);
    m_value->setFocus();
    m_value->selectAll();
}

// Only an Accept verdict stores anything; the other two leave the dialog open with the old value.
void CParaEditDlg::confirm()
{
    const QString typed = m_value->text();
    switch (checkNumericEdit(typed, m_lower, m_upper)) {
    case NumericVerdict::Illegal:
        showMessage(QStringLiteral("Entered numbers are not legal!"), kEditCaption);
        restoreValue();
        return;
    case NumericVerdict::OutOfRange:
        showMessage(QStringLiteral("Parameter value is out of range!"), kEditCaption);
        restoreValue();
        return;
    case NumericVerdict::Accept:
        break;
    }
    // Stored exactly as typed.
    m_record = ParameterTable()[size_t(m_index)];
    // Value is replaced on a fresh copy of the table entry, so any other field changed in the
    // table since the dialog opened is kept.
    m_record.Value = typed;
    storeRecord();
    accept();
}

// --- selection ---------------------------------------------------------------

CParaComboxDlg::CParaComboxDlg(const QString &pno, QWidget *parent)
    : CParaDlgBase(pno, parent)
{
    // The choices come from the first option list; preselectedOption picks the index matching the
    // current value.
    m_options = new CXTipComboBox;
    m_options->setObjectName(QStringLiteral("optionList"));
    m_options->setMinimumWidth(220);
    m_options->setMaximumWidth(320);
    m_options->addItems(m_record.Options[0]);
    m_options->setCurrentIndex(preselectedOption(m_record.Options[0], m_record.Value));
    auto *row = new QHBoxLayout;
    row->addWidget(m_options);
    build(row);
    m_options->setFocus();
}

// An index of -1 means nothing is selected, as with an empty list; the dialog stays open.
void CParaComboxDlg::confirm()
{
    const int chosen = m_options->currentIndex();
    if (chosen < 0) {
        showMessage(QStringLiteral("Your input is incorrect, please re-select!"), kEditCaption);
        return;
    }
    // When selectionValue yields nothing, the table is left unchanged, yet the dialog still closes
    // accepted.
    if (const auto value = selectionValue(m_record.Options[0].value(chosen))) {
        m_record.Value = *value;
        storeRecord();
    }
    accept();
}

// --- multi-digit -------------------------------------------------------------

CParaMultiComboxDlg::CParaMultiComboxDlg(const QString &pno, QWidget *parent)
    : CParaDlgBase(pno, parent)
{
    // m_lists[k - 1] holds digit k, whatever the digit count; all five lists are created so that
    // indexing holds.
    m_digits = digitCount(m_record);
    const QList<int> preselect = preselectedDigits(m_record);
    auto *row = new QHBoxLayout;
    // Most significant digit first; the lists of missing digits are not shown.
    for (int k = 5; k >= 1; --k) {
        auto *list = new CXTipComboBox;
        list->setObjectName(QStringLiteral("digit%1").arg(k));
        list->setMinimumWidth(120);
        list->setMaximumWidth(200);
        m_lists[k - 1] = list;
        // A list beyond the digit count is disabled, hidden and kept out of the layout.
        if (k > m_digits) {
            list->setEnabled(false);
            list->hide();
            continue;
        }
        list->addItems(digitEntries(m_record, k));
        // An index of -1 (no selection) is used when preselectedDigits has no entry for this
        // digit.
        list->setCurrentIndex(preselect.value(k - 1, -1));
        row->addWidget(list);
    }
    auto *range = new QLabel(dr420::rangeText(m_record.MinVal, m_record.MaxVal));
    range->setObjectName(QStringLiteral("rangeLabel"));
    row->addWidget(range);
    build(row);
    // Focuses digit m_digits, the highest one shown: with 3 digits that is m_lists[2]. With 0
    // digits it falls back to m_lists[0].
    m_lists[m_digits > 0 ? m_digits - 1 : 0]->setFocus(); // the most significant digit first
}

// Collects the shown lists from the most significant digit down, so for 3 digits the order is
// digit3, digit2, digit1. Any list left empty stops the confirm with the dialog open.
void CParaMultiComboxDlg::confirm()
{
    QStringList chosen;
    for (int k = m_digits; k >= 1; --k) {
        CXTipComboBox *list = m_lists[k - 1];
        if (list->currentIndex() < 0) {
            showMessage(QStringLiteral("Please select parameter value!"), kEditCaption);
            return;
        }
        chosen << list->currentText();
    }
    // As with a selection, no composed value means no store, but the dialog is still accepted.
    if (const auto value = composeDigits(m_record, chosen)) {
        m_record.Value = *value;
        storeRecord();
    }
    accept();
}

} // namespace dr420
