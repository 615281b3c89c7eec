/*
 * Shared helpers for the dr420-cli commands. Values go to standard output as tab-separated lines,
 * with control characters flattened, and every diagnostic goes to standard error. Options are
 * defined and checked here before any connection is made. DriveSession installs its own
 * SerialLinkDriver for its lifetime and closes the link when it is destroyed. The run helpers step
 * TransferRun and DriveSnapshot one parameter at a time, reporting each step, and turn their
 * counts into the AllOk or SomeFailed exit status.
 */
#include "CliCommon.h"

#include "common/AppPaths.h"
#include "link/Connection.h"
#include "paramdb/EditDialogRules.h"

#include <QHash>
#include <QRegularExpression>

#include <cstdio>

namespace dr420::cli {

void err(const QString &line)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

void out(const QString &line)
{
    std::fprintf(stdout, "%s\n", qUtf8Printable(line));
}

QString oneLine(QString text)
{
    // Every character in the Other_Control category, such as tab, newline and carriage return,
    // becomes one space. So "a\tb" cannot add a column, and the length of the text is unchanged.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

QString shown(const QString &text)
{
    constexpr int kMost = 64;
    const QString line = oneLine(text);
    // A 200-character value prints its first 64 characters, then "... (200 characters)". The count
    // is the same as the input's length, because oneLine replaces characters one for one.
    return line.size() <= kMost ? line : line.left(kMost) + QStringLiteral("... (%1 characters)").arg(line.size());
}

int badCommandLine()
{
    err(QStringLiteral("dr420-cli: bad command line (see --help)"));
    return UsageOrConnection;
}

QCommandLineOption portOption()
{
    return {QStringLiteral("port"), QStringLiteral("Serial device path, or COMn of the COM port map (default COM1)."),
            QStringLiteral("DEVICE|COMn"), QStringLiteral("COM1")};
}

int comPortNumber(const QString &portText)
{
    // Built once, and case-insensitive: "com3" gives 3, while "COM", "COM3x" and "/dev/ttyS0" give
    // 0. "COM0" also gives 0, so connect takes it as a device path.
    static const QRegularExpression comName(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const auto com = comName.match(portText);
    return com.hasMatch() ? com.captured(1).toInt() : 0;
}

QList<QCommandLineOption> driveOptions()
{
    return {
        portOption(),
        {QStringLiteral("baud"), QStringLiteral("Baud rate (default 115200)."), QStringLiteral("B"), QStringLiteral("115200")},
        {QStringLiteral("rs485"), QStringLiteral("Use the RS485 interface (Modbus RTU).")},
        {QStringLiteral("station"), QStringLiteral("RS485 station number 1..16 (default 1)."), QStringLiteral("N"),
         QStringLiteral("1")},
    };
}

QCommandLineOption dbOption()
{
    return {QStringLiteral("db"), QStringLiteral("Parameter definitions (default: DR420.mdb beside the program)."),
            QStringLiteral("FILE")};
}

QCommandLineOption verifyOption()
{
    return {QStringLiteral("verify"), QStringLiteral("Read every written register back and report values that differ.")};
}

QString definitionsPath(const QCommandLineParser &parser)
{
    const QString db = QStringLiteral("db");
    // optionNames is checked first because the command may not have added --db, and isSet on an
    // undefined option makes Qt warn. The chosen path is also installed as the default database
    // path.
    const QString path =
        parser.optionNames().contains(db) && parser.isSet(db) ? parser.value(db) : appFilePath(AppFile::Database);
    setDefaultDatabasePath(path);
    return path;
}

bool loadDefinitions(const QString &path)
{
    // The table is cleared, then the file is loaded, then the sorts run even when loading failed.
    // Success needs the file opened and at least one row loaded, so an empty database counts as a
    // failure.
    ParameterTable().clear();
    const LoadResult loaded = LoadParameterTable(path);
    SortParameterTable();
    SortOptionLists();
    return loaded.opened && loaded.loaded > 0;
}

bool portGiven(const QCommandLineParser &parser)
{
    // An empty name would fall back to COM1: another line than the one meant.
    if (!parser.value(QStringLiteral("port")).trimmed().isEmpty())
        return true;
    err(QStringLiteral("dr420-cli: --port must name a serial device or COMn"));
    return false;
}

bool driveOptionsValid(const QCommandLineParser &parser)
{
    if (!portGiven(parser))
        return false;
    bool stationOk = false;
    bool baudOk = false;
    // Values are trimmed, so " 5 " is station 5. The range 1..16 here is narrower than the
    // simulator's 1..247.
    const int stationNumber = parser.value(QStringLiteral("station")).trimmed().toInt(&stationOk);
    const int baudRate = parser.value(QStringLiteral("baud")).trimmed().toInt(&baudOk);
    if (!stationOk || stationNumber < 1 || stationNumber > 16 || !baudOk || baudRate <= 0) {
        err(QStringLiteral("dr420-cli: --station must be 1..16 and --baud a rate"));
        return false;
    }
    // Only RS232 is limited to the drive's fixed rates; with --rs485 any positive rate passes.
    if (!parser.isSet(QStringLiteral("rs485")) && !rs232RateSupported(baudRate)) {
        err(QStringLiteral("dr420-cli: --baud %1: the drive's RS232 interface runs at 19200, 57600 or 115200 only")
                .arg(baudRate));
        return false;
    }
    return true;
}

bool DriveSession::connect(const QCommandLineParser &parser)
{
    // The driver is installed first, and m_installed is set at once, so the destructor uninstalls
    // it even when connecting fails.
    setLinkDriver(&m_link);
    m_installed = true;
    ConnectRequest request;
    const QString portText = parser.value(QStringLiteral("port"));
    // "COM3" selects port index 2 from the map. A device path uses index 0 with the path given as
    // an override instead.
    if (const int com = comPortNumber(portText)) {
        request.portIndex = com - 1;
    } else {
        request.portIndex = 0;
        m_link.setDeviceOverride(portText);
    }
    request.baudText = parser.value(QStringLiteral("baud"));
    // Station 1 becomes index 0; this relies on driveOptionsValid having rejected any text that
    // does not parse.
    request.stationIndex = parser.value(QStringLiteral("station")).trimmed().toInt() - 1;
    request.interfaceText = parser.isSet(QStringLiteral("rs485")) ? kRs485Interface : QStringLiteral("RS232-Interface");
    // Only the Connected outcome sets m_connected, so the destructor calls LinkClose only for a
    // link that was opened.
    m_connected = connectDrive(request) == ConnectOutcome::Connected;
    return m_connected;
}

DriveSession::~DriveSession()
{
    // The link is closed before the driver is removed, while the driver is still installed.
    if (m_connected)
        LinkClose();
    if (m_installed)
        setLinkDriver(nullptr);
}

int runTransfer(TransferRun::Kind kind, const QStringList &numbers, bool printValues, QStringList *written)
{
    TransferRun run(kind, numbers);
    while (!run.finished()) {
        // done() is read before step(), so i indexes the parameter that this step handles.
        const int i = run.done();
        const QString line = run.step();
        ParameterRecord record;
        // After a successful read with printValues, the table row goes to stdout as PNO, value and
        // unit; in every other case the step's own line goes to stderr.
        if (printValues && !run.lastFailed() && FindParameter(numbers[i], record))
            out(oneLine(record.PNO) + QLatin1Char('\t') + oneLine(record.Value) + QLatin1Char('\t') + oneLine(record.Unit));
        else
            err(line);
        if (!run.lastReason().isEmpty())
            err(QStringLiteral("%1: %2").arg(shown(numbers[i]), run.lastReason()));
        // Only parameters that neither failed nor were refused are reported back as written, which
        // is what verifyWritten later reads.
        if (written && !run.lastFailed() && !run.lastRefused())
            *written << numbers[i];
    }
    // A run that ended early says so once, not per parameter left.
    if (run.deviceGone())
        err(QStringLiteral("The serial device is gone: %1 function code(s) not done.").arg(run.notDone()));
    else if (run.stoppedAnswering())
        err(QStringLiteral("%1: %2 function code(s) not done.").arg(run.endLine()).arg(run.notDone()));
    err(run.summary());
    // A lost device or a silent drive returns before refusals are reported, since the remaining
    // parameters were never tried.
    if (run.deviceGone() || run.stoppedAnswering())
        return SomeFailed;
    if (run.refusals())
        err(QStringLiteral("%1 function code(s) refused while the drive runs.").arg(run.refusals()));
    return run.failures() || run.refusals() ? SomeFailed : AllOk;
}

bool hasOwnRegister(const QString &pno)
{
    if (PnoHasRegister(pno))
        return true;
    err(QStringLiteral("Function code %1 has no register of its own on this drive: nothing sent.").arg(shown(pno)));
    return false;
}

bool acceptValue(ParameterRecord &record, const QString &text)
{
    if (!hasOwnRegister(record.PNO))
        return false;
    if (record.RW == kReadOnly) {
        err(QStringLiteral("Function code %1 is read-only: nothing sent.").arg(record.PNO));
        return false;
    }
    QString stored;
    const QString reason = refusalForValue(record, text, &stored);
    if (!reason.isEmpty()) {
        err(QStringLiteral("Function code %1 = \"%2\" refused: %3 Nothing sent.").arg(record.PNO, shown(text), reason));
        return false;
    }
    record.Value = stored;
    return true;
}

bool acceptTableValues(QStringList *toWrite)
{
    bool all = true;
    // Rows are taken by reference, so accepted values are stored back in their normalized form.
    // The loop goes on after a refusal so that every refused value is reported, not only the first
    // one.
    for (ParameterRecord &r : ParameterTable()) {
        if (r.RW == kReadOnly)
            continue;
        if (acceptValue(r, r.Value))
            *toWrite << r.PNO;
        else
            all = false;
    }
    return all;
}

int nothingSent(int status)
{
    err(QStringLiteral("dr420-cli: refused values: nothing was sent to the drive."));
    return status;
}

int verifyWritten(const QStringList &numbers)
{
    // The written values are captured before any read-back, then compared with the table row found
    // after each read. A number missing from the table compares against an empty value.
    QHash<QString, QString> wanted;
    for (const QString &pno : numbers) {
        ParameterRecord r;
        if (FindParameter(pno, r))
            wanted.insert(pno, r.Value);
    }
    int mismatches = 0;
    RegisterReadAhead ahead(numbers);
    for (int i = 0; i < numbers.size(); ++i) {
        const QString &pno = numbers[i];
        ParameterRecord r;
        // An unreadable register counts as a mismatch, so the final count covers both kinds of
        // failure.
        if (!ReadParameter(pno, nullptr, &ahead, i) || !FindParameter(pno, r)) {
            err(QStringLiteral("Verify: function code %1 could not be read back.").arg(pno));
            ++mismatches;
            continue;
        }
        const QString want = wanted.value(pno);
        // Values are compared as parsed by the record's sign and decimal-point fields, not as raw
        // text.
        if (ParseValueText(r.Value, r.Sign, r.ZPoint) != ParseValueText(want, r.Sign, r.ZPoint)) {
            err(QStringLiteral("Verify: function code %1 reads %2, %3 was written.").arg(pno, r.Value, want));
            ++mismatches;
        }
    }
    err(QStringLiteral("Verify: %1 of %2 written function code(s) differ.").arg(mismatches).arg(numbers.size()));
    return mismatches ? SomeFailed : AllOk;
}

ParameterList snapshotDrive(const ParameterList &definitions, int *failures)
{
    DriveSnapshot snapshot(definitions);
    while (!snapshot.finished()) {
        const QString line = snapshot.step();
        if (snapshot.lastFailed()) {
            err(line);
            err(QStringLiteral("%1: %2").arg(shown(snapshot.failures().last()), snapshot.lastReason()));
        }
    }
    if (!snapshot.endLine().isEmpty())
        err(QStringLiteral("%1: %2 function code(s) not done.").arg(snapshot.endLine()).arg(snapshot.notDone()));
    *failures = int(snapshot.failures().size()) + snapshot.notDone();
    if (*failures)
        err(QStringLiteral("%1 function code read failed!").arg(*failures));
    return snapshot.values();
}

static QString sideText(const CompareRow &row, bool first)
{
    // The side that lacks the row prints "(missing)"; this lets an absent value be told apart from
    // an empty one.
    const bool absent = first ? row.side == CompareRow::OnlySecond : row.side == CompareRow::OnlyFirst;
    return absent ? QStringLiteral("(missing)") : oneLine(first ? row.first : row.second);
}

void printComparison(const Comparison &c, bool everyRow)
{
    // Without everyRow only differing rows print; the summary goes to stderr either way.
    for (const CompareRow &row : c.rows)
        if (row.differs || everyRow)
            out(oneLine(row.pno) + QLatin1Char('\t') + oneLine(row.name) + QLatin1Char('\t') + sideText(row, true) +
                QLatin1Char('\t') + sideText(row, false) + QLatin1Char('\t') + oneLine(row.unit));
    err(c.summary());
}

} // namespace dr420::cli
