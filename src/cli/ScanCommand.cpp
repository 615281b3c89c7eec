/*
 * Searches one port for drives with DriveScan, over the RS232 and RS485 interfaces and a range of
 * RS485 stations. Progress goes to stderr, one line per rate, and each drive found goes to stdout.
 * SIGINT or SIGTERM sets an atomic flag that the scan reads through a pointer, and the handlers
 * are reset to their defaults afterwards. The exit is 0 when a drive was found, 1 when a full scan
 * found none, and 2 on errors or a stopped scan with no finds.
 */
#include "CliCommon.h"

#include "link/ComPortMap.h"
#include "link/DriveScan.h"

#include <QRegularExpression>

#include <atomic>
#include <csignal>

namespace dr420::cli {

namespace {
// Atomic because the scan reads it through the pointer it is handed while the handler writes it.
std::atomic<bool> s_stop{false};

extern "C" void stopScan(int)
{
    s_stop = true;
}

// Parses one station or a range of them: "5" gives 5..5, and " 3 - 9 " gives 3..9. Each number has
// one to three digits, and the result must lie within 1..247 with first no greater than last, so
// "0-5", "10-2" and "1-300" are refused.
bool parseStations(const QString &text, int *first, int *last)
{
    static const QRegularExpression range(QStringLiteral("^\\s*(\\d{1,3})\\s*(?:-\\s*(\\d{1,3}))?\\s*$"));
    const auto m = range.match(text);
    if (!m.hasMatch())
        return false;
    *first = m.captured(1).toInt();
    *last = m.captured(2).isEmpty() ? *first : m.captured(2).toInt();
    return *first >= 1 && *last <= 247 && *first <= *last;
}
} // namespace

static int runScan(const QCommandLineParser &parser, const QStringList &args)
{
    if (!args.isEmpty())
        return badCommandLine();
    ScanOptions options;
    if (!parseStations(parser.value(QStringLiteral("stations")), &options.firstStation, &options.lastStation)) {
        err(QStringLiteral("dr420-cli scan: --stations %1: a station or a range within 1-247 (e.g. 1-16)")
                .arg(shown(parser.value(QStringLiteral("stations")))));
        return UsageOrConnection;
    }
    if (!portGiven(parser))
        return UsageOrConnection;
    const QString port = parser.value(QStringLiteral("port"));
    // A COMn name is mapped to a device through ComPortMap. An empty mapping with a problem text
    // exits 2; any other port text is used as the device as given.
    const int com = comPortNumber(port);
    options.device = com ? ComPortMap::resolve(com) : port;
    if (com && options.device.isEmpty() && !ComPortMap::problem().isEmpty()) {
        err(QStringLiteral("dr420-cli scan: ") + ComPortMap::problem());
        return UsageOrConnection;
    }
    // Both interfaces are scanned by default; each -only flag clears the other interface.
    options.rs232 = !parser.isSet(QStringLiteral("rs485-only"));
    options.rs485 = !parser.isSet(QStringLiteral("rs232-only"));
    // Ctrl+C ends the scan between two probes; what was found is printed.
    s_stop = false;
    std::signal(SIGINT, stopScan);
    std::signal(SIGTERM, stopScan);
    QString lastStep;
    DriveScan scan;
    std::vector<ScanHit> hits;
    QString error;
    const bool ok = scan.run(
        options,
        [&lastStep](int done, int total, const QString &step) {
            // A line a rate, not a probe.
            const QString rate = step.section(QLatin1Char(','), 0, 0);
            if (!rate.isEmpty() && rate != lastStep)
                err(QStringLiteral("scan: %1 (%2 of %3 probes done)").arg(rate).arg(done).arg(total));
            lastStep = rate;
        },
        &s_stop, &hits, &error);
    // The default handlers are restored so that a later Ctrl+C ends the program as usual.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Hits are printed even when the scan failed or was stopped, so partial finds are not lost.
    for (const ScanHit &hit : hits)
        out(formatScanHit(hit));
    if (!ok) {
        err(QStringLiteral("dr420-cli scan: %1").arg(error));
        return UsageOrConnection;
    }
    if (scan.stopped()) {
        err(QStringLiteral("scan: stopped before the end; %1 drive(s) found so far").arg(hits.size()));
        // A stopped scan with no finds exits 2, unlike a complete scan with none, which exits 1.
        return hits.empty() ? UsageOrConnection : AllOk;
    }
    err(QStringLiteral("scan: %1 drive(s) found").arg(hits.size()));
    return hits.empty() ? SomeFailed : AllOk;
}

Command scanCommand()
{
    return {QStringLiteral("scan"), QStringLiteral("scan [--port DEVICE|COMn] [--stations A-B] [--rs232-only|--rs485-only]"),
            QStringLiteral("Finds drives on a port: RS232 at 19200/57600/115200, RS485 at 4800-115200 over stations\n"
                           "1-16 (--stations 1-247 for the whole bus). Prints interface<TAB>rate<TAB>station<TAB>state\n"
                           "per drive found; Ctrl+C stops it. Exit 0 a drive found, 1 none, 2 error."),
            {portOption(),
             {QStringLiteral("stations"), QStringLiteral("RS485 stations to ask (default 1-16)."), QStringLiteral("A-B"),
              QStringLiteral("1-16")},
             {QStringLiteral("rs232-only"), QStringLiteral("Only the RS232 interface.")},
             {QStringLiteral("rs485-only"), QStringLiteral("Only the RS485 interface.")}},
            runScan};
}

} // namespace dr420::cli
