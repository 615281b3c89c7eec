#pragma once

#include "link/Link.h"
#include "paramdb/ParameterRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <vector>

// Watching a drive's values live: what is watched, one round of reads, and
// the running figures of each value.
namespace dr420 {

// What the monitor watches when nobody chose: every parameter of a group
// whose parameters are all read-only (the drive's monitoring values), in
// table order. Decided by the database, never by code.
QStringList defaultMonitorNumbers(const std::vector<ParameterRecord> &table);

struct MonitorValue {
    ParameterRecord record;
    uint16_t address = 0;
    // The last attempt: a value is shown only when this says Ok.
    RegisterReply last;
    qint64 readAtMs = -1; // clock of the last successful read, -1: never
    uint16_t raw = 0;     // its raw value
    // Since the start or the last reset, over the successful reads.
    double min = 0;
    double max = 0;
    double sum = 0;
    qint64 count = 0;

    bool live() const { return last.ok() && readAtMs >= 0; }
    // The value as the editor shows it (ZPoint decimals, C locale); empty
    // when the last attempt failed: a stale value is never shown as live.
    QString text() const;
    double number() const;
    double mean() const { return count ? sum / double(count) : 0; }
};

class MonitorPoll
{
public:
    // The numbers must be in ParameterTable with a register of their own;
    // the others are left out and named in `refused` with the reason.
    MonitorPoll(const QStringList &numbers, QStringList *refused);

    // Reads every watched register once, neighbours together (block reads
    // on RS485), each under the link lock so that others get the link
    // between them. `clockMs` stamps each value when its reply came. False
    // when the device is gone: nothing more can be read; the values the round
    // did not reach say so. `yield`, asked under the link lock before each
    // request, ends the round early (`*complete` false), as does a closed port.
    bool round(const std::function<qint64()> &clockMs, const std::function<bool()> &yield = nullptr,
               bool *complete = nullptr);

    const std::vector<MonitorValue> &values() const { return m_values; }
    // Forgets min, max and mean.
    void resetFigures();
    // Reads that failed since the start (refused or unanswered).
    qint64 failures() const { return m_failures; }

private:
    std::vector<MonitorValue> m_values;
    std::vector<std::vector<size_t>> m_runs; // indexes of values whose registers follow one another
    qint64 m_failures = 0;
};

// The monitor's log: "time_ms,time,<number name>..." and a row per round,
// C locale, whole lines only. A write the system refuses (a full disk) ends
// the log on its last whole line and says why.
class MonitorLog
{
public:
    MonitorLog() = default;
    ~MonitorLog();
    MonitorLog(const MonitorLog &) = delete;
    MonitorLog &operator=(const MonitorLog &) = delete;

    bool open(const QString &path, const std::vector<MonitorValue> &values, QString *error);
    // One row: `ms` since the start, `when` as local time, each value
    // (empty when its read failed).
    bool write(qint64 ms, const QDateTime &when, const std::vector<MonitorValue> &values);
    bool close();
    QString error() const { return m_error; }
    qint64 rows() const { return m_rows; }

private:
    bool writeWhole(const QByteArray &line);

    int m_fd = -1;
    qint64 m_good = 0; // bytes of whole lines in the file
    qint64 m_rows = 0;
    qint64 m_lastSync = 0;
    QString m_error;
};

} // namespace dr420
