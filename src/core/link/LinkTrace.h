#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>

// The link's traffic, frame by frame, for the engineer who asks why a drive
// does not answer (dr420-cli --trace, the program's "Link Traffic" window).
// Tracing costs the link one atomic load a frame while nobody listens.
namespace dr420 {

struct TraceEntry {
    qint64 ms = 0;        // since tracing started
    bool transmit = false;
    QByteArray bytes;     // as on the wire (empty for a time-out)
    QString what;         // "read F0-00", "answer 0x1234", "exception 02", ...
    QString fate;         // "sent", "taken", "dropped by the late-answer guard", "bad CRC", "time-out", ...
    bool error = false;   // a time-out, a damaged or dropped frame
};

// "153<TAB>TX<TAB>01 03 F0 00 00 01 B6 CA<TAB>read F0-00<TAB>sent"
QString formatTraceEntry(const TraceEntry &entry);

class LinkTraceSink
{
public:
    virtual ~LinkTraceSink() = default;
    // Called on whichever thread talks to the drive, one call at a time.
    virtual void trace(const TraceEntry &entry) = 0;
};

// Installs the sink (not owned); nullptr ends tracing. Times count from the
// first installation.
void setLinkTraceSink(LinkTraceSink *sink);
bool linkTracing();
void linkTrace(bool transmit, const QByteArray &bytes, const QString &what, const QString &fate, bool error = false);

// "0x04D2": register addresses and values in the monitor's lines.
QString hexWord(uint16_t value);
// Register numbers as the engineer knows them: 0xF00D is F0-13.
QString registerName(uint16_t address);

// The last `capacity` entries, for a window that shows them live.
class LinkTraceRing final : public LinkTraceSink
{
public:
    explicit LinkTraceRing(size_t capacity = 100000)
        : m_capacity(capacity)
    {
    }
    void trace(const TraceEntry &entry) override;
    // Entries with a sequence number of `from` or later (sequence numbers
    // count every entry ever traced); `next` gets the number after the last.
    std::deque<TraceEntry> since(quint64 from, quint64 *next) const;
    quint64 total() const;
    void clear();

private:
    const size_t m_capacity;
    mutable std::mutex m_lock;
    std::deque<TraceEntry> m_entries;
    quint64 m_total = 0; // the sequence number after the newest entry
};

} // namespace dr420
