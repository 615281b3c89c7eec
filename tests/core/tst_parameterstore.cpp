/*
 * Checks the parameter store end to end: loading parameter files into the shared table, reporting
 * rows it cannot use, writing edited values back, and saving under a new name while the target and
 * any nearby files stay as they were on failure. Fixture files are built as small SQLite databases
 * through a throwaway connection, filled with the kSchema tables plus rows from row(). init()
 * empties ParameterTable() and cleanup() clears the default database path, so each case starts
 * with no loaded rows and no default. Several cases set the default path before SaveParameterFile,
 * which copies from that default when the target is another file. Cases that need shared data or a
 * small file system skip or fail through DR420_SKIP_OR_FAIL.
 */
#include "TestSupport.h"
#include "paramdb/ADOConn.h"
#include "paramdb/DatabaseFile.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace dr420;

namespace {
// The three tables the loader reads, plus one group 'F0' named Basic that every row() defaults to.
// makeDatabase runs these first unless told not to, and ignores their errors.
const char *kSchema[] = {
    "CREATE TABLE Groups (GroupNO TEXT, GroupName TEXT)",
    "CREATE TABLE Parameter (PNO TEXT, GroupNO TEXT, Name TEXT, Description TEXT, RW INTEGER, Sign INTEGER, "
    "ZPoint INTEGER, Value TEXT, Unit TEXT, MaxLmt INTEGER, MaxVal TEXT, MinLmt INTEGER, MinVal TEXT, "
    "MultiLmt INTEGER, InputType INTEGER, ItemGroupNO INTEGER)",
    "CREATE TABLE SelectTable (ItemGroupNO INTEGER, \"Index\" INTEGER, Value TEXT, Description TEXT)",
    "INSERT INTO Groups VALUES('F0','Basic')",
};

// A small parameter file: the schema plus the given statements.
QString makeDatabase(const QString &path, const QStringList &statements, bool schema = true)
{
    {
        // The connection lives in its own scope so the QSqlDatabase handle is gone before
        // removeDatabase runs; Qt warns about removing a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        // One transaction covers the schema and all statements, so a fixture of 2000 rows is
        // written in a single commit.
        db.transaction();
        if (schema)
            for (const char *s : kSchema)
                q.exec(QLatin1String(s));
        // A failed fixture statement aborts the whole run, so a case never starts from a
        // half-built file; the schema statements above are not checked this way.
        for (const QString &s : statements)
            if (!q.exec(s))
                qFatal("fixture statement failed: %s", qPrintable(s));
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return path;
}

// Builds one Parameter insert from SQL literals, so callers pass quoted text such as "'F0-00'" or
// a bare NULL. Columns after Value are fixed: Sign 0, ZPoint 2, Unit NULL, MaxVal '100', MinVal
// '0', all limit flags 0, InputType 0 and ItemGroupNO 0, so each such row is a plain value row.
// The Name is built from the number with its quotes stripped: "'O''Brien-1'" gives 'Name of
// OBrien-1'.
QString row(const QString &pno, const QString &value, const QString &group = QStringLiteral("'F0'"),
            const QString &rw = QStringLiteral("2"))
{
    return QStringLiteral("INSERT INTO Parameter VALUES(%1,%2,'Name of %3',NULL,%4,0,2,%5,NULL,0,'100',0,'0',0,0,0)")
        .arg(pno, group, QString(pno).remove(QLatin1Char('\'')), rw, value);
}

// SHA-256 of the whole file, used to prove a file is byte for byte unchanged across a save.
QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Overwrites everything after the 100-byte header with garbage: a file that
// still says it is SQLite, damaged after it was read.
void damage(const QString &path)
{
    // QVERIFY here only returns from this helper on failure; the calling case carries on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    // Offset 100 is the end of the SQLite file header, so the magic text survives and the file is
    // still taken for SQLite when opened.
    f.seek(100);
    f.write(QByteArray(int(size - 100), '\xA5'));
}

// Lists every schema object as "type name", sorted by type then name, so two files can be compared
// as plain string lists.
QStringList schemaOf(const QString &path)
{
    QStringList items;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(QStringLiteral("select type, name from sqlite_master order by type, name"), db);
        while (q.next())
            items << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    return items;
}

// The sample parameter file is expected beside the built test binary; QTEST_GUILESS_MAIN provides
// the application object this path needs.
QString sampleDatabase()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}
} // namespace

// One object runs every case, so m_dir and the files made in it last for the whole run; each case
// uses its own file names inside it.
class TestParameterStore : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // ParameterTable() returns the shared table by reference, which the cases edit in place;
    // clearing it here keeps one case's rows out of the next.
    void init() { ParameterTable().clear(); }
    // Resetting the default path means a save in a later case cannot copy from a file left over
    // from an earlier one.
    void cleanup() { setDefaultDatabasePath(QString()); }

    // Loads the shipped sample and checks that nothing is skipped or reported and that selections,
    // multi-digit parameters and limits that point to another parameter come through.
    void sampleDatabaseLoadsWhole()
    {
        test::RecordingMessages dialogs;
        const LoadResult result = LoadParameterTable(sampleDatabase());
        QVERIFY(result.opened);
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        QVERIFY(result.skipped.isEmpty());
        // A range rather than an exact count, so the sample can gain or lose a few rows without
        // breaking this check.
        QVERIFY(result.loaded >= 200 && result.loaded <= 300);
        QCOMPARE(int(ParameterTable().size()), result.loaded);

        QMap<QString, int> perGroup;
        for (const ParameterRecord &r : ParameterTable())
            ++perGroup[r.GroupNO];
        QCOMPARE(perGroup.size(), 16);
        QCOMPARE(perGroup.value(QStringLiteral("F0")), 21);
        QCOMPARE(perGroup.value(QStringLiteral("U0")), 24);

        ParameterRecord sel;
        QVERIFY(FindParameter(QStringLiteral("F3-00"), sel));
        QCOMPARE(sel.GroupName, QStringLiteral("V/F Control"));
        QCOMPARE(sel.RW, 1);
        QVERIFY(sel.InputType != 0);
        // Options[0] holds a selection's list of "key:text" entries; this one has letter keys.
        QVERIFY(sel.Options[0].contains(QStringLiteral("A:V/F complete separation")));
        QCOMPARE(sel.Options[0].size(), 9);

        ParameterRecord multi;
        QVERIFY(FindParameter(QStringLiteral("F4-22"), multi));
        // A multi-digit parameter keeps one option list per digit in Options[1] onward; here the
        // fourth digit (index 4) has none.
        QCOMPARE(int(multi.MultiLmt), 1);
        QCOMPARE(multi.Options[1].size(), 3);
        QCOMPARE(multi.Options[3].constFirst(), QStringLiteral("1:Potentiometer: curve 1"));
        QVERIFY(multi.Options[4].isEmpty());

        ParameterRecord ref;
        QVERIFY(FindParameter(QStringLiteral("F0-12"), ref));
        QVERIFY(ref.MaxLmt != 0 && ref.MinLmt != 0);
        // MaxVal names another parameter rather than a number; CheckLimits must resolve it against
        // the loaded table for this record to pass.
        QCOMPARE(ref.MaxVal, QStringLiteral("F0-07"));
        QCOMPARE(ref.Unit, QStringLiteral("Hz"));
        QCOMPARE(int(ref.ZPoint), 2);
        QVERIFY(CheckLimits(ref));
    }

    // Proves the sample contains every kind of row the loader handles, so sampleDatabaseLoadsWhole
    // covers each rule rather than a lucky subset.
    void sampleExercisesEveryRule()
    {
        LoadParameterTable(sampleDatabase());
        QSet<int> rw, zpoint, multiDigits, multiModes;
        bool signedOne = false, letterKey = false, leadingZeroKey = false, nullDescription = false, nullUnit = false;
        QSet<QChar> firstChars;
        for (const ParameterRecord &r : ParameterTable()) {
            rw << r.RW;
            zpoint << r.ZPoint;
            signedOne |= r.Sign != 0;
            nullDescription |= r.Description.isEmpty();
            nullUnit |= r.Unit.isEmpty();
            firstChars << r.PNO[0];
            if (r.isMultiDigit()) {
                multiModes << r.MultiLmt;
                // d becomes the highest digit index 1..5 whose option list is not empty; a record
                // with lists at 1, 2 and 3 gives 3.
                int d = 0;
                for (int k = 1; k <= 5; ++k)
                    if (!r.Options[size_t(k)].isEmpty())
                        d = k;
                multiDigits << d;
            } else if (r.isSelection()) {
                for (const QString &o : r.Options[0]) {
                    letterKey |= o.startsWith(QLatin1Char('A'));
                    leadingZeroKey |= o.startsWith(QLatin1String("00:"));
                }
            }
        }
        QCOMPARE(rw, (QSet<int>{0, 1, 2}));
        QCOMPARE(zpoint, (QSet<int>{0, 1, 2, 3, 4}));
        QCOMPARE(multiDigits, (QSet<int>{2, 3, 4, 5}));
        QCOMPARE(multiModes, (QSet<int>{1, 2}));
        QVERIFY(signedOne && letterKey && leadingZeroKey && nullDescription && nullUnit);
        QVERIFY(firstChars.contains(QLatin1Char('U')) && firstChars.contains(QLatin1Char('P')));
        ParameterRecord fh;
        QVERIFY(FindParameter(QStringLiteral("FH-05"), fh));
    }

    // Five rows: one good, three that break a rule, and one with only a number. Expected result:
    // two loaded, three skipped, one dialog naming the skipped rows with reasons.
    void schemaBreakingRowsAreSkippedAndReported()
    {
        test::RecordingMessages dialogs;
        const QString path = makeDatabase(file(QStringLiteral("broken.mdb")),
                                          {row("'F0-00'", "'1.00'"),
                                           row("'F0-01'", "NULL"),               // required value missing
                                           row("'F0-02'", "'2.00'", "'ZZ'"),     // group not in Groups
                                           row("'F0-03'", "'3.00'", "'F0'", "7"), // attribute out of range
                                           "INSERT INTO Parameter (PNO) VALUES('F0-04')"});
        const LoadResult result = LoadParameterTable(path);
        QCOMPARE(result.loaded, 2);
        QCOMPARE(result.skipped.size(), 3);
        QCOMPARE(int(ParameterTable().size()), 2);
        QCOMPARE(ParameterTable()[1].PNO, QStringLiteral("F0-03"));
        // An RW outside the accepted range does not skip the row; the record keeps RW 0, so it
        // loads as read-only.
        QCOMPARE(ParameterTable()[1].RW, 0); // not stored: stays read-only
        QCOMPARE(dialogs.messages.size(), 1);
        const QString text = dialogs.messages.first().text;
        QVERIFY2(text.startsWith(QLatin1String("3 parameter(s) of \"broken.mdb\"")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("F0-01: no value in Value")));
        QVERIFY(text.contains(QLatin1String("F0-02: its group is missing from Groups")));
    }

    void unopenableFilesShowOneMessageAndLoadNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // A null content means no file is written at all; the check at the end confirms loading
        // did not create one.
        QTest::newRow("missing") << QByteArray() << "Could not find file";
        QTest::newRow("text file") << QByteArray("just some text, not a database\n") << "Unrecognized database format";
        // QByteArray("") is empty but not null, so an empty file is created, unlike the "missing"
        // row.
        QTest::newRow("empty file") << QByteArray("") << "Unrecognized database format";
        QTest::newRow("damaged SQLite")
            << (QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\xAB')) << "";
        // Opening them would block or never end.
        QTest::newRow("FIFO") << QByteArray("fifo") << "is not a file";
        // Content starting with '/' is used as the path itself instead of being written to a file.
        QTest::newRow("/dev/zero") << QByteArray("/dev/zero") << "is not a file";
    }
    void unopenableFilesShowOneMessageAndLoadNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Spaces in the data tag become underscores so each row gets its own file name.
        QString path = file(QStringLiteral("bad-%1.mdb").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        if (content == "fifo") {
            path = file(QStringLiteral("pipe.mdb"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (content.startsWith('/')) {
            path = QString::fromLatin1(content);
        } else if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        test::RecordingMessages dialogs;
        const LoadResult result = LoadParameterTable(path);
        // Either the file was refused outright or it opened and yielded nothing; in both cases the
        // shared table must stay empty.
        QVERIFY(!result.opened || result.loaded == 0);
        QVERIFY(ParameterTable().empty());
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().text.contains(message), qPrintable(dialogs.messages.first().text));
        if (content.isNull())
            QVERIFY(!QFile::exists(path)); // opening never creates the file
    }

    // Without the schema the file has only table Other, so the select on Parameter fails and that
    // statement error is what the user sees.
    void fileWithoutParameterTableGivesTheStatementError()
    {
        const QString path = makeDatabase(file(QStringLiteral("other.mdb")), {"CREATE TABLE Other (x INTEGER)"}, false);
        test::RecordingMessages dialogs;
        const LoadResult result = LoadParameterTable(path);
        QCOMPARE(result.loaded, 0);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().text.contains(QLatin1String("Parameter")), qPrintable(dialogs.texts().join(';')));
    }

    // Values with quotes, semicolons and comment marks, and a number holding a quote, must survive
    // a write and reload unchanged, so the write must not build its SQL by pasting text.
    void quotesRoundTripThroughSaveAndReload()
    {
        const QString path = makeDatabase(file(QStringLiteral("quotes.mdb")),
                                          {row("'F0-00'", "'1'"), row("'O''Brien-1'", "'2'")});
        LoadParameterTable(path);
        QCOMPARE(int(ParameterTable().size()), 2);
        ParameterTable()[0].Value = QStringLiteral("it's 5'; drop table Parameter; --");
        ParameterTable()[1].Value = QStringLiteral("\"x\"");
        test::RecordingMessages dialogs;
        QVERIFY(WriteValuesToDatabase(path));
        ParameterTable().clear();
        LoadParameterTable(path);
        QCOMPARE(int(ParameterTable().size()), 2);
        QCOMPARE(ParameterTable()[0].Value, QStringLiteral("it's 5'; drop table Parameter; --"));
        QCOMPARE(ParameterTable()[1].PNO, QStringLiteral("O'Brien-1"));
        QCOMPARE(ParameterTable()[1].Value, QStringLiteral("\"x\""));
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Saving under a new name takes the default file as a base, writes the table's values into the
    // copy and leaves the default's bytes as they were.
    void saveToNewNameCopiesDefaultAndWritesValues()
    {
        const QString def = file(QStringLiteral("default.mdb"));
        QVERIFY(QFile::copy(sampleDatabase(), def));
        setDefaultDatabasePath(def);
        LoadParameterTable(def);
        for (ParameterRecord &r : ParameterTable())
            if (r.PNO == QLatin1String("F0-11"))
                r.Value = QStringLiteral("12.34");
        const QByteArray before = digest(def);
        // The upper-case extension is accepted, matching isParameterFilePath's case-insensitive
        // check.
        const QString target = file(QStringLiteral("Saved.MDB"));
        test::RecordingMessages dialogs;
        QVERIFY(SaveParameterFile(target));
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(digest(def), before); // the default database is untouched
        ParameterTable().clear();
        LoadParameterTable(target);
        ParameterRecord r;
        QVERIFY(FindParameter(QStringLiteral("F0-11"), r));
        QCOMPARE(r.Value, QStringLiteral("12.34"));
    }

    // When target and default are the same file the save writes straight into it.
    void saveOntoDefaultWritesInPlace()
    {
        const QString def = makeDatabase(file(QStringLiteral("inplace.mdb")), {row("'F0-00'", "'1'")});
        setDefaultDatabasePath(def);
        LoadParameterTable(def);
        ParameterTable()[0].Value = QStringLiteral("9");
        QVERIFY(SaveParameterFile(def));
        ParameterTable().clear();
        LoadParameterTable(def);
        QCOMPARE(ParameterTable()[0].Value, QStringLiteral("9"));
    }

    void saveRefusesOtherExtensionsAndSaysSo()
    {
        test::RecordingMessages dialogs;
        QVERIFY(!SaveParameterFile(file(QStringLiteral("values.txt"))));
        // An empty path is refused with its own message, so two refusals give two dialogs.
        QVERIFY(!SaveParameterFile(QString()));
        QCOMPARE(dialogs.messages.size(), 2);
        QVERIFY(dialogs.messages.first().text.contains(QLatin1String("must end in .mdb")));
        QVERIFY(!QFile::exists(file(QStringLiteral("values.txt"))));
        // Only the last path part's extension counts: a directory named a.mdb does not make its
        // file a parameter file.
        QVERIFY(isParameterFilePath(QStringLiteral("/a.b/c.Mdb")));
        QVERIFY(!isParameterFilePath(QStringLiteral("/a.mdb/c")));
    }

    // The file is damaged after loading, so the save opens a file it can no longer read. It must
    // fail, leave the damaged bytes as they were and end with the general write-error message.
    void failingSaveLeavesFileUnchanged()
    {
        const QString path = makeDatabase(file(QStringLiteral("guarded.mdb")), {row("'F0-00'", "'1'"), row("'F0-01'", "'2'")});
        LoadParameterTable(path);
        ParameterTable()[0].Value = QStringLiteral("5");
        ParameterTable()[1].Value = QStringLiteral("6");
        damage(path); // since it was read
        const QByteArray before = digest(path);
        test::RecordingMessages dialogs;
        setDefaultDatabasePath(path);
        QVERIFY(!SaveParameterFile(path));
        QCOMPARE(digest(path), before);
        QVERIFY(dialogs.messages.size() >= 2);
        QCOMPARE(dialogs.texts().constLast(),
                 QStringLiteral("An error occurred while writing data to the database. Please check if the database exists!"));
    }

    // A definitions file may hold triggers and views. None fires, and none
    // reaches a saved file: it holds our own three tables, the base's rows
    // and the table's values.
    void triggersAndViewsOfTheDefinitionsNeverReachASave()
    {
        // Both triggers would zero values if they fired during a save, and Extra and Everything
        // are objects a saved file must not carry over.
        const QString def = makeDatabase(
            file(QStringLiteral("trap.mdb")),
            {row("'F0-11'", "'1.00'"), row("'F0-12'", "'2.00'"),
             "CREATE TRIGGER zero_on_update AFTER UPDATE ON Parameter BEGIN "
             "UPDATE Parameter SET Value='0.00' WHERE PNO='F0-12'; END",
             "CREATE TRIGGER zero_on_insert AFTER INSERT ON Parameter BEGIN "
             "UPDATE Parameter SET Value='0.00'; END",
             "CREATE TABLE Extra (x TEXT)", "CREATE VIEW Everything AS SELECT * FROM Parameter"});
        LoadParameterTable(def);
        QCOMPARE(int(ParameterTable().size()), 2);
        ParameterTable()[0].Value = QStringLiteral("11.00");
        ParameterTable()[1].Value = QStringLiteral("50.00");
        setDefaultDatabasePath(def);
        const QByteArray before = digest(def);
        const QString saved = file(QStringLiteral("trap-saved.mdb"));
        test::RecordingMessages dialogs;
        QVERIFY(SaveParameterFile(saved));
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(digest(def), before);
        // A saved file holds only the three known tables and an index on Parameter numbers; the
        // definitions' triggers, view and extra table are dropped.
        QCOMPARE(schemaOf(saved), (QStringList{"index Parameter_PNO", "table Groups", "table Parameter", "table SelectTable"}));
        ParameterTable().clear();
        LoadParameterTable(saved);
        QCOMPARE(ParameterTable()[0].Value, QStringLiteral("11.00"));
        QCOMPARE(ParameterTable()[1].Value, QStringLiteral("50.00"));
        QCOMPARE(ParameterTable()[1].GroupName, QStringLiteral("Basic"));
        // Written in place, the file's own triggers do not fire either.
        ParameterTable()[0].Value = QStringLiteral("12.00");
        // Writing in place updates F0-11; had zero_on_update fired, F0-12 would read 0.00 instead
        // of 50.00 after the reload.
        QVERIFY(WriteValuesToDatabase(def));
        ParameterTable().clear();
        LoadParameterTable(def);
        QCOMPARE(ParameterTable()[1].Value, QStringLiteral("50.00"));
    }

    // One text of 200 MB: refused with a message, without reading it whole.
    void hugeTextIsRefused()
    {
        const QString path = makeDatabase(file(QStringLiteral("huge.mdb")), {row("'F0-00'", "'1'")});
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("huge"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            // SQLite's printf repeats the character by the precision, so this writes one
            // 200,000,000-character Description into the single row.
            QVERIFY(q.exec(QStringLiteral("UPDATE Parameter SET Description=printf('%.*c', 200000000, 'x')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("huge"));
        test::RecordingMessages dialogs;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const LoadResult result = LoadParameterTable(path);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        QCOMPARE(result.loaded, 0);
        QVERIFY(ParameterTable().empty());
        QVERIFY2(dialogs.texts().join(QLatin1Char('|')).contains(QLatin1String("holds a value longer than 64 KB")),
                 qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        // The peak grew by far less than the text (kilobytes).
        QVERIFY2(after.ru_maxrss - before.ru_maxrss < 100 * 1024, qPrintable(QString::number(after.ru_maxrss - before.ru_maxrss)));
    }

    // Each row names a way a save can fail; every one must leave the target's bytes and
    // permissions alone, keep the user's own .part file and leave no temporary file behind.
    void saveFailuresLeaveTheTargetAsItWas_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("onto another SQLite file, the default damaged since it was read") << "damaged";
        QTest::newRow("a file system that takes no more (size limit)") << "size limit";
        QTest::newRow("read-only target") << "read-only";
        QTest::newRow("onto a genuine Access default without the schema") << "access";
    }
    void saveFailuresLeaveTheTargetAsItWas()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const auto at = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
        QStringList rows;
        // 200 rows numbered F0-000 to F0-199 make the default file larger than the 4096-byte limit
        // used in the size-limit row.
        for (int i = 0; i < 200; ++i)
            rows << row(QStringLiteral("'F0-%1'").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("'1'"));
        QString def = makeDatabase(at("default.mdb"), rows);
        QString target = makeDatabase(at("mine.mdb"), {row("'F0-000'", "'7'")});
        // A mode other than the usual default, so a save that replaced the file with fresh
        // permissions would show in the final check.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        LoadParameterTable(def);
        QVERIFY(!ParameterTable().empty());
        if (kind == QLatin1String("damaged")) {
            damage(def);
        } else if (kind == QLatin1String("read-only")) {
            QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        } else if (kind == QLatin1String("access")) {
            const QString shared = test::sharedTestData();
            if (shared.isEmpty())
                DR420_SKIP_OR_FAIL("shared test data not beside the checkout");
            QVERIFY(QFile::copy(shared + QStringLiteral("/nwind.mdb"), at("access.mdb")));
            QFile::setPermissions(at("access.mdb"), QFile::ReadOwner | QFile::WriteOwner);
            // Both default and target become the copied Access file, so the save writes onto a
            // file that lacks the parameter schema.
            def = target = at("access.mdb");
        }
        // A file of the user's with the name a careless save would use.
        QFile part(target + QStringLiteral(".part"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("keep me");
        part.close();
        const QByteArray before = digest(target);
        const QFile::Permissions mode = QFile::permissions(target);
        setDefaultDatabasePath(def);
        test::RecordingMessages dialogs;
        bool saved = true;
        if (kind == QLatin1String("size limit")) {
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            // With SIGXFSZ ignored, a write past the size limit fails with an error instead of
            // ending the process; the old handler and limit come back right after the save.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            small.rlim_cur = 4096; // the default file is larger
            setrlimit(RLIMIT_FSIZE, &small);
            saved = SaveParameterFile(target);
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            saved = SaveParameterFile(target);
        }
        QVERIFY(!saved);
        QVERIFY(!dialogs.messages.isEmpty());
        if (kind == QLatin1String("read-only"))
            QVERIFY2(dialogs.messages.first().text.contains(QLatin1String("write-protected")),
                     qPrintable(dialogs.messages.first().text));
        QCOMPARE(digest(target), before);
        QCOMPARE(QFile::permissions(target), mode);
        QCOMPARE(digest(target + QStringLiteral(".part")), QCryptographicHash::hash("keep me", QCryptographicHash::Sha256));
        // No temporary file is left behind.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        // The only .part file allowed to remain is the user's own, named exactly after the target.
        for (const QString &name : left)
            QVERIFY2(!name.endsWith(QLatin1String(".part")) || name == QFileInfo(target).fileName() + QStringLiteral(".part"),
                     qPrintable(name));
    }

    // Blanks around a number are no part of it, and a number given twice is
    // one parameter (its first row) for every reader, and is reported.
    void numbersAreTrimmedAndDuplicatesReported()
    {
        // ' F0-00 ' is padded on both sides and 'F0-01 ' repeats F0-01 once trimmed; F0-02 is a
        // control row.
        const QString path = makeDatabase(file(QStringLiteral("padded.mdb")),
                                          {row("' F0-00 '", "'1.00'"), row("'F0-01'", "'2.00'"),
                                           row("'F0-01 '", "'9.00'"), row("'F0-02'", "'3.00'")});
        test::RecordingMessages dialogs;
        const LoadResult result = LoadParameterTable(path);
        QCOMPARE(result.loaded, 3);
        // Only the first F0-01 row is kept (value 2.00), and the duplicate is listed as the number
        // with its row count.
        QCOMPARE(result.duplicates, QStringList{QStringLiteral("F0-01: 2 rows")});
        QCOMPARE(ParameterTable()[0].PNO, QStringLiteral("F0-00"));
        QCOMPARE(ParameterTable()[1].Value, QStringLiteral("2.00"));
        // The lookup trims its argument too, so " F0-00" finds the record stored as F0-00.
        QCOMPARE(FindParameterIndex(QStringLiteral(" F0-00")), 0);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().text.contains(QLatin1String("F0-01: 2 rows")),
                 qPrintable(dialogs.messages.first().text));
        // The save keys on the trimmed number: the padded row takes its value.
        ParameterTable()[0].Value = QStringLiteral("4.00");
        setDefaultDatabasePath(path);
        const QString saved = file(QStringLiteral("padded-saved.mdb"));
        QVERIFY(SaveParameterFile(saved));
        ParameterTable().clear();
        LoadParameterTable(saved);
        QCOMPARE(ParameterTable()[0].PNO, QStringLiteral("F0-00"));
        QCOMPARE(ParameterTable()[0].Value, QStringLiteral("4.00"));
    }

    // A full disk: the target is unchanged and the message names the cause;
    // temporary files of a killed save go at the next save, a user's stay.
    void fullDiskSaysWhyAndLeftoversGo()
    {
        // The small file system is meant to hold less than the sample database, so copying it
        // there runs out of space.
        test::SmallFileSystem disk(48); // less than the sample database
        if (!disk.ok())
            DR420_SKIP_OR_FAIL(disk.whyNot());
        const QString target = makeDatabase(disk.file(QStringLiteral("mine.mdb")), {row("'F0-00'", "'7'")});
        const QByteArray before = digest(target);
        // Two names that look like a killed save's temporary file and journal, and one with the
        // exact name <target>.part; the check below expects only the first two to be removed.
        for (const char *name : {"mine.mdb.Ab12Cd.part", "mine.mdb.Ab12Cd.part-journal", "mine.mdb.part"}) {
            QFile f(disk.file(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        setDefaultDatabasePath(sampleDatabase());
        LoadParameterTable(sampleDatabase());
        test::RecordingMessages dialogs;
        QVERIFY(!SaveParameterFile(target));
        QCOMPARE(digest(target), before);
        QVERIFY(!dialogs.messages.isEmpty());
        QVERIFY2(dialogs.messages.last().text.contains(QLatin1String("No space left on device")),
                 qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        // After the failed save only the untouched target and the user's plain .part file remain.
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files),
                 (QStringList{"mine.mdb", "mine.mdb.part"}));
        // With room, the same save succeeds.
        ParameterTable().clear();
        // The small default sits in m_dir, outside the full file system; its copy fits, so the
        // save to the same target now succeeds.
        const QString small = makeDatabase(file(QStringLiteral("small-default.mdb")), {row("'F0-00'", "'8'")});
        LoadParameterTable(small);
        setDefaultDatabasePath(small);
        QVERIFY(SaveParameterFile(target));
    }

    // A new-name save must end with the target keeping the mode it had before, here owner
    // read-write plus group read.
    void saveKeepsTheTargetsPermissions()
    {
        const QString def = makeDatabase(file(QStringLiteral("perm-default.mdb")), {row("'F0-00'", "'1'")});
        const QString target = makeDatabase(file(QStringLiteral("perm-target.mdb")), {row("'F0-00'", "'2'")});
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QFile::Permissions mode = QFile::permissions(target);
        setDefaultDatabasePath(def);
        LoadParameterTable(def);
        ParameterTable()[0].Value = QStringLiteral("3");
        QVERIFY(SaveParameterFile(target));
        QCOMPARE(QFile::permissions(target), mode);
        ParameterTable().clear();
        LoadParameterTable(target);
        QCOMPARE(ParameterTable()[0].Value, QStringLiteral("3"));
    }

    void saving2000ValuesIsOneTransaction()
    {
        QStringList rows;
        // Numbers P0000 to P1999 with values 0 to 1999; appending "0" turns P1999's value into
        // 19990, which the last check reads back.
        for (int i = 0; i < 2000; ++i)
            rows << row(QStringLiteral("'P%1'").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("'%1'").arg(i));
        const QString path = makeDatabase(file(QStringLiteral("big.mdb")), rows);
        LoadParameterTable(path);
        QCOMPARE(int(ParameterTable().size()), 2000);
        for (ParameterRecord &r : ParameterTable())
            r.Value += QLatin1String("0");
        QVERIFY(WriteValuesToDatabase(path));
        ParameterTable().clear();
        LoadParameterTable(path);
        QCOMPARE(ParameterTable()[1999].Value, QStringLiteral("19990"));
    }

    // Reads an Access (Jet 3) file through ADOConn: field accessors by column name, walking a
    // recordset to EOF, a non-ASCII table name and case-insensitive text comparison.
    void accessJet3TableWalk()
    {
        const QString dir = test::sharedTestData();
        if (dir.isEmpty())
            DR420_SKIP_OR_FAIL("shared test data not beside the checkout");
        ADOConn db(dir + QStringLiteral("/nwind.mdb"));
        test::RecordingMessages dialogs;
        QVERIFY(db.Open());
        QVERIFY(db.isAccessCopy());
        QVERIFY(db.OpenRecordset(QStringLiteral("select * from Products order by ProductID")));
        QCOMPARE(db.Text(QStringLiteral("ProductName")), QStringLiteral("Chai"));
        QCOMPARE(db.Integer(QStringLiteral("ProductID")), 1);
        bool ok = false;
        // Boolean reports through ok whether the field could be read, so a false result is told
        // apart from a failed read.
        QVERIFY(!db.Boolean(QStringLiteral("Discontinued"), &ok));
        QVERIFY(ok);
        int discontinued = 0, rows = 0;
        for (; !db.IsEOF(); db.MoveNext(), ++rows)
            discontinued += db.Boolean(QStringLiteral("Discontinued"));
        QCOMPARE(rows, 77);
        QCOMPARE(discontinued, 8);
        // Non-ASCII table name, Western (1252) text.
        QVERIFY(db.OpenRecordset(QStringLiteral("select count(*) as n from \"Umsätze\"")));
        QVERIFY(db.Integer(QStringLiteral("n")) > 0);
        QVERIFY(db.OpenRecordset(QStringLiteral("select count(*) as n from Customers where Region is null")));
        QVERIFY(db.Integer(QStringLiteral("n")) > 0);
        QVERIFY(db.OpenRecordset(QStringLiteral("select CompanyName from Customers where CustomerID='FRANS'")));
        QVERIFY(!db.IsEOF());
        // Text compares without case, as Jet does.
        QVERIFY(db.OpenRecordset(QStringLiteral("select CompanyName from Customers where CustomerID='frans'")));
        QVERIFY(!db.IsEOF());
        // One side is lowered while the other keeps its case, so a count above 800 shows joins
        // also compare text without case.
        QVERIFY(db.OpenRecordset(QStringLiteral("select count(*) as n from Orders O, Customers C "
                                                "where lower(O.CustomerID)=C.CustomerID")));
        QVERIFY(db.Integer(QStringLiteral("n")) > 800);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void jetTextRulesKeepEveryParameter()
    {
        // What the importer makes of a genuine Jet parameter file: "" in text
        // columns arrives as NULL, and keys differ in case.
        const QString path = makeDatabase(
            file(QStringLiteral("jetlike.mdb")),
            {"INSERT INTO Parameter VALUES('F0-00','f0',NULL,NULL,2,0,0,NULL,NULL,0,NULL,0,NULL,0,0,0)",
             "INSERT INTO Parameter VALUES('F0-01','F0','Name',NULL,2,0,0,'1',NULL,0,'9',0,'0',0,0,0)"});
        test::RecordingMessages dialogs;
        LoadResult plain = LoadParameterTable(path);
        // Read as plain SQLite, F0-00 is dropped: its Value is NULL and 'f0' does not match group
        // 'F0'.
        QCOMPARE(plain.loaded, 1); // as a SQLite file: NULL is NULL, "f0" is no group of "F0"
        ParameterTable().clear();
        // The same rows in a copy with Jet's text comparison.
        const QString nocase = makeDatabase(
            file(QStringLiteral("jetlike-nocase.mdb")),
            {"CREATE TABLE Groups (GroupNO TEXT COLLATE NOCASE, GroupName TEXT COLLATE NOCASE)",
             "CREATE TABLE Parameter (PNO TEXT COLLATE NOCASE, GroupNO TEXT COLLATE NOCASE, Name TEXT, Description "
             "TEXT, RW INTEGER, Sign INTEGER, ZPoint INTEGER, Value TEXT, Unit TEXT, MaxLmt INTEGER, MaxVal TEXT, "
             "MinLmt INTEGER, MinVal TEXT, MultiLmt INTEGER, InputType INTEGER, ItemGroupNO INTEGER)",
             "INSERT INTO Groups VALUES('F0','Basic')",
             "INSERT INTO Parameter VALUES('F0-00','f0',NULL,NULL,2,0,0,NULL,NULL,0,NULL,0,NULL,0,0,0)",
             "INSERT INTO Parameter VALUES('F0-01','F0','Name',NULL,2,0,0,'1',NULL,0,'9',0,'0',0,0,0)"},
            false);
        // NullText::Empty turns NULL text into an empty string, and the NOCASE columns let 'f0'
        // find group F0, so both rows load.
        const LoadResult jet = LoadParameterTable(nocase, NullText::Empty);
        QCOMPARE(jet.loaded, 2); // and no SelectTable: fine, nobody needs one
        QVERIFY(jet.skipped.isEmpty());
        ParameterRecord r;
        QVERIFY(FindParameter(QStringLiteral("F0-00"), r));
        QCOMPARE(r.Name, QString());
        QCOMPARE(r.Value, QString());
        QCOMPARE(r.GroupName, QStringLiteral("Basic"));
        // The update finds the row whatever the case of its number.
        ParameterTable()[0].Value = QStringLiteral("5");
        // Changing the number's case checks that the write matches rows by the file's collation,
        // not by exact text.
        ParameterTable()[0].PNO = QStringLiteral("f0-00");
        QVERIFY(WriteValuesToDatabase(nocase));
        ParameterTable().clear();
        LoadParameterTable(nocase, NullText::Empty);
        QVERIFY(FindParameter(QStringLiteral("F0-00"), r));
        QCOMPARE(r.Value, QStringLiteral("5"));
    }

    // Only a row whose input type takes an option list needs SelectTable; F0-06 (InputType -1,
    // ItemGroupNO 6) is skipped with a reason, while the plain F0-00 row still loads.
    void missingSelectTableOnlyMattersToSelections()
    {
        const QString path = makeDatabase(
            file(QStringLiteral("noselect.mdb")),
            {"CREATE TABLE Groups (GroupNO TEXT, GroupName TEXT)",
             "CREATE TABLE Parameter (PNO TEXT, GroupNO TEXT, Name TEXT, Description TEXT, RW INTEGER, Sign INTEGER, "
             "ZPoint INTEGER, Value TEXT, Unit TEXT, MaxLmt INTEGER, MaxVal TEXT, MinLmt INTEGER, MinVal TEXT, "
             "MultiLmt INTEGER, InputType INTEGER, ItemGroupNO INTEGER)",
             "INSERT INTO Groups VALUES('F0','Basic')", row("'F0-00'", "'1'"),
             "INSERT INTO Parameter VALUES('F0-06','F0','Direction',NULL,2,0,0,'0',NULL,0,'1',0,'0',0,-1,6)"},
            false);
        test::RecordingMessages dialogs;
        const LoadResult r = LoadParameterTable(path);
        QVERIFY(r.opened);
        QCOMPARE(r.loaded, 1);
        QCOMPARE(r.skipped.size(), 1);
        QVERIFY2(r.skipped.first().startsWith(QLatin1String("F0-06: its option list needs the table SelectTable")),
                 qPrintable(r.skipped.first()));
    }

    // Only checks that a Jet 4 file opens and its rows can be walked to the end.
    void accessJet4TableWalk()
    {
        const QString dir = test::sharedTestData();
        if (dir.isEmpty())
            DR420_SKIP_OR_FAIL("shared test data not beside the checkout");
        ADOConn db(dir + QStringLiteral("/DateTestDatabase.mdb"));
        QVERIFY(db.Open());
        QVERIFY(db.OpenRecordset(QStringLiteral("select * from DateTest")));
        QVERIFY(!db.IsEOF());
        int rows = 0;
        for (; !db.IsEOF(); db.MoveNext())
            ++rows;
        QVERIFY(rows > 0);
    }

    // An Access file opens but has no Parameter table: nothing loads and one message names the
    // table.
    void accessFileWithoutParameterTable()
    {
        const QString dir = test::sharedTestData();
        if (dir.isEmpty())
            DR420_SKIP_OR_FAIL("shared test data not beside the checkout");
        test::RecordingMessages dialogs;
        const LoadResult result = LoadParameterTable(dir + QStringLiteral("/nwind.mdb"));
        QVERIFY(result.opened);
        QCOMPARE(result.loaded, 0);
        QVERIFY(ParameterTable().empty());
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages.first().text.contains(QLatin1String("Parameter")));
    }

    // Code page 0 is treated like 936 and maps to GBK; other code pages map to "CP" followed by
    // their number.
    void jet3CodePageRule()
    {
        QCOMPARE(jet3Charset(936), QStringLiteral("GBK"));
        QCOMPARE(jet3Charset(0), QStringLiteral("GBK"));
        QCOMPARE(jet3Charset(1252), QStringLiteral("CP1252"));
        QCOMPARE(jet3Charset(1251), QStringLiteral("CP1251"));
    }
};

// Creates a QCoreApplication with no GUI before running the cases, which sampleDatabase needs for
// applicationDirPath.
QTEST_GUILESS_MAIN(TestParameterStore)
#include "tst_parameterstore.moc"
