/*
 * Samples up to four channels from the drive without a window and writes them to a .csv or a .wave
 * file. runScopeCommand checks the options with parseScope, refuses --rs485 before contacting the
 * drive, loads the definitions and connects; runScope then does the sampling. runScope maps the
 * channel names through channel.set, has ScopeRun check and start the sampling, and feeds every
 * batch of samples to a Recorder and a Trigger through the engine's sink. It then waits, stops the
 * drive and writes the result. A signal stops the sampling like its time running out, and the exit
 * then becomes 128 plus the signal number.
 */
#include "CliCommon.h"

#include "common/AppPaths.h"
#include "scope/SamplingState.h"
#include "scope/ScopeRules.h"
#include "scope/ScopeRun.h"
#include "scope/ScopeTools.h"
#include "wave/WaveFile.h"
#include "wave/WaveModel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace dr420::cli {
namespace {

// Ctrl+C or a kill ends the sampling as its time would: the drive is told
// to stop and the file is finished, then the exit says which signal it was.
volatile std::sig_atomic_t s_signal = 0;
extern "C" void interrupted(int signal)
{
    s_signal = signal;
}

// What the scope options asked for, filled by parseScope.
struct ScopeRequest {
    QStringList names;
    // Milliseconds between samples, kept within 2..2000 by parseScope.
    float interval = 2;
    double seconds = 10;
    QString out;
    // True only when --trigger was given; trigger.window and trigger.pretrigger are set either
    // way.
    bool triggered = false;
    TriggerSettings trigger;
};

// Reads the scope options; an empty text when they are fine, else why not.
QString parseScope(const QCommandLineParser &parser, ScopeRequest *r)
{
    const QString channels = QStringLiteral("channels");
    const QString interval = QStringLiteral("interval");
    const QString seconds = QStringLiteral("seconds");
    const QString outFile = QStringLiteral("out");
    const QString trigger = QStringLiteral("trigger");
    const QString pretrigger = QStringLiteral("pretrigger");
    const QString single = QStringLiteral("single");
    const QString pointsPerDiv = QStringLiteral("points-per-div");
    // Empty parts are skipped and names trimmed, so "a,,b " gives the two names a and b.
    r->names = parser.value(channels).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &n : r->names)
        n = n.trimmed();
    if (r->names.isEmpty() || r->names.size() > 4)
        return QStringLiteral("--channels takes one to four names of channel.set");
    bool ok = false;
    r->interval = parser.value(interval).toFloat(&ok);
    if (!ok || !std::isfinite(r->interval) || r->interval < 2 || r->interval > 2000)
        return QStringLiteral("--interval must be 2..2000 ms");
    r->seconds = parser.value(seconds).toDouble(&ok);
    // The upper bound is 7 days, that is 604800 s.
    if (!ok || !std::isfinite(r->seconds) || r->seconds <= 0 || r->seconds > 7 * 24 * 3600)
        return QStringLiteral("--seconds must be a positive number");
    r->out = parser.value(outFile);
    const QString suffix = QFileInfo(r->out).suffix().toLower();
    // The suffix is compared case-insensitively, so Run.WAVE is accepted.
    if (r->out.isEmpty() || (suffix != QLatin1String("csv") && suffix != QLatin1String("wave")))
        return QStringLiteral("--out must name a .csv or a .wave file");
    const int points = parser.value(pointsPerDiv).toInt(&ok);
    const auto &table = pointsPerDivisionTable();
    if (!ok || std::find(table.begin(), table.end(), points) == table.end())
        return QStringLiteral("--points-per-div must be one of the panel's values (5, 10, 20, ..., 6000)");
    // A capture spans 10 divisions, so the default 200 points per division gives a window of 2000
    // samples.
    r->trigger.window = points * 10;
    r->trigger.pretrigger = parser.value(pretrigger).toInt(&ok);
    if (!ok || r->trigger.pretrigger < 0 || r->trigger.pretrigger > 90)
        return QStringLiteral("--pretrigger must be 0..90");
    if (parser.isSet(trigger)) {
        const QStringList parts = parser.value(trigger).split(QLatin1Char(':'));
        if (parts.size() != 3)
            return QStringLiteral("--trigger is CH:rising|falling:LEVEL");
        // The channel is a number or one of the given names. If the names are speed,torque, then
        // "torque" gives 2, and an unknown name gives indexOf -1 + 1 = 0, which the range check
        // refuses.
        int channel = parts[0].toInt(&ok);
        if (!ok)
            channel = int(r->names.indexOf(parts[0])) + 1;
        if (channel < 1 || channel > r->names.size())
            return QStringLiteral("--trigger: the channel is 1..%1 or one of the names given").arg(r->names.size());
        if (parts[1] != QLatin1String("rising") && parts[1] != QLatin1String("falling"))
            return QStringLiteral("--trigger: the edge is rising or falling");
        const double level = parts[2].toDouble(&ok);
        if (!ok || !std::isfinite(level))
            return QStringLiteral("--trigger: the level must be a number");
        r->triggered = true;
        r->trigger.channel = channel;
        r->trigger.rising = parts[1] == QLatin1String("rising");
        r->trigger.level = level;
        // --single keeps one capture; without it the trigger runs in Normal mode.
        r->trigger.mode = parser.isSet(single) ? TriggerSettings::Single : TriggerSettings::Normal;
    } else if (parser.isSet(single)) {
        return QStringLiteral("--single needs --trigger");
    }
    return QString();
}

// Samples as the oscilloscope's Run does (its checks, the drive's set-up
// commands, Stop at the end) and writes the samples.
int runScope(const ScopeRequest &r)
{
    std::vector<ChannelEntry> list;
    const QString channelFile = appFilePath(AppFile::ChannelSet);
    QStringList notes;
    QString problem;
    // A failure with no problem text is reported as a file that could not be opened.
    if (!loadChannelList(channelFile, &list, &notes, &problem)) {
        err(problem.isEmpty() ? QStringLiteral("File could not be opened:\n%1").arg(channelFile) : problem);
        return UsageOrConnection;
    }
    // Notes from the channel list are shown but do not stop the run.
    for (const QString &note : notes)
        err(note);
    ScopeRunSettings settings;
    settings.interval = r.interval;
    settings.baud = LinkSettings().baudRate;
    settings.rs485 = LinkSettings().rs485;
    std::array<QString, 4> names;
    // Slots beyond the names given stay kNullChannel, so fewer than four channels leave the rest
    // unused.
    names.fill(kNullChannel);
    for (int k = 0; k < r.names.size(); ++k) {
        const int at = channelIndexOfName(list, r.names[k]);
        // An index of 0 is refused just like a name that is not found.
        if (at <= 0) {
            err(QStringLiteral("dr420-cli: %1 is not a channel of %2").arg(r.names[k], channelFile));
            return UsageOrConnection;
        }
        settings.choices[size_t(k)] = at;
        names[size_t(k)] = r.names[k];
        settings.isSigned[size_t(k)] = isSignedChoice(list, at);
    }
    QString refusal;
    // The settings are checked before anything is started, so a refusal exits 2 with nothing sent.
    if (ScopeRun::check(settings, &refusal) != ScopeRun::Outcome::Started) {
        err(refusal);
        return UsageOrConnection;
    }
    const bool csv = QFileInfo(r.out).suffix().toLower() == QLatin1String("csv");
    QList<int> columns;
    for (int k = 1; k <= r.names.size(); ++k)
        columns << k;
    // Every sample straight to the file, unless one triggered window is wanted.
    Recorder recorder;
    // A single triggered CSV is written only after the capture is taken, and a .wave is never
    // streamed; every other CSV gets each sample as it arrives.
    const bool streamToFile = csv && !(r.triggered && r.trigger.mode == TriggerSettings::Single);
    QString error;
    if (streamToFile && !recorder.open(r.out, columns, r.names, &error)) {
        err(QStringLiteral("dr420-cli: cannot write %1: %2").arg(r.out, error));
        return UsageOrConnection;
    }
    // Shared by both places that can find the recorder failed.
    const auto incomplete = [&] {
        err(QStringLiteral("dr420-cli: the recording is incomplete: %1 after %2 rows (%3)")
                .arg(recorder.error(), QString::number(recorder.rows()), r.out));
    };
    Trigger trigger(r.trigger);
    ScopeRun run;
    SamplingEngine &engine = run.engine();
    // Called with each batch of sample sets and the counts of refused and lost frames; the
    // recorder gets them only when streaming, the trigger only when triggered.
    engine.setSampleSink([&](const std::vector<SampleSet> &sets, int refused, int lost) {
        if (streamToFile)
            recorder.feed(sets, refused, lost);
        if (r.triggered)
            trigger.feed(sets);
    });
    // Handlers go in just before start, so a signal during sampling stops it through the loop
    // below.
    s_signal = 0;
    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);
    std::signal(SIGHUP, interrupted);
    if (run.start(settings, [](const AcquisitionBuffers &) {}) != ScopeRun::Outcome::Started)
        return UsageOrConnection; // the drive's refusal has been said
    const SamplingSetup &setup = run.setup();
    QElapsedTimer clock;
    clock.start();
    // Polled every 20 ms. The wait ends when the engine stops acquiring, the time runs out, a
    // signal arrives, or a single trigger is no longer armed.
    while (engine.isAcquiring() && clock.elapsed() < qint64(r.seconds * 1000) && !s_signal &&
           !(r.triggered && r.trigger.mode == TriggerSettings::Single && !trigger.armed()))
        QThread::msleep(20);
    // The drive is told to stop before the file is closed.
    run.stop();
    recorder.close();
    int status = AllOk;
    if (const int signal = s_signal) {
        err(QStringLiteral("dr420-cli: stopped by %1: the drive was told to stop sampling; %2 is finished.")
                .arg(QLatin1String(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP"), r.out));
        // For example, SIGINT (2) gives 130 and SIGTERM (15) gives 143.
        status = 128 + signal; // what a shell reports for a program the signal ended
    }
    const QString lost = engine.lostReason();
    if (!lost.isEmpty()) {
        err(ScopeRun::lostMessage(lost));
        status = SomeFailed;
    }
    const int refused = engine.takeFailures();
    err(QStringLiteral("%1 sample frame(s) refused or broken.").arg(refused));
    const int lostFrames = engine.takeLostFrames();
    err(QStringLiteral("%1 sample frame(s) lost; the time column skips their samples.").arg(lostFrames));
    // Any refused or lost frame makes the exit 1, overriding a signal's status until it is set
    // again below.
    if (refused || lostFrames)
        status = SomeFailed;
    // A streamed file that could not be written in full exits 2, outranking everything above.
    if (streamToFile && recorder.failed()) {
        incomplete();
        return UsageOrConnection;
    }
    // What is written when not streamed: the one capture, or the display's last 60 000 samples.
    WaveModel model;
    bool haveModel = false;
    // In single mode the file holds just the captured window. No capture within the time exits 1,
    // and CSV output is opened only once a capture exists.
    if (r.triggered && r.trigger.mode == TriggerSettings::Single) {
        const std::optional<TriggerCapture> c = trigger.take();
        if (!c) {
            err(QStringLiteral("Nothing triggered within %1 s.").arg(r.seconds));
            return SomeFailed;
        }
        if (csv) {
            if (!recorder.open(r.out, columns, r.names, &error)) {
                err(QStringLiteral("dr420-cli: cannot write %1: %2").arg(r.out, error));
                return UsageOrConnection;
            }
            // The capture's CSV carries the refused and lost counts of the whole run.
            recorder.feed(c->sets, refused, lostFrames);
            recorder.close();
            if (recorder.failed()) {
                incomplete();
                return UsageOrConnection;
            }
        }
        takeCapture(model, *c, setup.channelMask, names);
        haveModel = true;
        err(QStringLiteral("Triggered at %1 ms (row %2).").arg(double(c->triggerTime())).arg(c->triggerAt));
    } else if (!csv) {
        // The engine's lock is held while its buffers are copied into the model.
        std::lock_guard<std::mutex> g(engine.sampleLock());
        takeAcquisition(model, engine.buffers(), setup.channelMask, names);
        haveModel = true;
    }
    // Only a .wave is saved from the model; a CSV was already written above.
    if (!csv && haveModel) {
        QString why;
        if (!SaveWaveFile(model, r.out, &why)) {
            err(QStringLiteral("dr420-cli: cannot write %1: %2").arg(r.out, why));
            return UsageOrConnection;
        }
    }
    // The signal's exit is applied again, so a SIGTERM stop with lost frames exits 143 rather than
    // 1.
    if (s_signal)
        status = 128 + s_signal;
    err(QStringLiteral("%1 sample(s) taken in %2 s; %3 written.")
            .arg(engine.buffers().sampleIndex)
            .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
            .arg(r.out));
    return status;
}
} // namespace

static int runScopeCommand(const QCommandLineParser &parser, const QStringList &args)
{
    if (!args.isEmpty())
        return badCommandLine();
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    ScopeRequest scope;
    const QString problem = parseScope(parser, &scope);
    if (!problem.isEmpty()) {
        err(QStringLiteral("dr420-cli: %1").arg(problem));
        return UsageOrConnection;
    }
    // RS485 is refused before the definitions are loaded or the port is opened.
    if (parser.isSet(QStringLiteral("rs485"))) { // refused before the drive is contacted
        err(ScopeRun::rs485Message());
        return UsageOrConnection;
    }
    const QString definitions = definitionsPath(parser);
    if (!loadDefinitions(definitions)) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(definitions));
        return UsageOrConnection;
    }
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    return runScope(scope);
}

Command scopeCommand()
{
    // Builds an option with a value and a default when value is given, and a plain flag otherwise.
    const auto option = [](const char *name, const char *text, const char *value = nullptr,
                           const char *fallback = nullptr) {
        return value ? QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text), QString::fromLatin1(value),
                                          QString::fromLatin1(fallback))
                     : QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text));
    };
    return {QStringLiteral("scope"), QStringLiteral("scope [OPTIONS] --channels NAMES --out FILE.csv|FILE.wave"),
            QStringLiteral("Samples as the oscilloscope does, without the window (RS232)."),
            driveOptions()
                << option("channels", "The channels, names of channel.set.", "NAMES")
                << option("interval", "Sampling interval in ms (default 2).", "MS", "2")
                << option("seconds", "How long to sample (default 10).", "S", "10")
                << option("out", "FILE.csv or FILE.wave.", "FILE")
                << option("trigger", "Trigger on channel CH (1..4 or a name) crossing LEVEL.", "CH:rising|falling:LEVEL")
                << option("pretrigger", "Share of the window before the trigger, 0..90 % (default 20).", "PCT", "20")
                << option("single", "Stop after one triggered capture and write it.")
                << option("points-per-div", "Points per division; a capture is 10 divisions (default 200).", "N", "200"),
            runScopeCommand};
}

} // namespace dr420::cli
