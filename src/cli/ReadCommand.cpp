/*
 * Reads the named parameters from the drive and prints them through runTransfer. Every argument is
 * first matched against the definitions. A known parameter for which hasOwnRegister is false
 * refuses the whole run before the drive is contacted.
 */
#include "CliCommon.h"

namespace dr420::cli {

static int runRead(const QCommandLineParser &parser, const QStringList &args)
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
    // One key everywhere: the number as the definitions hold it (trimmed).
    QStringList numbers;
    int status = AllOk;
    for (const QString &pno : args) {
        const int at = FindParameterIndex(pno);
        // A known number is replaced by the table's own spelling, so " 12 " becomes the stored
        // PNO. An unknown one is passed on trimmed and is not refused here.
        numbers << (at < 0 ? pno.trimmed() : ParameterTable()[size_t(at)].PNO);
        if (at >= 0 && !hasOwnRegister(numbers.last()))
            status = SomeFailed;
    }
    if (status != AllOk)
        return nothingSent(status);
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    return runTransfer(TransferRun::Read, numbers, true);
}

Command readCommand()
{
    return {QStringLiteral("read"), QStringLiteral("read [OPTIONS] PNO..."),
            QStringLiteral("Reads parameters; prints PNO<TAB>value<TAB>unit per parameter read."),
            driveOptions() << dbOption(), runRead};
}

} // namespace dr420::cli
