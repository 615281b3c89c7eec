/*
 * Prints each parameter of a table as number, value, unit and name separated by tabs, without
 * contacting the drive.
 */
#include "CliCommon.h"

namespace dr420::cli {

static int runList(const QCommandLineParser &parser, const QStringList &args)
{
    if (args.size() > 1) {
        err(QStringLiteral("dr420-cli: list [FILE]"));
        return UsageOrConnection;
    }
    const QString definitions = definitionsPath(parser);
    // With no FILE, the --db definitions are listed. A load failure exits 2 with no message of its
    // own here.
    if (!loadDefinitions(args.isEmpty() ? definitions : args.first()))
        return UsageOrConnection;
    for (const ParameterRecord &r : ParameterTable())
        out(oneLine(r.PNO) + QLatin1Char('\t') + oneLine(r.Value) + QLatin1Char('\t') + oneLine(r.Unit) +
            QLatin1Char('\t') + oneLine(r.Name));
    return AllOk;
}

Command listCommand()
{
    return {QStringLiteral("list"), QStringLiteral("list [--db FILE] [FILE]"),
            QStringLiteral("Prints the parameters of a parameter file (no drive needed)."), {dbOption()}, runList};
}

} // namespace dr420::cli
