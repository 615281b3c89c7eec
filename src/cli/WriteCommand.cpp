/*
 * Implements the write command. Every PNO=VALUE argument is parsed and checked against the loaded
 * definitions with acceptValue before anything is sent. Only when all of them pass does it connect
 * and run one write transfer. With --verify, the registers the transfer reports as written are
 * read back, and the worse of the two statuses is returned.
 */
#include "CliCommon.h"

#include <algorithm>

namespace dr420::cli {

static int runWrite(const QCommandLineParser &parser, const QStringList &args)
{
    if (args.isEmpty())
        return badCommandLine();
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    const QString definitions = definitionsPath(parser);
    if (!loadDefinitions(definitions)) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(definitions));
        return UsageOrConnection;
    }
    // Usage first, for every assignment; then the values.
    QList<QPair<QString, QString>> assignments; // number, value
    // Each argument splits at its first '=', so a value may itself hold '=': "P1=a=b" gives number
    // P1 and value "a=b".
    for (const QString &assignment : args) {
        const int eq = assignment.indexOf(QLatin1Char('='));
        const QString pno = assignment.left(eq).trimmed();
        // left(-1) returns the whole string, so the eq check is what refuses an argument without
        // '='.
        if (eq < 0 || pno.isEmpty()) {
            err(QStringLiteral("dr420-cli: %1: write needs PNO=VALUE").arg(shown(assignment)));
            return UsageOrConnection;
        }
        // Duplicates are compared as typed (trimmed), before any lookup in the definitions.
        for (const auto &[named, value] : assignments)
            if (named == pno) {
                err(QStringLiteral("dr420-cli: %1 is given more than once").arg(shown(pno)));
                return UsageOrConnection;
            }
        assignments.append({pno, assignment.mid(eq + 1)});
    }
    int status = AllOk;
    QStringList toWrite;
    // Every assignment is checked even after one fails, so each refusal is reported; one failure
    // is enough to stop before connecting.
    for (const auto &[pno, value] : assignments) {
        const int at = FindParameterIndex(pno);
        if (at < 0) {
            err(QStringLiteral("Function code %1 is not in the parameter definitions: nothing sent.").arg(shown(pno)));
            status = SomeFailed;
        } else if (acceptValue(ParameterTable()[size_t(at)], value)) {
            toWrite << ParameterTable()[size_t(at)].PNO; // the number as the definitions hold it
        } else {
            status = SomeFailed;
        }
    }
    if (status != AllOk)
        return nothingSent(status);
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    QStringList written;
    status = runTransfer(TransferRun::Write, toWrite, false, &written);
    // The exit codes rise with severity (0, 1, 2 as the help lists them), so max keeps the worse
    // of the write and the verify.
    if (parser.isSet(QStringLiteral("verify")))
        status = std::max(status, verifyWritten(written));
    return status;
}

Command writeCommand()
{
    return {QStringLiteral("write"), QStringLiteral("write [OPTIONS] PNO=VALUE..."),
            QStringLiteral("Writes values, checked as the edit dialogs check them."),
            driveOptions() << dbOption() << verifyOption(), runWrite};
}

} // namespace dr420::cli
