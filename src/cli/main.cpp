// dr420-cli: read, write, download and upload drive parameters without the
// window, for production lines that program many drives with one file.
// This file picks the command; each command is a file of its own.
#include "CliCommon.h"

#include "link/LinkTrace.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

using namespace dr420::cli;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dr420-cli"));
    // This order is the order the names appear in the command description and in the
    // unknown-command message.
    const QList<Command> commands{readCommand(), writeCommand(), downloadCommand(), uploadCommand(), listCommand(),
                                  diffCommand(), restoreCommand(), scopeCommand(),   scanCommand(),
                                  monitorCommand()};
    // Any command: every frame on standard error, one line each.
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Print every frame on standard error: ms<TAB>TX|RX<TAB>bytes<TAB>what<TAB>what "
                                                  "happened to it."));
    // The first pass knows every command's options, to find the command word
    // whatever options come before it; the command's own pass then refuses
    // the options it does not take.
    QCommandLineParser parser;
    // Shown by showHelp for "--help" or a bare "help", where no command has been chosen.
    parser.setApplicationDescription(QStringLiteral(
        "Reads and writes DR420 drive parameters from the command line.\n\n"
        "Commands:\n"
        "  read PNO...           read parameters; prints PNO<TAB>value<TAB>unit per parameter read\n"
        "  write PNO=VALUE...    write values (limits and attributes as in the program)\n"
        "  download FILE         write every writable parameter of a parameter file, in table order\n"
        "  upload FILE           read every parameter and save the values into a copy of the definitions\n"
        "  list [FILE]           print the parameters of a parameter file, or of the default database\n"
        "                        (no drive needed)\n"
        "  diff A B              compare two parameter files, or a file and the word drive; prints\n"
        "                        PNO<TAB>name<TAB>value A<TAB>value B<TAB>unit per difference (--all: every\n"
        "                        parameter); a parameter one side lacks shows (missing) there. Values are\n"
        "                        compared as the drive sees them: 0 and 00, 50.0 and 50.00 are equal.\n"
        "                        Exit 0 equal, 1 different, 2 error (a failed read included)\n"
        "  restore FILE          write to the drive only the file's values that differ from it (read now),\n"
        "                        then read each written register back\n"
        "  help COMMAND          the usage and options of one command (also: COMMAND --help)\n"
        "  scan                  find drives on a port: RS232 at its three rates, RS485 at 4800-115200 over\n"
        "                        stations 1-16 (--stations 1-247); prints rs485<TAB>38400<TAB>7<TAB>stopped per drive\n"
        "  scope                 sample as the oscilloscope does, without the window (RS232): --channels\n"
        "                        NAME[,NAME...] --interval MS --seconds S --out FILE.csv|FILE.wave; CSV has\n"
        "                        every sample (time_ms,<names>), .wave the last 60000 as the oscilloscope\n"
        "                        saves them; --trigger CH:rising|falling:LEVEL [--pretrigger PCT] [--single]\n"
        "                        with --single writes the one captured window of points-per-div x 10 samples\n"
        "                        (exit 1 when nothing triggered)\n\n"
        "Values are checked before anything is sent, by the rules of the edit dialogs: a number must be\n"
        "legal and within its limits, a selection one of its option keys, a multi-digit value one option\n"
        "per digit; read-only parameters and numbers without a register of their own (FX-11) are refused.\n"
        "One refused value and nothing at all is sent. (The window's write run sends a selection or\n"
        "multi-digit number that is no option and lets the drive judge it; this tool is stricter.)\n"
        "On RS232 --baud is 19200, 57600 or 115200. upload saves only when every parameter was read.\n"
        "download --verify reads every written register back.\n\n"
        "Exit status: 0 every named parameter was read or written; 1 a parameter was refused (by these\n"
        "rules or by a running drive), failed or did not verify; 2 usage, file or connection error, or a\n"
        "recording that the disk cut short.\n\n"
        "--trace (any command) prints every frame on standard error: time in ms, TX or RX, the bytes, what the\n"
        "frame is and what happened to it (sent, taken, dropped by the late-answer guard, bad CRC, time-out)."));
    parser.addHelpOption();
    parser.addOption(trace);
    // Several commands share options; each name is added once, and the first command's definition
    // of a shared name is the one this pass knows.
    QSet<QString> known;
    for (const Command &c : commands)
        for (const QCommandLineOption &o : c.options)
            if (!known.contains(o.names().first())) {
                known.insert(o.names().first());
                parser.addOption(o);
            }
    QStringList names;
    for (const Command &c : commands)
        names << c.name;
    // The command word is the first positional argument; what follows it belongs to the command.
    parser.addPositionalArgument(QStringLiteral("command"), names.join(QStringLiteral(", ")) + QStringLiteral(" or help"));
    // Every usage error is exit 2 (process() would exit 1 on an unknown option).
    if (!parser.parse(QCoreApplication::arguments())) {
        err(QStringLiteral("dr420-cli: %1 (see --help)").arg(parser.errorText()));
        return UsageOrConnection;
    }
    // The command word comes first here, then the command's own arguments.
    QStringList args = parser.positionalArguments();
    // showHelp prints and exits the process with the given code, so nothing below runs.
    if (args.isEmpty() && parser.isSet(QStringLiteral("help")))
        parser.showHelp(AllOk);
    if (args.isEmpty()) {
        err(QStringLiteral("dr420-cli: no command (see --help)"));
        return UsageOrConnection;
    }
    // "help COMMAND" drops the word help and looks up the next word, so it reaches the same help
    // as "COMMAND --help".
    const bool helpCommand = args.first() == QLatin1String("help");
    if (helpCommand)
        args.removeFirst();
    // The empty check covers "help" given alone, which matches no command.
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const Command &c) { return !args.isEmpty() && args.first() == c.name; });
    if (command == commands.end()) {
        // A bare "help" shows the general help; "help" with an unknown word falls through to the
        // error.
        if (helpCommand && args.isEmpty())
            parser.showHelp(AllOk);
        err(QStringLiteral("dr420-cli: unknown command \"%1\"; the commands are %2 and help")
                .arg(args.isEmpty() ? QString() : shown(args.first()), names.join(QStringLiteral(", "))));
        return UsageOrConnection;
    }
    // The second parser knows only this command's options plus --trace and --help, so an option
    // that only another command takes fails here.
    QCommandLineParser own;
    own.setApplicationDescription(QStringLiteral("%1\n\nUsage: dr420-cli %2").arg(command->summary, command->synopsis));
    own.addHelpOption();
    own.addOptions(command->options);
    own.addOption(trace);
    own.addPositionalArgument(command->name, command->summary);
    // The first parser's --help is checked because this parser has not parsed anything yet.
    if (helpCommand || parser.isSet(QStringLiteral("help")))
        own.showHelp(AllOk);
    // The full argument list is parsed again; the command word becomes this parser's first
    // positional argument.
    if (!own.parse(QCoreApplication::arguments())) {
        err(QStringLiteral("dr420-cli %1: %2 (see dr420-cli help %1)").arg(command->name, own.errorText()));
        return UsageOrConnection;
    }
    // The sink lives on main's stack and prints each frame as one line on standard error.
    struct StderrTrace final : dr420::LinkTraceSink {
        void trace(const dr420::TraceEntry &entry) override { err(dr420::formatTraceEntry(entry)); }
    } stderrTrace;
    if (own.isSet(trace))
        dr420::setLinkTraceSink(&stderrTrace);
    // mid(1) drops the command word, so a command sees only its own arguments.
    const int status = command->run(own, own.positionalArguments().mid(1));
    // Cleared before stderrTrace goes out of scope, so the link never keeps a pointer to a
    // destroyed sink.
    dr420::setLinkTraceSink(nullptr);
    return status;
}
