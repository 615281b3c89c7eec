#pragma once

// What the commands share: output, the checks before anything is sent, the
// drive connection, runs of reads and writes.
#include "Command.h"
#include "link/SerialLinkDriver.h"
#include "paramdb/ParameterCompare.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"

namespace dr420::cli {

void err(const QString &line);
void out(const QString &line);
// Text from a file never breaks the tab- and line-separated output.
QString oneLine(QString text);
// A value echoed in a message: one line, and not a whole file of it.
QString shown(const QString &text);
// "dr420-cli: bad command line (see --help)"; returns the usage exit.
int badCommandLine();

// --port; the number n of a "COMn" given there, 0 for a device path.
QCommandLineOption portOption();
int comPortNumber(const QString &portText);
// The options every command that talks to the drive takes.
QList<QCommandLineOption> driveOptions();
QCommandLineOption dbOption();
QCommandLineOption verifyOption();

// --db, or the default database beside the program; installed as the default.
QString definitionsPath(const QCommandLineParser &parser);
bool loadDefinitions(const QString &path);
// --port names something; said on stderr when it does not.
bool portGiven(const QCommandLineParser &parser);
// --port, --station and --baud are checked before anything else is done.
bool driveOptionsValid(const QCommandLineParser &parser);

// Connected as the setup dialog connects (RS232 rate scan included) for its
// lifetime; the port is closed when it goes.
class DriveSession
{
public:
    DriveSession() = default;
    ~DriveSession();
    DriveSession(const DriveSession &) = delete;
    DriveSession &operator=(const DriveSession &) = delete;
    bool connect(const QCommandLineParser &parser);

private:
    SerialLinkDriver m_link;
    bool m_installed = false;
    bool m_connected = false;
};

// Runs a read or write over `numbers`, every line but read values to stderr.
// A parameter refused because the drive runs was not written: it counts.
int runTransfer(TransferRun::Kind kind, const QStringList &numbers, bool printValues, QStringList *written = nullptr);
// A number the address rule cannot map to a register of its own (from a file
// of another drive) would reach another parameter's register.
bool hasOwnRegister(const QString &pno);
// Applies the edit dialogs' rules to a value before anything is sent.
bool acceptValue(ParameterRecord &record, const QString &text);
// Every writable parameter of the loaded table, checked; false when one is refused.
bool acceptTableValues(QStringList *toWrite);
// "dr420-cli: refused values: nothing was sent to the drive."
int nothingSent(int status);
// Reads back every written register and reports values that differ.
int verifyWritten(const QStringList &numbers);
// Reads every parameter of `definitions` from the drive; failures to stderr.
ParameterList snapshotDrive(const ParameterList &definitions, int *failures);
void printComparison(const Comparison &c, bool everyRow);

} // namespace dr420::cli
