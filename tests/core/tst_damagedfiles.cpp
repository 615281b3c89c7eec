// Damaged and hostile parameter files fail quickly with one clear message;
// the parameter table and this process come through unharmed.
#include "TestSupport.h"
#include "paramdb/ParameterRecord.h"
#include "paramdb/ParameterStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace dr420;

namespace {
// A cut copy of a shared test file, or empty when the data is not there.
QString cutCopy(const QTemporaryDir &dir, const QString &name, qint64 bytes)
{
    const QString shared = test::sharedTestData();
    // An empty result tells the caller to skip or fail because the data is missing.
    if (shared.isEmpty())
        return QString();
    QFile in(shared + QLatin1Char('/') + name);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    // The name carries the cut length, e.g. "nwind-1500000.mdb". A length of 0 gives a "-0" suffix
    // and copies the whole file.
    const QString path = dir.filePath(QStringLiteral("%1-%2.mdb").arg(name.section(QLatin1Char('.'), 0, 0)).arg(bytes));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes > 0 ? in.read(bytes) : in.readAll());
    return path;
}

// Creates an SQLite file at `path` on a connection named "fixture" and runs the statements in
// order. Any failing statement ends the whole test process with `qFatal`. The connection is
// removed after its scope closes, and the path is returned.
QString makeSqlite(const QString &path, const QStringList &statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        for (const QString &s : statements)
            if (!q.exec(s))
                qFatal("fixture statement failed: %s", qPrintable(s));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return path;
}

// Every generated file gets an empty or one-row Groups table beside its Parameter table.
const QString kGroups = QStringLiteral("CREATE TABLE Groups (GroupNO TEXT, GroupName TEXT)");
// The 16 Parameter columns in the order the INSERTs below give their values.
const QString kColumns = QStringLiteral(
    "PNO, GroupNO, Name, Description, RW, Sign, ZPoint, Value, Unit, MaxLmt, MaxVal, MinLmt, MinVal, MultiLmt, "
    "InputType, ItemGroupNO");

// Sanitizer builds carry shadow memory and a quarantine of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kResidentBoundMb = 1500;
#else
// The bound is in MB and applies to peak resident memory.
constexpr long kResidentBoundMb = 400;
#endif

// Divides `ru_maxrss` by 1024, taking it as kilobytes as Linux reports it. This is a peak, so it
// also covers earlier rows.
long maxResidentMb(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss / 1024;
}
} // namespace

class TestDamagedFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void damagedFilesFailFastAndLeaveTheTable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        // Text the single message shown must contain.
        QTest::addColumn<QString>("said");
        const QString damaged = QStringLiteral("damaged or incompletely copied");
        QTest::newRow("fuzzed Jet 4 file") << "shared" << "damaged-props-loop.mdb" << qint64(0) << damaged;
        QTest::newRow("half-copied Jet 4 file") << "shared" << "datetest-half-copied.mdb" << qint64(0) << damaged;
        // Cut lengths found by scanning in steps: the reader loops on these.
        QTest::newRow("nwind cut at 1 500 000") << "shared" << "nwind.mdb" << qint64(1500000) << damaged;
        QTest::newRow("nwind cut at 1 525 000") << "shared" << "nwind.mdb" << qint64(1525000) << damaged;
        // The recursive query has no stop condition and its outer `WHERE x < 0` never matches, so
        // only a time limit ends the read.
        QTest::newRow("recursive view") << "recursive view" << "" << qint64(0) << "took more than 5 s";
        // A view yielding a million rows, above the 100000 limit.
        QTest::newRow("a million parameters") << "too many" << "" << qint64(0) << "more than 100000 parameters";
    }
    void damagedFilesFailFastAndLeaveTheTable()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(QString, said);
        QString path;
        if (kind == QLatin1String("shared")) {
            path = cutCopy(m_dir, name, bytes);
            if (path.isEmpty())
                DR420_SKIP_OR_FAIL("shared test data not beside the checkout");
        } else if (kind == QLatin1String("recursive view")) {
            path = makeSqlite(m_dir.filePath(QStringLiteral("recursive.mdb")),
                              {kGroups, QStringLiteral("CREATE VIEW Parameter AS WITH RECURSIVE c(x) AS (SELECT 1 UNION "
                                                       "ALL SELECT x+1 FROM c) SELECT 'F0-00' AS PNO, 'F0' AS GroupNO FROM "
                                                       "c WHERE x < 0")});
        } else {
            path = makeSqlite(m_dir.filePath(QStringLiteral("million.mdb")),
                              {kGroups, QStringLiteral("CREATE VIEW Parameter AS WITH RECURSIVE c(x) AS (SELECT 1 UNION "
                                                       "ALL SELECT x+1 FROM c WHERE x < 1000000) SELECT 'F' || x AS PNO, "
                                                       "'F0' AS GroupNO FROM c")});
        }
        ParameterRecord kept;
        kept.PNO = QStringLiteral("F0-11");
        kept.Value = QStringLiteral("42.00"); // read from the drive, not saved
        // The table starts with one record whose value was changed but not saved, so losing it
        // would show.
        ParameterTable() = {kept};
        std::vector<ParameterRecord> before;
        // The swap leaves the global table empty while loading, as the editor has it then.
        before.swap(ParameterTable()); // as the editor keeps it while opening
        test::RecordingMessages dialogs;
        QElapsedTimer t;
        t.start();
        const LoadResult r = LoadParameterTable(path);
        const qint64 ms = t.elapsed();
        // A failed load has either not opened the file or loaded nothing.
        QVERIFY(!r.opened || r.loaded == 0);
        QVERIFY2(ms < 10000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        // Exactly one message is shown, and it must contain the row's text.
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().text.contains(said), qPrintable(dialogs.messages.first().text));
        // A failed load leaves nothing behind in the table.
        QVERIFY(ParameterTable().empty());
        ParameterTable().swap(before);
        // The unsaved 42.00 survives the swap back.
        QCOMPARE(ParameterTable().front().Value, QStringLiteral("42.00"));
        // Neither this process nor the reader grew large.
        QVERIFY2(maxResidentMb(RUSAGE_SELF) < kResidentBoundMb, qPrintable(QString::number(maxResidentMb(RUSAGE_SELF))));
        // Covers child processes already waited for, such as a reader run apart from this process.
        QVERIFY2(maxResidentMb(RUSAGE_CHILDREN) < kResidentBoundMb,
                 qPrintable(QString::number(maxResidentMb(RUSAGE_CHILDREN))));
    }

    void cliListOfADamagedFile()
    {
        const QString path = cutCopy(m_dir, QStringLiteral("damaged-props-loop.mdb"), 0);
        if (path.isEmpty())
            DR420_SKIP_OR_FAIL("shared test data not beside the checkout");
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dr420-cli"), {"list", path});
        QVERIFY(p.waitForFinished(20000));
        // Exit 2 with nothing on stdout.
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QList<QByteArray> lines = p.readAllStandardError().trimmed().split('\n');
        // The failure text is cut to 2000 characters in case stderr is flooded.
        QVERIFY2(lines.size() <= 2, lines.join('\n').left(2000).constData()); // the message, and the no-parameters line
        QVERIFY(lines.first().contains("damaged or incompletely copied"));
    }

    void loaderReasonsNameTheColumn()
    {
        // Five rows, of which only F0-04 is valid. Each other row breaks one rule, so each reason
        // names the parameter and the column.
        const QString path = makeSqlite(
            m_dir.filePath(QStringLiteral("reasons.mdb")),
            {kGroups, QStringLiteral("INSERT INTO Groups VALUES('F0','Basic')"),
             QStringLiteral("CREATE TABLE Parameter (%1)").arg(kColumns),
             QStringLiteral("CREATE TABLE SelectTable (ItemGroupNO, \"Index\", Value, Description)"),
             QStringLiteral("INSERT INTO Parameter VALUES('F0-00','F0','N',NULL,'two',0,0,'1',NULL,0,'9',0,'0',0,0,0)"),
             QStringLiteral("INSERT INTO Parameter VALUES('F0-01','F0','N',NULL,2,0,300,'1',NULL,0,'9',0,'0',0,0,0)"),
             QStringLiteral("INSERT INTO Parameter VALUES('F0-02','F0','N',NULL,NULL,0,0,'1',NULL,0,'9',0,'0',0,0,0)"),
             QStringLiteral("INSERT INTO Parameter VALUES('F0-' || char(10) || '03','F0','N',NULL,2,0,0,'1',NULL,0,'9',0,'0',0,0,0)"),
             QStringLiteral("INSERT INTO Parameter VALUES('F0-04','F0','N',NULL,2,0,2,'1',NULL,0,'9',0,'0',0,0,0)")});
        test::RecordingMessages dialogs;
        ParameterTable().clear();
        const LoadResult r = LoadParameterTable(path);
        // Only F0-04 loads. The other four are listed as skipped with their reasons.
        QCOMPARE(r.loaded, 1);
        QCOMPARE(r.skipped, (QStringList{"F0-\uFFFD03: the number holds control characters",
                                         "F0-00: not a number in RW", "F0-01: ZPoint 300 is outside 0..255",
                                         "F0-02: no value in RW"}));
    }
};

QTEST_GUILESS_MAIN(TestDamagedFiles)
#include "tst_damagedfiles.moc"
