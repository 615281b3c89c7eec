#include "CliCommon.h"

namespace dr420::cli {

static int runUpload(const QCommandLineParser &parser, const QStringList &args)
{
    if (args.size() != 1)
        return badCommandLine();
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    const QString target = args.first();
    // Whatever can be refused before any traffic is refused now.
    const QString refusal = saveTargetRefusal(target);
    if (!refusal.isEmpty()) {
        err(QStringLiteral("dr420-cli: %1").arg(refusal));
        return UsageOrConnection;
    }
    const QString definitions = definitionsPath(parser);
    if (!loadDefinitions(definitions)) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(definitions));
        return UsageOrConnection;
    }
    // A backup with a parameter it cannot read is no backup.
    QStringList numbers;
    int status = AllOk;
    for (const ParameterRecord &r : ParameterTable()) {
        numbers << r.PNO;
        if (!hasOwnRegister(r.PNO))
            status = SomeFailed;
    }
    if (status != AllOk)
        return nothingSent(status);
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    status = runTransfer(TransferRun::Read, numbers, false);
    // Unread parameters would be saved with the definitions' values, as if
    // the drive held them: a partial upload is never saved.
    if (status != AllOk) {
        err(QStringLiteral("Nothing was saved: not every parameter was read; %1 is as it was.").arg(target));
        return status;
    }
    if (!SaveParameterFile(target))
        return UsageOrConnection; // the reason has been said
    err(QStringLiteral("Saved %1").arg(target));
    return AllOk;
}

Command uploadCommand()
{
    return {QStringLiteral("upload"), QStringLiteral("upload [OPTIONS] FILE"),
            QStringLiteral("Reads every parameter and saves them as a parameter file (only when all were read)."),
            driveOptions() << dbOption(), runUpload};
}

} // namespace dr420::cli
