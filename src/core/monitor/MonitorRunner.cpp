#include "MonitorRunner.h"

#include "paramdb/DriveTransfer.h"
#include "scope/SamplingState.h"

#include <algorithm>
#include <chrono>

namespace dr420 {
namespace {
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr int kPauseCheckMs = 50; // how soon a pause ends once its reason is gone
} // namespace

MonitorRunner::MonitorRunner(const QStringList &numbers, QStringList *refused)
    : m_poll(numbers, refused)
{
}

MonitorRunner::~MonitorRunner()
{
    stop();
}

qint64 MonitorRunner::elapsedMs() const
{
    return (steadyNs() - m_startNs) / 1000000;
}

void MonitorRunner::start(int intervalMs)
{
    stop();
    m_intervalMs = intervalMs;
    m_stop = false;
    m_lost = false;
    m_startNs = steadyNs();
    m_state = pauseReason(); // a closed port says so from the start
    m_thread = std::thread([this] { loop(); });
}

void MonitorRunner::stop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_state = State::Stopped;
}

void MonitorRunner::setInterval(int intervalMs)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_intervalMs = intervalMs;
    }
    m_wake.notify_all();
}

void MonitorRunner::setLinkOpen(bool open)
{
    if (open && !m_linkOpen)
        m_lost = false; // a fresh connection: try again
    m_linkOpen = open;
    m_wake.notify_all();
}

void MonitorRunner::resetFigures()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_poll.resetFigures();
    m_resetPending = true;
}

void MonitorRunner::setRoundSink(RoundSink sink)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_sink = std::move(sink);
}

MonitorRunner::Snapshot MonitorRunner::snapshot() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return {m_state.load(), m_poll.values(), m_rounds, m_poll.failures()};
}

MonitorRunner::State MonitorRunner::pauseReason() const
{
    if (!m_linkOpen)
        return State::PausedClosed;
    if (m_lost)
        return State::LinkLost;
    if (samplingActive())
        return State::PausedSampling;
    if (transferRunning())
        return State::WaitingForRun;
    return State::Polling;
}

void MonitorRunner::loop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        const State reason = pauseReason();
        m_state = reason;
        // Nothing to read (every number refused): no round is made of nothing.
        if (reason != State::Polling || m_poll.values().empty()) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kPauseCheckMs));
            continue;
        }
        const qint64 roundStartNs = steadyNs();
        const QDateTime when = QDateTime::currentDateTime();
        // The reads run without the lock: the window takes snapshots meanwhile.
        MonitorPoll poll = m_poll;
        m_resetPending = false;
        lock.unlock();
        bool complete = true;
        // Someone else wants the link: the round ends between two of its
        // requests, and is not counted or logged (some values would be old).
        const bool reachable = poll.round([this] { return elapsedMs(); },
                                          [this] { return m_stop || pauseReason() != State::Polling; }, &complete);
        lock.lock();
        // Figures reset while the round ran start with the next round.
        if (m_resetPending)
            poll.resetFigures();
        m_resetPending = false;
        m_poll = std::move(poll); // what it did read is the drive's
        if (!complete) {
            // Given way, or the port closed under it: look again shortly.
            m_wake.wait_for(lock, std::chrono::milliseconds(kPauseCheckMs), [this] { return m_stop.load(); });
            continue;
        }
        ++m_rounds;
        if (m_sink) {
            // Outside the lock: whatever the sink locks, no order with ours.
            const RoundSink sink = m_sink;
            const std::vector<MonitorValue> values = m_poll.values();
            lock.unlock();
            sink((roundStartNs - m_startNs) / 1000000, when, values);
            lock.lock();
        }
        // Not one value answered: the drive is as good as gone, as the link
        // watch (which stands aside while the monitor polls) would have found.
        const bool silent = std::all_of(m_poll.values().begin(), m_poll.values().end(),
                                        [](const MonitorValue &v) { return v.last.status == LinkStatus::NoAnswer; });
        if (!reachable || silent) {
            m_lost = true;
            continue;
        }
        // Until the next round is due, by the interval as it is now: a
        // shorter one chosen meanwhile takes effect at once.
        while (!m_stop && m_intervalMs > 0) {
            const qint64 left = roundStartNs + qint64(m_intervalMs) * 1000000 - steadyNs();
            if (left <= 0)
                break;
            m_wake.wait_for(lock, std::chrono::nanoseconds(std::min<qint64>(left, qint64(kPauseCheckMs) * 1000000)));
        }
    }
    m_state = State::Stopped;
}

} // namespace dr420
