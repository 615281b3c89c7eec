/*
 * Watches drive values live by polling them in rounds through MonitorPoll. Each round is printed
 * as a tab-separated row on stdout, or written through MonitorLog when --csv is given. The order
 * is: check options, load definitions, build the poll, open the log, connect, install the signal
 * handlers, then loop. The loop ends when --seconds has elapsed, when SIGINT or SIGTERM sets
 * s_stop, or when the link is lost. The exit is 0 when every read succeeded, 1 when a read failed
 * or the link ended the watch, and 2 for usage, connection or log-writing trouble.
 */
#include "CliCommon.h"

#include "monitor/MonitorPoll.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cmath>

namespace dr420::cli {
namespace {
// Ctrl+C is how a watch without --seconds ends: the round in progress is
// finished, the log closed whole, and the exit tells whether every read was done.
volatile std::sig_atomic_t s_stop = 0;
// The handler only sets the flag. The loop tests it between rounds, and poll.round is given it as
// its stop test.
extern "C" void stopMonitor(int)
{
    s_stop = 1;
}
} // namespace

static int runMonitor(const QCommandLineParser &parser, const QStringList &args)
{
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    bool ok = false;
    const int interval = parser.value(QStringLiteral("interval")).trimmed().toInt(&ok);
    // 0 means no pause between rounds; otherwise 100..60000. For example, 50 is refused and 100 is
    // accepted.
    if (!ok || (interval != 0 && (interval < 100 || interval > 60000))) {
        err(QStringLiteral("dr420-cli: --interval must be 0 (as fast as the link allows) or 100..60000 ms"));
        return UsageOrConnection;
    }
    double seconds = 0;
    if (parser.isSet(QStringLiteral("seconds"))) {
        seconds = parser.value(QStringLiteral("seconds")).trimmed().toDouble(&ok);
        // The upper bound is 31 days, that is 2678400 s.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 31 * 24 * 3600) {
            err(QStringLiteral("dr420-cli: --seconds must be a positive number"));
            return UsageOrConnection;
        }
    }
    const QString definitions = definitionsPath(parser);
    if (!loadDefinitions(definitions)) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(definitions));
        return UsageOrConnection;
    }
    const QStringList numbers = args.isEmpty() ? defaultMonitorNumbers(ParameterTable()) : args;
    QStringList refused;
    MonitorPoll poll(numbers, &refused);
    for (const QString &line : refused)
        err(QStringLiteral("dr420-cli: %1").arg(shown(line)));
    // Any refused number exits 1 through nothingSent before connecting. An empty poll with no
    // refusals means the definitions offered nothing to watch, which exits 2.
    if (!refused.isEmpty() || poll.values().empty()) {
        if (poll.values().empty() && refused.isEmpty())
            err(QStringLiteral("dr420-cli: %1 has no group of read-only parameters to watch; name the parameters").arg(definitions));
        return refused.isEmpty() ? UsageOrConnection : nothingSent(SomeFailed);
    }
    const QString csv = parser.value(QStringLiteral("csv"));
    MonitorLog log;
    QString error;
    if (!csv.isEmpty() && !log.open(csv, poll.values(), &error)) {
        err(QStringLiteral("dr420-cli: cannot write %1: %2").arg(csv, error));
        return UsageOrConnection;
    }
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;

    // The flag is cleared before the handlers are installed, so only a signal from this watch can
    // stop it.
    s_stop = 0;
    std::signal(SIGINT, stopMonitor);
    std::signal(SIGTERM, stopMonitor);
    if (csv.isEmpty()) {
        QStringList header{QStringLiteral("time_ms")};
        for (const MonitorValue &v : poll.values())
            header << oneLine(v.record.PNO + QLatin1Char(' ') + v.record.Name);
        out(header.join(QLatin1Char('\t')));
    }
    QElapsedTimer clock;
    clock.start();
    // Per-value memory of the last round lets a failure be reported only when it starts and when
    // it ends. A value failing three rounds in a row gives one error line, then one read again
    // line once it recovers.
    std::vector<bool> wasFailing(poll.values().size(), false);
    int status = AllOk;
    qint64 rounds = 0;
    // seconds stays 0 when --seconds is absent, which means no time limit.
    while (!s_stop && (seconds <= 0 || clock.elapsed() < qint64(seconds * 1000))) {
        const qint64 roundStart = clock.elapsed();
        const QDateTime roundTime = QDateTime::currentDateTime();
        bool complete = true;
        // complete is false when the round was cut short. reachable false still lets this round's
        // row be written before the watch ends.
        const bool reachable = poll.round([&] { return clock.elapsed(); }, [] { return s_stop != 0; }, &complete);
        if (!complete && s_stop)
            break; // Ctrl+C mid-round: that row would hold old values
        if (!complete) {
            err(QStringLiteral("The port is closed: the watch ends."));
            status = SomeFailed;
            break;
        }
        ++rounds;
        // The row's time is when its reads began; each value was read within the round.
        const auto &values = poll.values();
        for (size_t i = 0; i < values.size(); ++i) {
            const bool failing = !values[i].last.ok();
            if (failing && !wasFailing[i])
                err(QStringLiteral("%1: %2").arg(values[i].record.PNO, describeReply(values[i].last)));
            else if (!failing && wasFailing[i])
                err(QStringLiteral("%1: read again").arg(values[i].record.PNO));
            wasFailing[i] = failing;
            if (failing)
                status = SomeFailed;
        }
        if (csv.isEmpty()) {
            // The row's first column is milliseconds since the watch began, taken when the round
            // started.
            QStringList row{QString::number(roundStart)};
            for (const MonitorValue &v : values)
                row << v.text();
            out(row.join(QLatin1Char('\t')));
            // Flushed each round, so the rows appear at once when stdout is a pipe or a file.
            std::fflush(stdout);
        } else if (!log.write(roundStart, roundTime, values)) {
            err(QStringLiteral("dr420-cli: the log is incomplete: %1 after %2 rows (%3)")
                    .arg(log.error(), QString::number(log.rows()), csv));
            return UsageOrConnection;
        }
        if (!reachable) {
            err(QStringLiteral("The serial device is gone or closed: the watch ends."));
            status = SomeFailed;
            break;
        }
        // Rounds are paced from their start. With interval 500 and a round of 120 ms, the loop
        // waits about 380 ms; a round longer than the interval gets no wait. Sleeping in slices of
        // at most 20 ms notices Ctrl+C quickly.
        if (interval > 0) {
            const qint64 next = roundStart + interval;
            for (qint64 left = next - clock.elapsed(); !s_stop && left > 0; left = next - clock.elapsed())
                QThread::msleep(unsigned(std::min<qint64>(20, left)));
        }
    }
    // The log is closed after a break too, and a failure to close exits 2 even when every read
    // succeeded.
    if (!csv.isEmpty() && !log.close()) {
        err(QStringLiteral("dr420-cli: the log is incomplete: %1 after %2 rows (%3)")
                .arg(log.error(), QString::number(log.rows()), csv));
        return UsageOrConnection;
    }
    // The summary goes to stderr, so stdout holds only the header and the rows.
    err(QStringLiteral("%1 round(s) of %2 value(s) in %3 s; %4 read(s) failed.")
            .arg(QString::number(rounds), QString::number(poll.values().size()),
                 QString::number(clock.elapsed() / 1000.0, 'f', 1), QString::number(poll.failures())));
    return status;
}

Command monitorCommand()
{
    return {QStringLiteral("monitor"), QStringLiteral("monitor [OPTIONS] [PNO...]"),
            QStringLiteral("Watches values live (default: every parameter of the all-read-only groups); prints "
                           "time_ms<TAB>value... per round, or logs them with --csv. Ctrl+C ends it."),
            driveOptions() << dbOption()
                           << QCommandLineOption(QStringLiteral("interval"),
                                                 QStringLiteral("Milliseconds between rounds, 100..60000; 0 (default) as "
                                                                "fast as the link allows."),
                                                 QStringLiteral("MS"), QStringLiteral("0"))
                           << QCommandLineOption(QStringLiteral("seconds"), QStringLiteral("How long to watch (default: until Ctrl+C)."),
                                                 QStringLiteral("S"))
                           << QCommandLineOption(QStringLiteral("csv"),
                                                 QStringLiteral("Log to FILE: time_ms,time,<number name>... per round."),
                                                 QStringLiteral("FILE")),
            runMonitor};
}

} // namespace dr420::cli
