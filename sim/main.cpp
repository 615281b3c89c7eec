// dr420-sim: a DR420 drive on a pseudo-terminal, for demos and tests.
#include "DriveSimulator.h"
#include "link/ComPortMap.h"
#include "paramdb/ParameterRules.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

using namespace dr420;

namespace {
// "A" or "A-B" (milliseconds, 0 <= A <= B).
bool parseRange(const QString &text, int *low, int *high)
{
    // "5" gives a single part, so high copies low. "10-40" gives 10 and 40. "-5" splits into ""
    // and "5", and the empty low fails to parse.
    const QStringList parts = text.split(QLatin1Char('-'));
    bool lowOk = false;
    bool highOk = false;
    *low = parts.value(0).toInt(&lowOk);
    *high = parts.size() == 2 ? parts[1].toInt(&highOk) : *low;
    // Three or more parts, as in "1-2-3", fail. So does a reversed range such as "40-10", where
    // low is greater than high.
    return lowOk && (parts.size() == 1 || (parts.size() == 2 && highOk)) && *low >= 0 && *low <= *high;
}
} // namespace

int main(int argc, char *argv[])
{
    // SIGINT/SIGTERM are taken by sigwait below, in no other thread.
    sigset_t stopSignals;
    // The signals are blocked before QCoreApplication or the simulator starts any thread; threads
    // inherit the mask. A SIGINT or SIGTERM then stays pending until sigtimedwait below takes it,
    // so the cleanup at the end runs instead of the default termination.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dr420-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A DR420 drive on a pseudo-terminal. Prints the device path, then serves requests until "
        "killed (SIGINT/SIGTERM end it cleanly)."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Create symbolic link PATH to the device (removed at exit)."), QStringLiteral("PATH"));
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("Map the device as COM port N in the COM port map (the previous entry comes back at exit)."), QStringLiteral("N"));
    const QCommandLineOption map(QStringLiteral("map"), QStringLiteral("COM port map to use with --com (default: the one the program uses, see README)."), QStringLiteral("FILE"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("The drive's current RS232 rate (default 115200)."), QStringLiteral("B"), QStringLiteral("115200"));
    const QCommandLineOption rs485(QStringLiteral("rs485"), QStringLiteral("Speak Modbus RTU (RS485) instead of the RS232 command protocol."));
    const QCommandLineOption station(QStringLiteral("station"), QStringLiteral("RS485 station number (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("Parameter database whose values the registers start with."), QStringLiteral("FILE"));
    const QCommandLineOption running(QStringLiteral("running"), QStringLiteral("Start in the running state (default: stopped, run state 3)."));
    const QCommandLineOption live(QStringLiteral("live"), QStringLiteral("The monitoring values (groups of read-only parameters in --db) follow the run state."));
    const QCommandLineOption wire(QStringLiteral("wire-time"), QStringLiteral("Take the wire time of every frame (bytes x 10 / baud)."));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Send noise bytes before every N-th sample frame."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"), QStringLiteral("Corrupt every N-th sample frame."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Drop every N-th sample frame."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption silent(QStringLiteral("silent-after"), QStringLiteral("Stop answering after S seconds (a drive that went quiet)."), QStringLiteral("S"));
    const QCommandLineOption unplug(QStringLiteral("unplug-after"), QStringLiteral("Close the pseudo-terminal after S seconds (a pulled cable)."), QStringLiteral("S"));
    const QCommandLineOption lateEvery(QStringLiteral("late-every"), QStringLiteral("Send every N-th answer late (with --late-ms; either protocol)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption lateMs(QStringLiteral("late-ms"), QStringLiteral("How late those answers are, in ms (default 250); a comma list is taken in turn."), QStringLiteral("MS[,MS...]"), QStringLiteral("250"));
    const QCommandLineOption streamStops(QStringLiteral("stream-stops-after"), QStringLiteral("The sample stream goes quiet S seconds after sampling starts; the port stays open."), QStringLiteral("S"));
    const QCommandLineOption ignoreWrite(QStringLiteral("ignore-write"), QStringLiteral("Acknowledge writes to parameter PNO (e.g. F0-13) but keep the old value; may be repeated."), QStringLiteral("PNO"));
    const QCommandLineOption only0306(QStringLiteral("only-03-06"), QStringLiteral("RS485: no answer at all to functions other than 0x03 and 0x06 (no exception)."));
    const QCommandLineOption strictTiming(QStringLiteral("strict-timing"), QStringLiteral("RS485: drop requests that begin less than t3.5 after the line was last busy."));
    const QCommandLineOption answerMs(QStringLiteral("answer-ms"), QStringLiteral("RS485: wait A ms (or A to B at random) before every answer."), QStringLiteral("A[-B]"));
    const QCommandLineOption doubleMs(QStringLiteral("double-ms"), QStringLiteral("RS485: send every answer again, byte for byte, A ms (or A to B at random) after it ended."), QStringLiteral("A[-B]"));
    const QCommandLineOption doubleEvery(QStringLiteral("double-every"), QStringLiteral("RS485: with --double-ms, only every N-th answer (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption maxBlock(QStringLiteral("max-block"), QStringLiteral("RS485: refuse 0x03 reads of more than N registers with exception 03 (default 125)."), QStringLiteral("N"), QStringLiteral("125"));
    const QCommandLineOption blockSilent(QStringLiteral("block-silent"), QStringLiteral("RS485: do not answer those reads at all."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log every request on standard error."));
    parser.addOptions({link, com, map, baud, rs485, station, db, running, live, wire, noise, corrupt, drop, silent, unplug, lateEvery, lateMs, streamStops, ignoreWrite,
                       only0306, strictTiming, answerMs, doubleMs, doubleEvery, maxBlock, blockSilent, verbose});
    parser.process(app);

    sim::SimOptions options;
    options.baud = parser.value(baud).toInt();
    options.rs485 = parser.isSet(rs485);
    options.station = parser.value(station).toInt();
    options.database = parser.value(db);
    // --running gives run state 1; without it the drive starts in run state 3.
    options.runState = parser.isSet(running) ? 1 : 3;
    options.live = parser.isSet(live);
    options.wireTime = parser.isSet(wire);
    options.verbose = parser.isSet(verbose);
    options.noiseEvery = parser.value(noise).toInt();
    options.corruptEvery = parser.value(corrupt).toInt();
    options.dropEvery = parser.value(drop).toInt();
    options.lateEvery = parser.value(lateEvery).toInt();
    bool lateOk = true;
    // "100,300" gives the cycle [100, 300]. Any entry that does not parse, or is negative, clears
    // lateOk. The split always yields at least one entry, even for an empty value, so first()
    // below has something to read.
    for (const QString &ms : parser.value(lateMs).split(QLatin1Char(','))) {
        bool ok = false;
        options.lateMsCycle.append(ms.toInt(&ok));
        lateOk = lateOk && ok && options.lateMsCycle.last() >= 0;
    }
    options.lateMs = options.lateMsCycle.first();
    if (parser.isSet(streamStops))
        options.streamStopsAfterMs = int(parser.value(streamStops).toDouble() * 1000);
    for (const QString &pno : parser.values(ignoreWrite))
        options.ignoreWrites.append(PnoToAddress(pno));
    // Bad options end with status 2; failures while setting up the device further down end with
    // status 1.
    if (options.lateEvery < 0 || !lateOk) {
        std::fprintf(stderr, "dr420-sim: bad --late-every or --late-ms\n");
        return 2;
    }
    // A reference into options, so every setting below reaches the simulator built from options.
    sim::ModbusProfile &profile = options.modbus;
    profile.only03And06 = parser.isSet(only0306);
    profile.strictTiming = parser.isSet(strictTiming);
    profile.blockSilent = parser.isSet(blockSilent);
    bool profileOk = true;
    if (parser.isSet(answerMs))
        profileOk = parseRange(parser.value(answerMs), &profile.answerMinMs, &profile.answerMaxMs);
    if (parser.isSet(doubleMs))
        profileOk = profileOk && parseRange(parser.value(doubleMs), &profile.doubleMinMs, &profile.doubleMaxMs);
    profile.doubleEvery = parser.value(doubleEvery).toInt();
    profile.maxBlock = parser.value(maxBlock).toInt();
    // --double-every always has its default "1", so isSet is what tells a value given on the
    // command line apart. That is how --double-every without --double-ms is caught.
    if (!profileOk || profile.doubleEvery < 1 || profile.maxBlock < 1 || profile.maxBlock > 125 ||
        (parser.isSet(doubleEvery) && !parser.isSet(doubleMs))) {
        std::fprintf(stderr, "dr420-sim: bad --answer-ms, --double-ms, --double-every or --max-block\n");
        return 2;
    }
    // The range options and --max-block count only when given, because their fields or defaults
    // exist either way. --double-every is left out since it already needs --double-ms.
    const bool anyProfile = profile.only03And06 || profile.strictTiming || profile.blockSilent || parser.isSet(answerMs) ||
                            parser.isSet(doubleMs) || parser.isSet(maxBlock);
    if (anyProfile && !options.rs485) {
        std::fprintf(stderr, "dr420-sim: --only-03-06, --strict-timing, --answer-ms, --double-ms, --max-block and --block-silent need --rs485\n");
        return 2;
    }
    // Station 1..247 is the Modbus RTU slave address range; it is checked even without --rs485.
    if (options.baud <= 0 || options.station < 1 || options.station > 247) {
        std::fprintf(stderr, "dr420-sim: bad --baud or --station\n");
        return 2;
    }

    sim::DriveSimulator drive(options);
    QString error;
    if (!drive.start(&error)) {
        std::fprintf(stderr, "dr420-sim: %s\n", qUtf8Printable(error));
        return 1;
    }
    // This starts as the pseudo-terminal path and becomes the link's absolute path when --link is
    // given. What is printed and mapped is then the link.
    QString device = drive.slavePath();
    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        // QFile::link does not replace an existing file, so a link left from an earlier run is
        // removed first.
        QFile::remove(linkPath);
        if (!QFile::link(drive.slavePath(), linkPath)) {
            std::fprintf(stderr, "dr420-sim: cannot create %s\n", qUtf8Printable(linkPath));
            return 1;
        }
        // Made absolute so that a relative --link still names the link from any working directory.
        device = QFileInfo(linkPath).absoluteFilePath();
    }
    // A missing or non-numeric --com gives 0, meaning no mapping; only positive numbers touch the
    // map.
    const int comPort = parser.value(com).toInt();
    const QString mapPath = parser.isSet(map) ? parser.value(map) : ComPortMap::defaultPath();
    // The user's own mapping of that port comes back at exit.
    const QString previousEntry = comPort > 0 ? ComPortMap::entry(mapPath, comPort) : QString();
    // A map that cannot be read or written is said so: mapping the port
    // anyway would replace the user's file, leaving it out would leave the
    // port on another device.
    if (comPort > 0 && !ComPortMap::setEntry(mapPath, comPort, device)) {
        // The map was not changed, so nothing needs restoring; only the drive and the link are
        // undone before exiting.
        const QString problem = ComPortMap::problem(mapPath);
        std::fprintf(stderr, "dr420-sim: cannot map COM%d in %s%s%s\n", comPort, qUtf8Printable(mapPath),
                     problem.isEmpty() ? "" : ": ", qUtf8Printable(problem));
        drive.stop();
        if (!linkPath.isEmpty())
            QFile::remove(linkPath);
        return 1;
    }
    // The path is printed only once the link and map are in place. It is flushed at once, because
    // stdout on a pipe is fully buffered and a script waiting for it would stall.
    std::printf("%s\n", qUtf8Printable(device));
    std::fflush(stdout);

    // Timed faults, then wait for the end.
    timespec wait{1, 0};
    // -1 marks a fault that was not asked for; 0 is valid and triggers on the first poll.
    const double silentAfter = parser.isSet(silent) ? parser.value(silent).toDouble() : -1;
    const double unplugAfter = parser.isSet(unplug) ? parser.value(unplug).toDouble() : -1;
    double elapsed = 0;
    for (;;) {
        // With a timed fault the loop polls every 100 ms. Without one it just waits for a signal,
        // an hour at a time.
        const bool timed = silentAfter >= 0 || unplugAfter >= 0;
        wait = timed ? timespec{0, 100'000'000} : timespec{3600, 0};
        siginfo_t info;
        // A positive return is the signal number of SIGINT or SIGTERM. A timeout returns -1 and
        // the loop counts on.
        if (sigtimedwait(&stopSignals, &info, &wait) > 0)
            break;
        // Elapsed time is the sum of the timeouts, not a clock reading. For --silent-after 2.5 the
        // drive goes quiet after about 25 polls.
        elapsed += timed ? 0.1 : 3600;
        if (silentAfter >= 0 && elapsed >= silentAfter)
            drive.setSilent(true);
        if (unplugAfter >= 0 && elapsed >= unplugAfter) {
            // After an unplug the program does not wait for a signal; it cleans up and exits with
            // 0.
            drive.unplug();
            break;
        }
    }
    // The drive is stopped before the map entry and the link are taken back.
    drive.stop();
    if (comPort > 0 && ComPortMap::entry(mapPath, comPort) == device) { // unless someone mapped it since
        // With no previous entry the port is removed from the map; otherwise the user's earlier
        // device is written back.
        if (previousEntry.isEmpty())
            ComPortMap::removeEntry(mapPath, comPort);
        else
            ComPortMap::setEntry(mapPath, comPort, previousEntry);
    }
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return 0;
}
