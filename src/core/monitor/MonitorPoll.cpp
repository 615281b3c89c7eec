/*
 * Turns a list of parameter numbers into registers to watch, reads them in rounds, keeps running
 * figures per value, and writes each round as a CSV row. The constructor drops unknown numbers,
 * numbers without a register of their own, and repeated addresses. It then groups the rest into
 * runs of consecutive addresses. round walks those runs in address order with one
 * readDriveRegisters call per run, updating each MonitorValue's reply, raw value and min, max, sum
 * and count. MonitorLog writes a header naming each value and then one row per write, and keeps
 * the file ending on a whole line when a write fails.
 */
#include "MonitorPoll.h"

#include "common/Messages.h"
#include "paramdb/ParameterRules.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dr420 {

// Two passes: the first collects every group holding a parameter that is not read-only, the second
// keeps the rest. So one writable parameter in a group keeps all of that group's parameters out.
QStringList defaultMonitorNumbers(const std::vector<ParameterRecord> &table)
{
    QSet<QString> mixed; // groups with a parameter that can be written
    for (const ParameterRecord &r : table)
        if (r.RW != kReadOnly)
            mixed.insert(r.GroupNO);
    QStringList numbers;
    // Walking the table again rather than the set keeps the result in table order.
    for (const ParameterRecord &r : table)
        if (!mixed.contains(r.GroupNO) && PnoHasRegister(r.PNO))
            numbers << r.PNO;
    return numbers;
}

QString MonitorValue::text() const
{
    return live() ? FormatRawValue(raw, record.Sign, record.ZPoint) : QString();
}

double MonitorValue::number() const
{
    // A signed parameter reads the 16 bits as two's complement. For example, raw 0xFFF6 with Sign
    // gives -10, and ZPoint 1 then gives -1.0. A ZPoint above 4 is left unscaled.
    const double v = record.Sign ? double(int16_t(raw)) : double(raw);
    return record.ZPoint <= 4 ? v / std::pow(10.0, record.ZPoint) : v;
}

MonitorPoll::MonitorPoll(const QStringList &numbers, QStringList *refused)
{
    QSet<uint16_t> seen;
    for (const QString &pno : numbers) {
        MonitorValue v;
        // The lookup uses the trimmed number, but a refusal quotes the number as it was given.
        if (!FindParameter(pno.trimmed(), v.record)) {
            if (refused)
                *refused << QStringLiteral("%1: not in the parameter table").arg(pno);
            continue;
        }
        if (!PnoHasRegister(v.record.PNO)) {
            if (refused)
                *refused << QStringLiteral("%1: no register of its own on this drive").arg(pno);
            continue;
        }
        v.address = PnoToAddress(v.record.PNO);
        // When two numbers share an address, only the first is kept; the second is not named in
        // `refused`.
        if (seen.contains(v.address))
            continue; // watched once
        seen.insert(v.address);
        // m_values stays in the order the numbers were given; the runs below hold indexes into it.
        m_values.push_back(v);
    }
    // Runs of consecutive registers, in address order: one request each
    // where the drive takes blocks.
    std::vector<size_t> order(m_values.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_values[a].address < m_values[b].address; });
    for (size_t i : order) {
        // A value joins the current run only when its address is one past that run's last address.
        // For example, addresses 10, 11, 12 and 20 give the runs {10,11,12} and {20}.
        if (!m_runs.empty() && m_values[m_runs.back().back()].address + 1 == m_values[i].address)
            m_runs.back().push_back(i);
        else
            m_runs.push_back({i});
    }
}

bool MonitorPoll::round(const std::function<qint64()> &clockMs, const std::function<bool()> &yield, bool *complete)
{
    if (complete)
        *complete = true;
    for (size_t r = 0; r < m_runs.size(); ++r) {
        const std::vector<size_t> &run = m_runs[r];
        // Asked again under the link lock: nothing goes out once someone
        // else has taken the link over.
        const std::vector<RegisterReply> replies =
            yield && yield() ? std::vector<RegisterReply>()
                             : readDriveRegisters(m_values[run.front()].address, int(run.size()), yield);
        // An empty or short reply list ends the round as incomplete but reachable. This happens
        // when yield said stop or the read was cut short. This run and the later ones keep their
        // previous replies and figures.
        if (replies.size() != run.size()) {
            if (complete)
                *complete = false;
            return true;
        }
        // One stamp per run, taken after its replies came, so every value of a run shares it.
        const qint64 now = clockMs();
        bool gone = false;
        bool closed = false;
        for (size_t k = 0; k < run.size(); ++k) {
            MonitorValue &v = m_values[run[k]];
            v.last = replies[k];
            // A failed read keeps the old raw value and figures, but live() turns false because
            // `last` is no longer ok.
            if (!v.last.ok()) {
                ++m_failures;
                gone = gone || v.last.status == LinkStatus::DeviceGone;
                closed = closed || v.last.status == LinkStatus::NotOpen;
                continue;
            }
            v.raw = v.last.value;
            v.readAtMs = now;
            const double x = v.number();
            // `count`, not the zero defaults, decides whether this is the first good read, so
            // after resetFigures the first read seeds min and max.
            v.min = v.count ? std::min(v.min, x) : x;
            v.max = v.count ? std::max(v.max, x) : x;
            v.sum += x;
            ++v.count;
        }
        // DeviceGone wins over NotOpen when marking later runs, and only DeviceGone makes round
        // return false.
        if (gone || closed) {
            // What was not read in this round is not shown as if it had been.
            for (size_t later = r + 1; later < m_runs.size(); ++later)
                for (size_t i : m_runs[later])
                    m_values[i].last = RegisterReply{gone ? LinkStatus::DeviceGone : LinkStatus::NotOpen, 0, 0};
            // A port closed under the monitor (the connection reopening it)
            // is a pause, not a loss; the round is not counted.
            if (closed && !gone && complete)
                *complete = false;
            return !gone;
        }
    }
    return true;
}

// Only the figures are cleared; last, raw and readAtMs stay, so the shown values do not blank.
void MonitorPoll::resetFigures()
{
    for (MonitorValue &v : m_values) {
        v.count = 0;
        v.sum = v.min = v.max = 0;
    }
}

namespace {
// Quotes a field when needed and doubles inner quotes. For example, a,b becomes "a,b" and x"y
// becomes "x""y".
QByteArray csvField(const QString &text)
{
    QByteArray f = text.toUtf8();
    if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r'))
        f = '"' + f.replace('"', "\"\"") + '"';
    return f;
}
} // namespace

MonitorLog::~MonitorLog()
{
    close();
}

bool MonitorLog::open(const QString &path, const std::vector<MonitorValue> &values, QString *error)
{
    close();
    m_error.clear();
    m_rows = 0;
    m_good = 0;
    // O_TRUNC starts the file empty, which matches m_good being reset to 0 above.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        *error = systemErrorText(errno);
        return false;
    }
    QByteArray header = "time_ms,time";
    for (const MonitorValue &v : values)
        header += ',' + csvField(v.record.PNO + QLatin1Char(' ') + v.record.Name);
    // If the header write fails, writeWhole has already closed the descriptor.
    if (!writeWhole(header + '\n')) {
        *error = m_error;
        return false;
    }
    return true;
}

bool MonitorLog::write(qint64 ms, const QDateTime &when, const std::vector<MonitorValue> &values)
{
    if (m_fd < 0)
        return false;
    // Local time with its offset, so that a log read elsewhere is still exact.
    const QDateTime local = when.toLocalTime();
    QByteArray line = QByteArray::number(ms) + ',' +
                      local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
    for (const MonitorValue &v : values)
        line += ',' + v.text().toLatin1();
    if (!writeWhole(line + '\n'))
        return false;
    ++m_rows;
    return true;
}

bool MonitorLog::writeWhole(const QByteArray &line)
{
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        // A write interrupted by a signal is retried; a short write loops on with the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A part of a line is no line: the file ends on the last whole one.
            m_error = systemErrorText(n < 0 ? errno : ENOSPC);
            // m_good counts the bytes of every whole line so far, header included, so cutting
            // there removes the partial line.
            [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_good);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        done += n;
    }
    m_good += line.size();
    // On the disk every second, as the scope's recorder: a power cut loses at most that.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // m_lastSync starts at 0, so the first write syncs. EINVAL from fdatasync (a file that cannot
    // be synced) is not taken as a failure.
    if (now - m_lastSync >= 1000) {
        m_lastSync = now;
        if (::fdatasync(m_fd) != 0 && errno != EINVAL) {
            m_error = systemErrorText(errno);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
    }
    return true;
}

bool MonitorLog::close()
{
    // Once closed, only open clears m_error, so closing after a failed write still reports false.
    if (m_fd < 0)
        return m_error.isEmpty();
    bool ok = ::fdatasync(m_fd) == 0 || errno == EINVAL;
    if (!ok)
        m_error = systemErrorText(errno);
    // A close error is recorded only when the sync succeeded, so the first reason is kept.
    if (::close(m_fd) != 0 && ok) {
        m_error = systemErrorText(errno);
        ok = false;
    }
    m_fd = -1;
    return ok;
}

} // namespace dr420
