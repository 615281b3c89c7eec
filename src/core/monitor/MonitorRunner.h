#pragma once

#include "MonitorPoll.h"

#include <QDateTime>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dr420 {

// Polls the watched values on a thread of its own, round after round, and
// steps aside for everyone else on the link: while the oscilloscope samples,
// while a read or write run of the editor goes on, while the port is closed.
// Each round's registers are read under the link lock, a run at a time.
class MonitorRunner
{
public:
    enum class State {
        Stopped,        // not started, or stopped
        Polling,        // reading round after round
        WaitingForRun,  // a read or write run has the link
        PausedSampling, // the oscilloscope samples
        PausedClosed,   // the port is closed
        LinkLost,       // the device went away: nothing more is read until the port opens again
    };
    struct Snapshot {
        State state = State::Stopped;
        std::vector<MonitorValue> values;
        qint64 rounds = 0;
        qint64 failures = 0;
    };
    // After each round, on the runner's thread and outside the runner's lock:
    // `ms` since start, the round's local time, the values as read.
    using RoundSink = std::function<void(qint64 ms, const QDateTime &when, const std::vector<MonitorValue> &values)>;

    MonitorRunner(const QStringList &numbers, QStringList *refused);
    ~MonitorRunner();
    MonitorRunner(const MonitorRunner &) = delete;
    MonitorRunner &operator=(const MonitorRunner &) = delete;

    // `intervalMs` 0: as fast as the link allows; else 100..60000 between round starts.
    void start(int intervalMs);
    void stop();
    void setInterval(int intervalMs);
    // The port's state as the main window knows it; a lost link is
    // polled again once the port is open again.
    void setLinkOpen(bool open);
    void resetFigures();
    void setRoundSink(RoundSink sink);

    Snapshot snapshot() const;
    State state() const { return m_state.load(); }
    // Milliseconds on the runner's clock (since start).
    qint64 elapsedMs() const;

private:
    void loop();
    State pauseReason() const;

    mutable std::mutex m_lock; // m_poll's values, the sink, the interval
    std::condition_variable m_wake;
    MonitorPoll m_poll;
    RoundSink m_sink;
    int m_intervalMs = 0;
    qint64 m_rounds = 0;
    bool m_resetPending = false;
    std::atomic<State> m_state{State::Stopped};
    std::atomic<bool> m_linkOpen{true};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_stop{false};
    qint64 m_startNs = 0;
    std::thread m_thread;
};

} // namespace dr420
