#include "DriveTransfer.h"

#include "EditDialogRules.h"
#include "ParameterRules.h"
#include "link/Link.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace dr420 {

namespace {
void tell(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

bool readRegister(const QString &pno, uint16_t *raw, QString *why, RegisterReadAhead *ahead, int index)
{
    if (!PnoHasRegister(pno)) {
        tell(why, QStringLiteral("no register of its own on this drive"));
        return false; // it would read another parameter's register
    }
    const RegisterReply r = ahead ? ahead->read(index) : readDriveRegister(PnoToAddress(pno));
    if (!r.ok()) {
        tell(why, describeReply(r));
        return false;
    }
    *raw = r.value;
    return true;
}
} // namespace

RegisterReadAhead::RegisterReadAhead(const QStringList &numbers)
{
    plan(numbers);
}

RegisterReadAhead::RegisterReadAhead(const std::vector<ParameterRecord> &records)
{
    QStringList numbers;
    numbers.reserve(qsizetype(records.size()));
    for (const ParameterRecord &r : records)
        numbers << r.PNO;
    plan(numbers);
}

void RegisterReadAhead::plan(const QStringList &numbers)
{
    m_addresses.reserve(size_t(numbers.size()));
    for (const QString &pno : numbers)
        m_addresses.push_back(PnoHasRegister(pno) ? int(PnoToAddress(pno)) : -1);
    m_replies.resize(m_addresses.size());
}

RegisterReply RegisterReadAhead::read(int index)
{
    const size_t at = size_t(index);
    if (index < 0 || at >= m_addresses.size() || m_addresses[at] < 0)
        return RegisterReply{};
    if (!m_replies[at]) {
        // The stretch of numbers from here whose registers follow each other
        // (RS232 has no block read: one at a time, as the run steps).
        size_t count = 1;
        while (LinkSettings().rs485 && at + count < m_addresses.size() && count < size_t(kStretch) && !m_replies[at + count] &&
               m_addresses[at + count] == m_addresses[at] + int(count))
            ++count;
        const std::vector<RegisterReply> replies = readDriveRegisters(uint16_t(m_addresses[at]), int(count));
        for (size_t i = 0; i < count && i < replies.size(); ++i)
            m_replies[at + i] = replies[i];
    }
    const RegisterReply reply = m_replies[at] ? *m_replies[at] : RegisterReply{};
    m_replies[at].reset(); // read once: a second read of it asks the drive again
    noteRegisterStatus(reply.status);
    return reply;
}

bool ReadParameterValue(const ParameterRecord &record, QString *text, QString *why, RegisterReadAhead *ahead, int index)
{
    uint16_t raw = 0;
    if (!readRegister(record.PNO, &raw, why, ahead, index))
        return false;
    *text = FormatRawValue(raw, record.Sign, record.ZPoint);
    return true;
}

bool ReadParameter(const QString &pno, QString *why, RegisterReadAhead *ahead, int index)
{
    // The record found is the one that takes the value: one key (the trimmed
    // number) for the lookup and the store.
    const int at = FindParameterIndex(pno);
    if (at < 0) {
        tell(why, QStringLiteral("not in the parameter definitions"));
        return false;
    }
    ParameterRecord &record = ParameterTable()[size_t(at)];
    QString text;
    if (!ReadParameterValue(record, &text, why, ahead, index))
        return false;
    record.Value = text;
    return true;
}

WriteResult WriteParameter(const QString &pno, QString *why)
{
    ParameterRecord record;
    if (!FindParameter(pno, record)) {
        tell(why, QStringLiteral("not in the parameter definitions"));
        return WriteResult::Failed;
    }
    return WriteParameterValue(record, why);
}

WriteResult WriteParameterValue(const ParameterRecord &record, QString *why)
{
    if (record.RW == kReadOnly)
        return WriteResult::Written; // nothing is sent for a read-only parameter
    if (!PnoHasRegister(record.PNO)) {
        tell(why, QStringLiteral("no register of its own on this drive"));
        return WriteResult::Failed; // it would write another parameter's register
    }
    if (record.RW == kReadOnlyWhileRunning) {
        // A run state that cannot be read is a failed write, not a running drive.
        const RegisterReply state = readDriveRegister(kRunStateRegister);
        if (!state.ok()) {
            tell(why, QStringLiteral("the run state could not be read: %1").arg(describeReply(state)));
            return WriteResult::Failed;
        }
        if (state.value != kRunStateStopped) {
            tell(why, QStringLiteral("the drive runs"));
            return WriteResult::Refused;
        }
    }
    const uint16_t raw = ParseValueText(record.Value, record.Sign, record.ZPoint);
    const RegisterReply r = writeDriveRegister(PnoToAddress(record.PNO), raw);
    if (!r.ok()) {
        tell(why, describeReply(r));
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

namespace {
// A number goes out only when its edit dialog would have taken it (a file may
// hold "abc", which the codec would send as 0). A selection or multi-digit
// value that is a number but no option goes out as the run always sent it:
// the drive judges it, and its refusal is reported.
bool sendable(const ParameterRecord &record)
{
    if (refusalForValue(record, record.Value).isEmpty())
        return true;
    const QString text = record.Value.trimmed();
    return record.InputType && isLegalNumberText(text) &&
           std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}
} // namespace

namespace {
std::atomic<qint64> g_lastRunStepMs{-1000000};

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool transferRunning(int withinMs)
{
    return steadyNowMs() - g_lastRunStepMs.load() < withinMs;
}

void AnswerGuard::begin()
{
    g_lastRunStepMs = steadyNowMs();
    takeLastRegisterStatus();
}

void AnswerGuard::note(bool failed)
{
    const LinkStatus status = takeLastRegisterStatus();
    if (!failed) {
        m_inRow = 0;
        return;
    }
    // A closed port reaches nothing either (the device was found gone).
    if (status == LinkStatus::DeviceGone || status == LinkStatus::NotOpen || LinkDeviceGone()) {
        m_deviceGone = true;
    } else if (status == LinkStatus::NoAnswer) {
        if (++m_inRow >= kGiveUpAfter || LinkDriveSilent()) {
            m_silent = true;
            confirmLinkAfterSilence();
        }
    } else {
        m_inRow = 0;
    }
}

QString AnswerGuard::endLine(int done, int total) const
{
    // Counted: the parameters handled before the parameter(s) that found the loss.
    if (m_deviceGone)
        return QStringLiteral("The serial device is gone after %1 of %2 parameters").arg(done - 1).arg(total);
    if (m_silent)
        return QStringLiteral("The drive stopped answering after %1 of %2 parameters").arg(done - m_inRow).arg(total);
    return QString();
}

TransferRun::TransferRun(Kind kind, QStringList numbers)
    : m_kind(kind)
    , m_numbers(std::move(numbers))
{
    if (m_kind == Read)
        m_ahead = std::make_unique<RegisterReadAhead>(m_numbers);
}

QString TransferRun::step()
{
    if (finished())
        return QString();
    const int index = int(m_next);
    const QString p = m_numbers[m_next++];
    m_guard.begin();
    bool sent = true;
    m_lastFailed = false;
    m_lastRefused = false;
    m_lastSkipped = false;
    m_lastReason.clear();
    QString line;
    if (m_kind == Read) {
        if (ReadParameter(p, &m_lastReason, m_ahead.get(), index)) {
            line = QStringLiteral("Function Code %1 Read successful!").arg(p);
        } else {
            line = QStringLiteral("Function Code %1 Read Failure!").arg(p);
            m_lastFailed = true;
        }
    } else {
        ParameterRecord record;
        const bool found = FindParameter(p, record);
        if (found && record.RW == kReadOnly) {
            // Nothing goes out, so nothing was written: neither a success nor a failure.
            line = QStringLiteral("Function code %1 is read-only: nothing sent.").arg(p);
            m_lastSkipped = true;
            sent = false;
        } else if (!found || !CheckLimits(record) || !sendable(record)) {
            m_lastReason = QStringLiteral("the value is refused by the edit dialogs' rules; nothing was sent");
            line = QStringLiteral("Function code %1 failed to write! Because the written value is out of range!").arg(p);
            m_lastFailed = true;
            sent = false;
        } else {
            switch (WriteParameter(p, &m_lastReason)) {
            case WriteResult::Written:
                line = QStringLiteral("The function code %1 was written successfully!").arg(p);
                break;
            case WriteResult::Refused:
                line = QStringLiteral("Function code %1 cannot be modified during operation!").arg(p);
                m_lastRefused = true;
                ++m_refusals;
                break;
            case WriteResult::Failed:
                line = QStringLiteral("Function code %1 failed to write!").arg(p);
                m_lastFailed = true;
                break;
            }
        }
    }
    m_failures += m_lastFailed;
    if (sent)
        m_guard.note(m_lastFailed);
    return line;
}

QString TransferRun::endLine() const
{
    if (m_stopped && !m_guard.ended() && m_next < m_numbers.size())
        return QStringLiteral("Stopped after %1 of %2 parameters").arg(done()).arg(total());
    return m_guard.endLine(done(), total());
}

int TransferRun::progress() const
{
    return m_numbers.isEmpty() ? 0 : int(double(m_next) / double(m_numbers.size()) * 100.0);
}

QString TransferRun::summary() const
{
    // A parameter the run never reached was not done either.
    const int failed = m_failures + notDone();
    return m_kind == Read ? QStringLiteral("%1 function code read failed!").arg(failed)
                          : QStringLiteral("%1Function code write failed!").arg(failed);
}

} // namespace dr420
