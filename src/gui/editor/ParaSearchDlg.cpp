/*
 * Modeless search dialog over the shared parameter table. It keeps m_current, the number the next
 * search starts from. Each Next runs searchParameters with the field, direction and match options
 * picked in the dialog and emits found with the hit's table index, or -1. On a hit m_current moves
 * past it via numberAfterHit, so repeated Next walks through every match. However the dialog is
 * closed, closing is emitted only once.
 */
#include "ParaSearchDlg.h"

#include "paramdb/ParameterRecord.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace dr420 {

CParaSearchDlg::CParaSearchDlg(const QString &currentNumber, QWidget *parent)
    // A tool window stays above the editor; not above everything, so that an
    // edit dialog opened from the list is never hidden beneath it.
    : QDialog(parent, Qt::Tool)
    , m_current(currentNumber)
{
    setWindowTitle(QStringLiteral("Search Parameter "));
    setObjectName(QStringLiteral("paraSearchDlg"));
    setModal(false);
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("searchText"));
    auto *content = new QFormLayout;
    content->addRow(QStringLiteral("Search Content:"), m_text);

    // Button ids are the positions in `texts`, and options() casts those ids to SearchField and
    // SearchDirection, so the texts have to stay in those enums' order.
    const auto radios = [this](const QString &title, const QStringList &texts, int checked, QButtonGroup *&group) {
        auto *box = new QGroupBox(title);
        auto *layout = new QVBoxLayout(box);
        group = new QButtonGroup(this);
        for (int i = 0; i < texts.size(); ++i) {
            auto *radio = new QRadioButton(texts[i]);
            radio->setChecked(i == checked);
            group->addButton(radio, i);
            layout->addWidget(radio);
        }
        return box;
    };
    auto *mode = radios(QStringLiteral("Search mode"),
                        {QStringLiteral("Search Parameter Number"), QStringLiteral("Search Parameter Name"),
                         QStringLiteral("Search Parameter Value")},
                        0, m_field);
    // "Backward", index 1, starts checked.
    auto *direction = radios(QStringLiteral("Search"), {QStringLiteral("Forward"), QStringLiteral("Backward")}, 1,
                             m_direction);
    m_whole = new QCheckBox(QStringLiteral("Match Whole Word"));
    m_case = new QCheckBox(QStringLiteral("Match case"));
    auto *nextButton = new QPushButton(QStringLiteral("Next"));
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setDefault(true);
    auto *closeButton = new QPushButton(QStringLiteral("Close"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(nextButton, &QPushButton::clicked, this, &CParaSearchDlg::next);
    connect(closeButton, &QPushButton::clicked, this, &CParaSearchDlg::close);

    auto *checks = new QVBoxLayout;
    checks->addWidget(direction);
    checks->addWidget(m_whole);
    checks->addWidget(m_case);
    checks->addStretch();
    auto *middle = new QHBoxLayout;
    middle->addWidget(mode);
    middle->addLayout(checks);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(nextButton);
    buttons->addWidget(closeButton);
    buttons->addStretch();
    auto *left = new QVBoxLayout;
    left->addLayout(content);
    left->addLayout(middle);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
}

SearchOptions CParaSearchDlg::options() const
{
    SearchOptions o;
    o.field = SearchField(m_field->checkedId());
    o.direction = SearchDirection(m_direction->checkedId());
    o.wholeField = m_whole->isChecked();
    o.matchCase = m_case->isChecked();
    return o;
}

void CParaSearchDlg::next()
{
    const SearchOptions o = options();
    const auto &table = ParameterTable();
    // The search starts from m_current, the number the dialog was opened on or the one after the
    // last hit.
    const int hit = searchParameters(table, m_current, m_text->text(), o);
    emit found(hit);
    // On a miss m_current stays, so the next Next searches from the same place again.
    if (hit >= 0)
        m_current = numberAfterHit(table, hit, o.direction);
}

// A close can pass through both closeEvent and reject; the flag, never reset, lets the view get a
// single closing notice.
void CParaSearchDlg::sendClosing()
{
    if (!m_closingSent) {
        m_closingSent = true;
        emit closing();
    }
}

void CParaSearchDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Typing goes to the search text, not to the list behind.
    activateWindow();
    // Focus goes explicitly to the text field, with the active-window reason, after activating the
    // dialog.
    m_text->setFocus(Qt::ActiveWindowFocusReason);
    m_text->selectAll();
}

void CParaSearchDlg::closeEvent(QCloseEvent *event)
{
    sendClosing();
    QDialog::closeEvent(event); // rejects, which hides at once
}

void CParaSearchDlg::reject()
{
    // Escape, Close and the window's X: gone at once.
    sendClosing();
    QDialog::reject();
}

} // namespace dr420
