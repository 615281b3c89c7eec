/*
 * Starts the monitor. A request for help or a version is answered on the terminal by a
 * console-only Qt application, with no display needed. Otherwise a QApplication is created and
 * CTolvaApp::initInstance decides whether the event loop runs at all. exitInstance runs once exec
 * returns.
 */
#include "shell/TolvaApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstring>

namespace {
// --help and --version answer on the terminal and end, without a display:
// a window that starts instead would be no answer.
bool wantsOnlyText(int argc, char *argv[])
{
    // Only exact arguments count: "--help=x" or a short flag grouped with others goes on to the
    // window path.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--version") ||
            !std::strcmp(argv[i], "-v"))
            return true;
    return false;
}

int answerOnTerminal(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dr420-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DR420_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "DR420 Monitor: edits the parameters of a DR420 drive and samples its variables, over RS232 or RS485.\n"
        "Only one instance runs per user; starting a second one brings the first to the front."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Registered here only so that --help lists it; the value is never read in this function.
    parser.addOption({QStringLiteral("no-splash"), QStringLiteral("Start without the splash screen.")});
    parser.process(app); // prints and exits for --help and --version
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    if (wantsOnlyText(argc, argv))
        return answerOnTerminal(argc, argv);
    QApplication app(argc, argv);
    dr420::CTolvaApp tolva;
    // A false initInstance ends the program with status 0 and no event loop, so exitInstance is
    // not called.
    if (!tolva.initInstance(QCoreApplication::arguments()))
        return 0;
    const int status = QApplication::exec();
    // Runs after the event loop has ended but while the QApplication still exists.
    tolva.exitInstance();
    return status;
}
