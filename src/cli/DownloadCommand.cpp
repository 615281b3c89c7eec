/*
 * Writes a parameter file's writable values to the drive in table order, with the file serving as
 * its own definitions. acceptTableValues picks and checks the values before any connection, so one
 * refusal sends nothing. The connection is still made, and must succeed, when there is nothing to
 * write.
 */
#include "CliCommon.h"

#include <algorithm>

namespace dr420::cli {

static int runDownload(const QCommandLineParser &parser, const QStringList &args)
{
    if (args.size() != 1)
        return badCommandLine();
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    definitionsPath(parser);
    // The file is its own definitions.
    if (!loadDefinitions(args.first())) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(args.first()));
        return UsageOrConnection;
    }
    QStringList toWrite;
    if (!acceptTableValues(&toWrite))
        return nothingSent(SomeFailed);
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    if (toWrite.isEmpty())
        return AllOk;
    QStringList written;
    int status = runTransfer(TransferRun::Write, toWrite, false, &written);
    if (parser.isSet(QStringLiteral("verify")))
        status = std::max(status, verifyWritten(written));
    return status;
}

Command downloadCommand()
{
    return {QStringLiteral("download"), QStringLiteral("download [OPTIONS] FILE"),
            QStringLiteral("Writes every writable parameter of a parameter file, in table order."),
            driveOptions() << verifyOption(), runDownload};
}

} // namespace dr420::cli
