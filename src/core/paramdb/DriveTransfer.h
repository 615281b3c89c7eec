#pragma once

#include "ParameterRecord.h"
#include "link/Link.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Reading parameters from the drive into ParameterTable and writing the
// table's values to the drive, one parameter at a time, with the result line
// the user sees for each. The progress dialogs and dr420-cli both run these.
namespace dr420 {

// Reads a run's registers ahead, a stretch of consecutive ones at a time,
// so that the link can ask the drive for them in blocks; each parameter then
// takes its own reply. Only registers the run names are read.
class RegisterReadAhead
{
public:
    static constexpr int kStretch = 32;
    // The parameter numbers in the order the run reads them.
    explicit RegisterReadAhead(const QStringList &numbers);
    explicit RegisterReadAhead(const std::vector<ParameterRecord> &records);
    // The reply for the run's `index`-th number, read now with the stretch
    // it begins unless an earlier read brought it.
    RegisterReply read(int index);

private:
    void plan(const QStringList &numbers);
    std::vector<int> m_addresses; // -1: no register of its own
    std::vector<std::optional<RegisterReply>> m_replies;
};

// Reads one parameter's register and stores its display text in the table.
// `why` gets the reason of a failure ("no answer", "refused by the drive
// (illegal data address)", ...). With `ahead`, the register is the
// `index`-th of that run.
bool ReadParameter(const QString &pno, QString *why = nullptr, RegisterReadAhead *ahead = nullptr, int index = -1);

// Reads the register of `record` and gives its display text; stores nothing.
bool ReadParameterValue(const ParameterRecord &record, QString *text, QString *why = nullptr,
                        RegisterReadAhead *ahead = nullptr, int index = -1);

enum class WriteResult { Written, Refused, Failed };
// Writes one parameter's value from the table (read-only ones send nothing
// and count as written; read-only-while-running ones need a stopped drive).
WriteResult WriteParameter(const QString &pno, QString *why = nullptr);
// The same for the value in `record`, which need not be the table's. The
// caller has checked the value by the edit dialogs' rules.
WriteResult WriteParameterValue(const ParameterRecord &record, QString *why = nullptr);

// Ends a run over many parameters early instead of letting a dead link cost
// a time-out for every one of them: after kGiveUpAfter time-outs in a row,
// or one the link gave up on after its late wait, the drive has stopped
// answering; once the serial device is gone nothing
// can reach it. A refusal is an answer and resets the count. When it gives
// up, one run-state read decides whether the link is lost.
class AnswerGuard
{
public:
    static constexpr int kGiveUpAfter = 3;
    // Before each parameter; also tells transferRunning() that a run is on.
    void begin();
    // After it: `failed` when it was sent and not done.
    void note(bool failed);
    bool ended() const { return m_deviceGone || m_silent; }
    bool deviceGone() const { return m_deviceGone; }
    bool stoppedAnswering() const { return m_silent; }
    // Why the run ended early, for `done` parameters handled of `total`;
    // empty when it did not.
    QString endLine(int done, int total) const;

private:
    int m_inRow = 0;
    bool m_deviceGone = false;
    bool m_silent = false;
};

// A read, write, compare or restore run handled a parameter within the last
// `withinMs`: others that use the link (the monitor) leave it to the run.
bool transferRunning(int withinMs = 500);

// One run over a list of parameter numbers, a step per parameter.
class TransferRun
{
public:
    enum Kind { Read, Write };
    TransferRun(Kind kind, QStringList numbers);

    // Also true once the drive stopped answering, the device is gone or the
    // engineer stopped the run.
    bool finished() const { return m_next >= m_numbers.size() || m_guard.ended() || m_stopped; }
    void stop() { m_stopped = true; }
    bool stopped() const { return m_stopped; }
    // Handles the next parameter; returns its result line.
    QString step();

    int done() const { return int(m_next); }
    int total() const { return int(m_numbers.size()); }
    int failures() const { return m_failures; }
    // Writes refused because the drive runs: the dialog does not count them
    // as failures, but they were not done.
    int refusals() const { return m_refusals; }
    bool lastRefused() const { return m_lastRefused; }
    // A read-only parameter in a write run: nothing is sent, and it counts
    // neither as written nor as failed.
    bool lastSkipped() const { return m_lastSkipped; }
    bool lastFailed() const { return m_lastFailed; }
    // Why the last parameter failed or was refused; empty when it was done.
    const QString &lastReason() const { return m_lastReason; }
    // A parameter failed because the serial device is gone: nothing more can be done.
    bool deviceGone() const { return m_guard.deviceGone(); }
    bool stoppedAnswering() const { return m_guard.stoppedAnswering(); }
    // Parameters never tried because the run ended early.
    int notDone() const { return int(m_numbers.size() - m_next); }
    // "The drive stopped answering after N of M parameters", "Stopped after
    // N of M parameters", or empty when the run went to its end.
    QString endLine() const;
    // Progress bar position for a 0..100 range: (done / total) x 100, cut.
    int progress() const;
    QString summary() const;
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
    QStringList m_numbers;
    qsizetype m_next = 0;
    int m_failures = 0;
    int m_refusals = 0;
    bool m_lastFailed = false;
    bool m_lastRefused = false;
    bool m_lastSkipped = false;
    AnswerGuard m_guard;
    bool m_stopped = false;
    QString m_lastReason;
    std::unique_ptr<RegisterReadAhead> m_ahead; // a read run's
};

} // namespace dr420
