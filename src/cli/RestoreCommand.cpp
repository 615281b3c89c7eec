/*
 * Restores a parameter file onto the drive, writing only the values that differ from what the
 * drive holds. The file becomes the definitions, and its values are checked before connecting. The
 * drive is then snapshotted over the file's table, and RestoreRun, built from both lists, is
 * stepped until it finishes, with each step's line and reason going to stderr. The exit is 1 when
 * a snapshot read failed or not every step was done.
 */
#include "CliCommon.h"

namespace dr420::cli {

static int runRestore(const QCommandLineParser &parser, const QStringList &args)
{
    if (args.size() != 1)
        return badCommandLine();
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    definitionsPath(parser);
    if (!loadDefinitions(args.first())) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(args.first()));
        return UsageOrConnection;
    }
    // Every value is checked as download checks it: one refusal, nothing sent.
    QStringList checked;
    if (!acceptTableValues(&checked))
        return nothingSent(SomeFailed);
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    int failures = 0;
    // The file's values are taken from the table as a list of their own before the drive is read.
    const ParameterList file = ParameterTable();
    const ParameterList current = snapshotDrive(file, &failures);
    RestoreRun run(file, current);
    for (const QString &line : run.skipped())
        err(QStringLiteral("Left out: %1").arg(line));
    // step is called until finished; each call returns the line that describes what it did.
    while (!run.finished()) {
        err(run.step());
        if (!run.lastReason().isEmpty())
            err(QStringLiteral("  %1").arg(run.lastReason()));
    }
    err(run.summary());
    return failures || !run.allDone() ? SomeFailed : AllOk;
}

Command restoreCommand()
{
    return {QStringLiteral("restore"), QStringLiteral("restore [OPTIONS] FILE"),
            QStringLiteral("Writes only the file's values that differ from the drive, then reads them back."),
            driveOptions(), runRestore};
}

} // namespace dr420::cli
