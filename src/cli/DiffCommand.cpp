/*
 * Compares two parameter lists and prints the comparison: either two parameter files, or one file
 * and the live drive, named by the word drive. Files are read with LoadParameterList. When one
 * side is the drive, the file on the other side also becomes the definitions, and the drive is
 * snapshotted over that table. The exit is 0 when the lists are equal, 1 when they differ, and 2
 * on usage, file, connection or read trouble.
 */
#include "CliCommon.h"

namespace dr420::cli {

static int runDiff(const QCommandLineParser &parser, const QStringList &args)
{
    if (args.size() != 2)
        return badCommandLine();
    if (!driveOptionsValid(parser))
        return UsageOrConnection;
    definitionsPath(parser);
    const bool everyRow = parser.isSet(QStringLiteral("all"));
    // Each side that is a file is read now; the drive is read against the
    // other side's definitions.
    ParameterList sides[2];
    bool sideIsDrive[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        sideIsDrive[i] = args[i] == QLatin1String("drive");
        if (sideIsDrive[i])
            continue;
        const LoadResult r = LoadParameterList(args[i], &sides[i]);
        // A file that opens but holds no parameters is refused the same way as one that does not
        // open.
        if (!r.opened || sides[i].empty()) {
            err(QStringLiteral("dr420-cli: no parameters in %1").arg(args[i]));
            return UsageOrConnection;
        }
    }
    if (sideIsDrive[0] && sideIsDrive[1]) {
        err(QStringLiteral("dr420-cli: diff needs at least one parameter file"));
        return UsageOrConnection;
    }
    if (!sideIsDrive[0] && !sideIsDrive[1]) {
        const Comparison c = CompareParameterLists(sides[0], sides[1]);
        printComparison(c, everyRow);
        return c.differences() ? SomeFailed : AllOk;
    }
    // d is the drive's side. For diff drive saved.par, d is 0, and saved.par, already held in
    // sides[1], is loaded again as the table that the snapshot reads.
    const int d = sideIsDrive[0] ? 0 : 1;
    const QString tablePath = args[1 - d];
    if (!loadDefinitions(tablePath)) {
        err(QStringLiteral("dr420-cli: no parameters in %1").arg(tablePath));
        return UsageOrConnection;
    }
    DriveSession drive;
    if (!drive.connect(parser))
        return UsageOrConnection;
    int failures = 0;
    sides[d] = snapshotDrive(ParameterTable(), &failures);
    const Comparison c = CompareParameterLists(sides[0], sides[1]);
    printComparison(c, everyRow);
    // Failed reads outrank differences: a snapshot with one failed read exits 2 even when the
    // comparison also found differences.
    return failures ? UsageOrConnection : c.differences() ? SomeFailed : AllOk;
}

Command diffCommand()
{
    return {QStringLiteral("diff"), QStringLiteral("diff [OPTIONS] A B"),
            QStringLiteral("Compares two parameter files, or a file and the word drive."),
            driveOptions() << dbOption()
                           << QCommandLineOption(QStringLiteral("all"),
                                                 QStringLiteral("Print every parameter, not only the differences.")),
            runDiff};
}

} // namespace dr420::cli
