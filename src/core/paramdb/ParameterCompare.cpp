/*
 * Compares parameter lists by trimmed number and by the value the drive would hold. It also loads
 * and saves lists without disturbing the shared ParameterTable, and runs drive reads and restores
 * one step at a time. TableSwap puts a local list into the table while the loader, the saver or
 * the value rules run, and swaps it back when it goes out of scope. DriveSnapshot reads each
 * definition in turn and keeps the values and the failures. RestoreRun plans writes from a
 * file-versus-drive comparison, writes each planned record, then reads each written one back,
 * moving Write, Verify, Done through advancePhase; both stop once their AnswerGuard reports the
 * run ended.
 */
#include "ParameterCompare.h"

#include "DriveTransfer.h"
#include "EditDialogRules.h"
#include "ParameterRules.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace dr420 {

namespace {
// Puts another list in ParameterTable's place for as long as it lives: the
// loader, the saver and the value rules all work on the table (the rules look
// up the parameters a limit names there). User-interface thread only, and
// never across an event loop.
class TableSwap
{
public:
    explicit TableSwap(ParameterList &other)
        : m_other(other)
    {
        // The table's contents go into m_other and the list's into the table; the destructor swaps
        // again, so the table regains its rows and m_other receives whatever the table holds by
        // then.
        ParameterTable().swap(m_other);
    }
    ~TableSwap() { ParameterTable().swap(m_other); }
    // A copy's destructor would swap a third time and leave the table holding the wrong list.
    TableSwap(const TableSwap &) = delete;
    TableSwap &operator=(const TableSwap &) = delete;

private:
    ParameterList &m_other;
};

QString trimmedPno(const QString &pno)
{
    return pno.trimmed();
}

QByteArray csvField(const QString &text)
{
    QByteArray f = text.toUtf8();
    // Only fields holding a comma, a quote, CR or LF are quoted, with inner quotes doubled: 5"x
    // becomes "5""x".
    if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r')) {
        f.replace('"', "\"\"");
        f = '"' + f + '"';
    }
    return f;
}
} // namespace

LoadResult LoadParameterList(const QString &path, ParameterList *out)
{
    ParameterList loaded;
    LoadResult result;
    {
        // The scope ends before the move: only the destructor's swap brings the loaded rows into
        // `loaded`.
        TableSwap swap(loaded);
        // The loader appends to the table, so it must start empty for the list to hold this file's
        // rows alone.
        ParameterTable().clear();
        result = LoadParameterTable(path);
        // Sorted as the editor's table is, so the list's order and option order match it.
        SortParameterTable();
        SortOptionLists();
    }
    *out = std::move(loaded);
    return result;
}

bool SaveParameterList(const QString &path, const ParameterList &values)
{
    // TableSwap needs a list it may empty, so the caller's values are copied and stay untouched.
    ParameterList copy = values;
    TableSwap swap(copy);
    // The saver writes the values of ParameterTable, which is the copy until this function
    // returns.
    return SaveParameterFile(path);
}

bool sameDriveValue(const ParameterRecord &definition, const QString &a, const QString &b)
{
    const QString x = a.trimmed(), y = b.trimmed();
    // Identical trimmed texts match whatever the definition says.
    if (x == y)
        return true;
    // Only what the codec reads whole counts as a number: "abc" and "" are
    // not 0 here, though they would be sent as 0.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    // The pattern takes no exponent, so "5e1" only ever matches an identical text.
    if (!number.match(x).hasMatch() || !number.match(y).hasMatch())
        return false;
    // With ZPoint 1, "50.0" scans to digits 500, exponent -1, shift 0, giving 500; "50.00" scans
    // to 5000, exponent -2, shift -1, chops one digit and also gives 500. Texts that wrap to the
    // same 16-bit value compare equal.
    return ParseValueText(x, definition.Sign, definition.ZPoint) == ParseValueText(y, definition.Sign, definition.ZPoint);
}

int Comparison::differences() const
{
    int n = 0;
    for (const CompareRow &r : rows)
        n += r.differs;
    return n;
}

QString Comparison::summary() const
{
    return QStringLiteral("%1 of %2 parameters differ").arg(differences()).arg(total());
}

Comparison CompareParameterLists(const ParameterList &first, const ParameterList &second)
{
    // Positions in `second` by trimmed number, so each row of `first` finds its partner without a
    // scan.
    QHash<QString, int> inSecond;
    for (int i = 0; i < int(second.size()); ++i)
        inSecond.insert(trimmedPno(second[size_t(i)].PNO), i);
    Comparison c;
    c.rows.reserve(first.size() + 8);
    // Shared by both loops, so a number in both lists yields one row, built from the first list.
    QSet<QString> seen;
    const auto rowFor = [](const ParameterRecord &r) {
        CompareRow row;
        row.pno = r.PNO;
        row.name = r.Name;
        row.unit = r.Unit;
        row.groupNo = r.GroupNO;
        return row;
    };
    for (const ParameterRecord &r : first) {
        const QString key = trimmedPno(r.PNO);
        if (seen.contains(key))
            continue; // a number twice in one file: the first counts, as FindParameter takes it
        seen.insert(key);
        CompareRow row = rowFor(r);
        row.first = r.Value;
        const auto it = inSecond.constFind(key);
        // Missing from `second`: the row differs and `second` stays empty.
        if (it == inSecond.constEnd()) {
            row.side = CompareRow::OnlyFirst;
            row.differs = true;
        } else {
            row.second = second[size_t(*it)].Value;
            // Compared with the first list's definition (its Sign and ZPoint).
            row.differs = !sameDriveValue(r, row.first, row.second);
        }
        c.rows.push_back(row);
    }
    // Adds, in the second list's order, the numbers the first lacks, with `first` left empty.
    for (const ParameterRecord &r : second) {
        const QString key = trimmedPno(r.PNO);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        CompareRow row = rowFor(r);
        row.second = r.Value;
        row.side = CompareRow::OnlySecond;
        row.differs = true;
        c.rows.push_back(row);
    }
    return c;
}

QByteArray comparisonCsv(const Comparison &comparison, const QString &firstLabel, const QString &secondLabel,
                         bool differencesOnly)
{
    // The first row names the columns; the two labels are quoted like any other field.
    QByteArray out = "PNO,Name," + csvField(firstLabel) + ',' + csvField(secondLabel) + ",Unit\n";
    for (const CompareRow &r : comparison.rows) {
        if (differencesOnly && !r.differs)
            continue;
        out += csvField(r.pno) + ',' + csvField(r.name) + ',' + csvField(r.first) + ',' + csvField(r.second) + ',' +
               csvField(r.unit) + '\n';
    }
    return out;
}

DriveSnapshot::DriveSnapshot(ParameterList definitions)
    : m_definitions(std::move(definitions))
{
    // At most one value per definition.
    m_values.reserve(m_definitions.size());
}

QString DriveSnapshot::step()
{
    // An empty line after the end, so callers check finished() first.
    if (finished())
        return QString();
    const int index = int(m_next);
    // A copy, so r.Value can take the drive's value while the definitions keep theirs.
    ParameterRecord r = m_definitions[m_next++];
    m_lastReason.clear();
    m_guard.begin();
    // begin and note bracket each read so the guard can end the run; `index` is the position in
    // m_definitions, the list m_ahead was built over.
    m_lastFailed = !ReadParameterValue(r, &r.Value, &m_lastReason, &m_ahead, index);
    m_guard.note(m_lastFailed);
    if (m_lastFailed) {
        // A failed read is listed by number only and adds nothing to m_values.
        m_failures << r.PNO;
        return QStringLiteral("Function Code %1 Read Failure!").arg(r.PNO);
    }
    m_values.push_back(r);
    return QStringLiteral("Function Code %1 Read successful!").arg(r.PNO);
}

int DriveSnapshot::progress() const
{
    // Truncated: 3 of 8 done gives 37, not 38; no definitions gives 0.
    return m_definitions.empty() ? 0 : int(double(m_next) / double(m_definitions.size()) * 100.0);
}

RestoreRun::RestoreRun(const ParameterList &file, const ParameterList &drive)
{
    // The file is the first side, so OnlyFirst means "in the file, not read from the drive".
    const Comparison c = CompareParameterLists(file, drive);
    // The first record of each trimmed number, as the comparison takes it; the pointers into
    // `file` are used only inside this constructor.
    QHash<QString, const ParameterRecord *> byPno;
    for (const ParameterRecord &r : file)
        if (!byPno.contains(trimmedPno(r.PNO)))
            byPno.insert(trimmedPno(r.PNO), &r);
    // The rules see the file's values: a limit may name another parameter.
    ParameterList context = file;
    // Restored when the constructor returns, after every refusal check has looked up its limits.
    TableSwap swap(context);
    for (const CompareRow &row : c.rows) {
        if (!row.differs)
            continue;
        if (row.side != CompareRow::Both) {
            m_skipped << QStringLiteral("%1: %2").arg(row.pno, row.side == CompareRow::OnlyFirst
                                                                   ? QStringLiteral("not read from the drive")
                                                                   : QStringLiteral("not in the file"));
            continue;
        }
        // Both-side rows are built from the file's records, so this lookup always finds one.
        const ParameterRecord &wanted = *byPno.value(trimmedPno(row.pno));
        // Read-only values are never planned; read-only-while-running ones are, and may be refused
        // at write time.
        if (wanted.RW == kReadOnly) {
            m_skipped << QStringLiteral("%1: read-only").arg(row.pno);
            continue;
        }
        ParameterRecord record = wanted;
        QString stored;
        // On acceptance, refusalForValue fills `stored`, and that form is what gets written and
        // later compared.
        const QString reason = refusalForValue(wanted, wanted.Value, &stored);
        if (!reason.isEmpty()) {
            m_skipped << QStringLiteral("%1: \"%2\" refused: %3").arg(row.pno, wanted.Value, reason);
            continue;
        }
        record.Value = stored;
        m_plan.push_back(record);
    }
    // Nothing to write: finished() is true before any step.
    if (m_plan.empty())
        m_phase = Done;
}

void RestoreRun::advancePhase()
{
    // After the last write, verification starts over m_written from index 0; when nothing was
    // written the run is done.
    if (m_phase == Write && m_next >= m_plan.size()) {
        m_phase = m_written.empty() ? Done : Verify;
        m_next = 0;
    }
    // Checked in the same call, so the phase is Done right after the last read-back.
    if (m_phase == Verify && m_next >= m_written.size())
        m_phase = Done;
}

QString RestoreRun::step()
{
    QString line;
    m_lastReason.clear();
    m_guard.begin();
    // A step in Done sends nothing and returns an empty line.
    if (m_phase == Write) {
        const ParameterRecord &r = m_plan[m_next++];
        const WriteResult result = WriteParameterValue(r, &m_lastReason);
        // Only a failed write counts against the guard; a refusal is still an answer.
        m_guard.note(result == WriteResult::Failed);
        switch (result) {
        case WriteResult::Written:
            m_written.push_back(r);
            line = QStringLiteral("The function code %1 was written successfully!").arg(r.PNO);
            break;
        case WriteResult::Refused:
            m_refused << r.PNO;
            line = QStringLiteral("Function code %1 cannot be modified during operation!").arg(r.PNO);
            break;
        case WriteResult::Failed:
            m_failed << r.PNO;
            line = QStringLiteral("Function code %1 failed to write!").arg(r.PNO);
            break;
        }
    } else if (m_phase == Verify) {
        // Built at the first read-back, once m_written is complete; its indexes are positions in
        // m_written.
        if (!m_verifyAhead)
            m_verifyAhead = std::make_unique<RegisterReadAhead>(m_written);
        const int index = int(m_next);
        const ParameterRecord &r = m_written[m_next++];
        QString now;
        const bool read = ReadParameterValue(r, &now, &m_lastReason, m_verifyAhead.get(), index);
        m_guard.note(!read);
        if (!read) {
            m_notTaken << r.PNO;
            line = QStringLiteral("Verify: function code %1 could not be read back.").arg(r.PNO);
        } else if (!sameDriveValue(r, now, r.Value)) {
            m_notTaken << r.PNO;
            line = QStringLiteral("Verify: function code %1 reads %2, %3 was written.").arg(r.PNO, now, r.Value);
        } else {
            line = QStringLiteral("Verify: function code %1 holds %2.").arg(r.PNO, now);
        }
    }
    // Advanced after each step, so finished() is true as soon as the last step has returned.
    advancePhase();
    return line;
}

int RestoreRun::progress() const
{
    // The Done phase, or a run with nothing planned, reports 100.
    if (m_phase == Done || m_plan.empty())
        return 100;
    // Writes fill the first half and read-backs the second, both over the plan's size: plan 4, 3
    // written, read-back 1 done gives 5 of 8, so 62.
    const size_t at = m_phase == Write ? m_next : m_plan.size() + m_next;
    return int(double(at) / double(2 * m_plan.size()) * 100.0);
}

int RestoreRun::notDone() const
{
    // Unwritten planned values, and written ones whose read-back never came.
    if (m_phase == Write)
        return int(m_plan.size() - m_next);
    // In Done nothing is left; an ended run stays in Write or Verify and counts what remains.
    return m_phase == Verify ? int(m_written.size() - m_next) : 0;
}

QString RestoreRun::endLine() const
{
    // Counts the writes tried: m_next while writing, the whole plan afterwards.
    return m_guard.endLine(m_phase == Write ? int(m_next) : int(m_plan.size()), int(m_plan.size()));
}

QString RestoreRun::summary() const
{
    // Only a value read back is verified: a run that ended early counts the rest as not done.
    const int checked = m_phase == Done ? written() : m_phase == Verify ? int(m_next) : 0;
    // With 5 planned, 4 written, 1 not taken and the run done, checked is 4, so the text reads "3
    // of 5".
    QString text = QStringLiteral("%1 of %2 function code(s) restored and verified; %3 refused while the drive runs, "
                          "%4 failed, %5 did not take the value, %6 left out.")
        .arg(checked - int(m_notTaken.size()))
        .arg(m_plan.size())
        .arg(m_refused.size())
        .arg(m_failed.size())
        .arg(m_notTaken.size())
        .arg(m_skipped.size());
    if (notDone() > 0)
        text += QStringLiteral(" %1 not done: %2.").arg(notDone()).arg(endLine());
    return text;
}

} // namespace dr420
