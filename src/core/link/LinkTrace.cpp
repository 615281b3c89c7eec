/*
 * A process-wide trace sink receives one TraceEntry per linkTrace call; it sits in an atomic
 * pointer, so linkTracing can check it without the lock, and behind a mutex for the calls that use
 * it. The clock starts at the first non-null installation and is never restarted, so times stay on
 * one scale across later installations. LinkTraceRing is one such sink: a bounded deque plus a
 * running total that gives every entry a sequence number, so a viewer can poll since() with the
 * number it last got.
 */
#include "LinkTrace.h"

#include <QElapsedTimer>

#include <atomic>

namespace dr420 {

namespace {
std::atomic<LinkTraceSink *> s_sink{nullptr};
std::mutex s_sinkLock; // a sink is never called after it was removed
QElapsedTimer s_clock;
} // namespace

QString formatTraceEntry(const TraceEntry &entry)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(entry.ms)
        .arg(entry.transmit ? QStringLiteral("TX") : QStringLiteral("RX"),
             QString::fromLatin1(entry.bytes.toHex(' ').toUpper()), entry.what, entry.fate);
}

void setLinkTraceSink(LinkTraceSink *sink)
{
    std::lock_guard<std::mutex> guard(s_sinkLock);
    if (sink && !s_clock.isValid())
        s_clock.start();
    s_sink = sink;
}

bool linkTracing()
{
    // A relaxed load suffices: a stale non-null read only costs taking the lock, where the sink is
    // read again.
    return s_sink.load(std::memory_order_relaxed) != nullptr;
}

void linkTrace(bool transmit, const QByteArray &bytes, const QString &what, const QString &fate, bool error)
{
    if (!linkTracing())
        return;
    std::lock_guard<std::mutex> guard(s_sinkLock);
    // Read again under the lock: the sink may have been removed between the check above and taking
    // the lock.
    LinkTraceSink *sink = s_sink.load();
    if (!sink)
        return;
    TraceEntry entry;
    entry.ms = s_clock.elapsed();
    entry.transmit = transmit;
    entry.bytes = bytes;
    entry.what = what;
    entry.fate = fate;
    entry.error = error;
    sink->trace(entry);
}

QString hexWord(uint16_t value)
{
    // Four hex digits, zero-padded and upper case: 0xABC gives "0x0ABC".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString registerName(uint16_t address)
{
    const QString hex = hexWord(address);
    if (address == 0x3000)
        return QStringLiteral("run state (%1)").arg(hex);
    const int low = address & 0xFF;
    const int high = address >> 12;
    // Example: 0xA163 has high 0xA, second digit 1 and low 0x63 = 99, giving "A1-99 (0xA163)";
    // 0xA164 has low 100 and is shown only as "0xA164".
    if (high >= 0xA && low < 100) // parameter groups A0..FF: the number's two digits are decimal
        return QStringLiteral("%1%2-%3 (%4)")
            .arg(QChar(QLatin1Char("0123456789ABCDEF"[high])))
            .arg(QChar(QLatin1Char("0123456789ABCDEF"[(address >> 8) & 0xF])))
            .arg(low, 2, 10, QLatin1Char('0'))
            .arg(hex);
    return hex;
}

void LinkTraceRing::trace(const TraceEntry &entry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(entry);
    ++m_total;
    while (m_entries.size() > m_capacity)
        m_entries.pop_front();
}

std::deque<TraceEntry> LinkTraceRing::since(quint64 from, quint64 *next) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Sequence number of the front entry. With total 150 and 100 kept, oldest is 50: from 120
    // skips 70 and returns 30 entries, from 10 returns all 100, and from 200 is clamped to skip
    // 100, giving none.
    const quint64 oldest = m_total - m_entries.size();
    const size_t skip = from > oldest ? size_t(std::min<quint64>(from - oldest, m_entries.size())) : 0;
    if (next)
        *next = m_total;
    return std::deque<TraceEntry>(m_entries.begin() + qsizetype(skip), m_entries.end());
}

quint64 LinkTraceRing::total() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total;
}

void LinkTraceRing::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_total is kept, so sequence numbers go on after a clear and since() with any earlier number
    // returns only newer entries.
    m_entries.clear();
}

} // namespace dr420
