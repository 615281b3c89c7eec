/*
 * Qt Test cases for the parameter comparison dialog, the drive backup and restore jobs, and the
 * step progress dialog. The helpers reload the sample database into the global parameter table,
 * and init() calls them before every test, so each case starts from the stored values. Drive runs
 * a simulator loaded with those values and installs its serial link as the global link driver for
 * as long as it lives. fileWith saves a changed copy of the defaults as a parameter file and then
 * reloads the defaults, so a test compares the file against an unchanged table. RecordingDialogs
 * supplies the queued answers for file, confirmation and message dialogs, and records what was
 * asked.
 */
#include "DriveSimulator.h"
#include "GuiTestSupport.h"
#include "controls/ComboListCtrl.h"
#include "editor/DriveJobs.h"
#include "editor/ParaCompareDlg.h"
#include "editor/ParaView.h"
#include "editor/StepProgressDlg.h"
#include "link/SerialLinkDriver.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace dr420;

namespace {
// The sample database sits beside the test binary; the table, the default reference and the
// simulator all load from it.
QString sampleDatabase()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

// Clears the global table before loading, so a reload never mixes old and new rows, then sorts the
// parameters and their option lists.
void loadDefaults()
{
    ParameterTable().clear();
    LoadParameterTable(sampleDatabase());
    SortParameterTable();
    SortOptionLists();
}

// Precondition: pno must exist, because FindParameterIndex's result is used directly as an index.
void setValue(const QString &pno, const QString &value)
{
    ParameterTable()[size_t(FindParameterIndex(pno))].Value = value;
}

QString value(const QString &pno)
{
    return ParameterTable()[size_t(FindParameterIndex(pno))].Value;
}

// Column 0 of each row, in display order, so a test can compare which rows a filter left.
QStringList shownNumbers(const CParaCompareDlg &dialog)
{
    QStringList n;
    for (int r = 0; r < dialog.table()->rowCount(); ++r)
        n << dialog.table()->item(r, 0)->text();
    return n;
}

// A simulated drive with the sample values, on our serial link.
struct Drive
{
    sim::DriveSimulator sim;
    SerialLinkDriver link;
    // The options are taken by value and only this copy gets the sample database, so the simulator
    // starts with the same values as the table.
    explicit Drive(sim::SimOptions o = {})
        : sim([&o] {
            o.database = sampleDatabase();
            return o;
        }())
    {
    }
    // Installs the link before opening it and turns RS-485 off. Returns false if either the
    // simulator or the 115200-baud port on its slave path fails to start.
    bool start()
    {
        setLinkDriver(&link);
        LinkSettings().rs485 = false;
        return sim.start() && link.openDevice(sim.slavePath(), 115200, 0);
    }
    // Unregisters the link so no later code reaches this object after it is destroyed.
    ~Drive() { setLinkDriver(nullptr); }
    // Raw register value at the address that PnoToAddress gives for pno.
    uint16_t reg(const char *pno) { return sim.registerValue(PnoToAddress(QLatin1String(pno))); }
};
} // namespace

class TestParaCompare : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The defaults with some values changed, saved as a parameter file.
    QString fileWith(const QString &name, const QList<QPair<QString, QString>> &values)
    {
        // Starts from the defaults so that only the listed values differ in the saved file. The
        // second load puts the table back; an empty path means the save failed.
        loadDefaults();
        for (const auto &[pno, v] : values)
            setValue(pno, v);
        const QString path = m_dir.filePath(name);
        const bool saved = SaveParameterFile(path);
        loadDefaults();
        return saved ? path : QString();
    }

private slots:
    // The default database path is the sample, so the DefaultDatabase reference and the defaults
    // both read the same file.
    void initTestCase()
    {
        test::isolateUserFolders();
        setDefaultDatabasePath(sampleDatabase());
    }
    void init() { loadDefaults(); }

    void fileReferenceListsRealDifferencesOnly()
    {
        test::RecordingDialogs dialogs;
        // Three values are changed, but F0-02 set to "0" counts as equal to its stored value, so
        // only two rows differ.
        const QString file = fileWith(QStringLiteral("line3.mdb"), {{"F0-11", "7.00"}, {"F0-13", "8.00"}, {"F0-02", "0"}});
        QVERIFY(!file.isEmpty());
        // An empty connection probe is enough here because this dialog never reads from the drive.
        CParaCompareDlg dialog({});
        QCOMPARE(dialog.comparison().differences(), 0); // against the default database to start with
        QCOMPARE(dialog.countLabel()->text(), QStringLiteral("0 of 261 parameters differ"));
        // The queued answer stands for the path the user would pick in the next file dialog.
        dialogs.fileAnswers = {file};
        QVERIFY(dialog.chooseReference(CParaCompareDlg::ParameterFile));
        QCOMPARE(dialog.table()->horizontalHeaderItem(3)->text(), QStringLiteral("line3.mdb"));
        QCOMPARE(shownNumbers(dialog), (QStringList{"F0-11", "F0-13"})); // "00" and "0" are one value
        QCOMPARE(dialog.countLabel()->text(), QStringLiteral("2 of 261 parameters differ"));
        QCOMPARE(dialog.table()->item(0, 3)->text(), QStringLiteral("7.00"));

        // With the filter off, every one of the 261 parameters is listed, whether it differs or
        // not.
        dialog.differencesOnly()->setChecked(false);
        QCOMPARE(dialog.table()->rowCount(), 261);
        // The group filter: only F1's parameters, none of which differ.
        dialog.groupFilter()->setCurrentIndex(dialog.groupFilter()->findData(QStringLiteral("F1")));
        QVERIFY(dialog.table()->rowCount() > 0);
        for (const QString &pno : shownNumbers(dialog))
            QVERIFY(pno.startsWith(QLatin1String("F1-")));
        dialog.differencesOnly()->setChecked(true);
        QCOMPARE(dialog.table()->rowCount(), 0);
        dialog.groupFilter()->setCurrentIndex(0);

        // A cancelled file dialog keeps the reference.
        dialogs.fileAnswers = {QString()};
        // An empty answer is a cancelled file dialog: chooseReference returns false and the
        // earlier file's two differences stay.
        QVERIFY(!dialog.chooseReference(CParaCompareDlg::ParameterFile));
        QCOMPARE(dialog.comparison().differences(), 2);
    }

    void tickedReferenceValuesGoIntoTheTable()
    {
        test::RecordingDialogs dialogs;
        const QString file = fileWith(QStringLiteral("wanted.mdb"), {{"F0-11", "7.00"}, {"F0-13", "8.00"}});
        CParaView view;
        view.fillListAll();
        view.compareParameters();
        CParaCompareDlg *dialog = view.compareDialog();
        QVERIFY(dialog);
        dialogs.fileAnswers = {file};
        QVERIFY(dialog->chooseReference(CParaCompareDlg::ParameterFile));
        QSignalSpy changed(dialog, &CParaCompareDlg::tableChanged);
        QCOMPARE(dialog->takeTickedReferenceValues(), 0); // nothing ticked
        // Row 0 is F0-11, since the rows follow the table order F0-11, F0-13.
        dialog->table()->item(0, 0)->setCheckState(Qt::Checked); // F0-11
        // Takes the one ticked reference value into the table and emits tableChanged once. F0-11
        // then no longer differs and leaves the list, while F0-13 keeps its stored 10.00.
        QCOMPARE(dialog->takeTickedReferenceValues(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(value(QStringLiteral("F0-11")), QStringLiteral("7.00"));
        QCOMPARE(value(QStringLiteral("F0-13")), QStringLiteral("10.00"));
        QCOMPARE(shownNumbers(*dialog), QStringList{"F0-13"});
        // The editor's list shows the taken value.
        for (int r = 0; r < view.list()->rowCount(); ++r)
            if (view.list()->item(r, 0)->text() == QLatin1String("F0-11"))
                QCOMPARE(view.list()->item(r, 2)->text(), QStringLiteral("7.00"));

        // CSV of what is shown.
        const QString csv = m_dir.filePath(QStringLiteral("diff.csv"));
        dialogs.fileAnswers = {csv};
        // The export writes only the rows that are shown. The reference column is titled with the
        // file name, so the one remaining line holds F0-13 with 10.00 against 8.00.
        QVERIFY(dialog->exportCsv());
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PNO,Name,Value,wanted.mdb,Unit\nF0-13,Deceleration time 1,10.00,8.00,s\n"));
    }

    void driveReferenceAfterOneWrite()
    {
        test::RecordingDialogs dialogs;
        Drive drive;
        QVERIFY(drive.start());
        // The raw value 1234 is shown with F0-11's two decimals as 12.34, and only this register
        // differs from the sample values.
        drive.sim.defineRegister(PnoToAddress(QStringLiteral("F0-11")), 1234);
        CParaCompareDlg dialog([] { return true; });
        QVERIFY(dialog.chooseReference(CParaCompareDlg::Drive));
        QCOMPARE(shownNumbers(dialog), QStringList{"F0-11"});
        QCOMPARE(dialog.table()->item(0, 3)->text(), QStringLiteral("12.34"));
        QCOMPARE(dialog.table()->horizontalHeaderItem(3)->text(), QStringLiteral("Drive"));
        QCOMPARE(dialogs.messages.size(), 0);
        // Not connected: nothing is read, the reference stays.
        CParaCompareDlg offline([] { return false; });
        // A probe that returns false stops the read before it starts, and the reference choice
        // stays on the default database.
        QVERIFY(!offline.chooseReference(CParaCompareDlg::Drive));
        QCOMPARE(offline.referenceChoice()->currentIndex(), int(CParaCompareDlg::DefaultDatabase));
    }

    void backupThenRestoreAChangedDrive()
    {
        test::RecordingDialogs dialogs;
        Drive drive;
        QVERIFY(drive.start());
        const QString backup = m_dir.filePath(backupFileName(QDateTime(QDate(2026, 12, 10), QTime(15, 30))));
        QVERIFY(backup.endsWith(QLatin1String("DR420 backup 2026-12-10 1530.mdb")));
        dialogs.fileAnswers = {backup};
        // Backs up all 261 parameters of the simulated drive into the queued file, using the name
        // built by backupFileName.
        QVERIFY(backupDriveToFile(nullptr, ParameterTable()));
        QVERIFY2(dialogs.texts().last().startsWith(QLatin1String("Backup saved: 261 parameters")),
                 qPrintable(dialogs.texts().join('|')));
        QVERIFY(dialogs.fileRequests.last().initialPath.startsWith(QLatin1String("DR420 backup ")));

        // The drive is changed; one change can only be undone while it is stopped.
        drive.sim.defineRegister(PnoToAddress(QStringLiteral("F0-11")), 111);
        drive.sim.defineRegister(PnoToAddress(QStringLiteral("F1-02")), 400);
        // Run state 1 is the running state in these tests; later, state 3 lets the restore
        // through.
        drive.sim.setRunState(1);
        // Cancelled at the confirmation: nothing is written.
        dialogs.fileAnswers = {backup};
        dialogs.confirmAnswers = {false};
        drive.sim.clearRequests();
        // A declined confirmation must send no write: no request with code 66 reaches the
        // simulator. The confirmation still lists each planned change with its old and new value.
        QVERIFY(!restoreFileToDrive(nullptr));
        for (const auto &req : drive.sim.requests())
            QVERIFY(req.code != 66);
        QCOMPARE(dialogs.confirmations.last().details,
                 (QStringList{"F0-11 Acceleration time 1: 1.11 -> 10.00 s", "F1-02 Rated voltage: 400 -> 380 V"}));

        dialogs.fileAnswers = {backup};
        dialogs.confirmAnswers = {true};
        // While the drive runs, F0-11 is written back (1000, that is 10.00) but F1-02 is refused,
        // so the restore as a whole reports failure.
        QVERIFY(!restoreFileToDrive(nullptr)); // F1-02 refused while running
        QCOMPARE(drive.reg("F0-11"), uint16_t(1000));
        QCOMPARE(drive.reg("F1-02"), uint16_t(400));
        QVERIFY2(dialogs.texts().last().contains(QLatin1String("Refused while the drive runs:\nF1-02")),
                 qPrintable(dialogs.texts().last()));

        drive.sim.setRunState(3);
        dialogs.fileAnswers = {backup};
        dialogs.confirmAnswers = {true};
        // Once stopped, only F1-02 still differs, so the message reads 1 of 1 and the register
        // becomes 380.
        QVERIFY(restoreFileToDrive(nullptr));
        QCOMPARE(drive.reg("F1-02"), uint16_t(380));
        QVERIFY(dialogs.texts().last().startsWith(QLatin1String("1 of 1 function code(s) restored and verified")));
    }

    void restoreReportsAValueTheDriveDidNotTake()
    {
        test::RecordingDialogs dialogs;
        sim::SimOptions o;
        // The simulator accepts the write to F0-11 but keeps its old value, so the check that
        // reads the value back fails for that parameter.
        o.ignoreWrites = {PnoToAddress(QStringLiteral("F0-11"))};
        Drive drive(o);
        QVERIFY(drive.start());
        const QString file = fileWith(QStringLiteral("kept.mdb"), {{"F0-11", "7.00"}, {"F0-13", "8.00"}});
        dialogs.fileAnswers = {file};
        dialogs.confirmAnswers = {true};
        QVERIFY(!restoreFileToDrive(nullptr));
        QVERIFY2(dialogs.texts().last().contains(QLatin1String("Did not take the value:\nF0-11")),
                 qPrintable(dialogs.texts().last()));
        // The failure on F0-11 does not stop the job: F0-13 is still written as 800, that is 8.00.
        QCOMPARE(drive.reg("F0-13"), uint16_t(800));
    }

    void backupWithAnUnreadableParameterSavesNothing()
    {
        test::RecordingDialogs dialogs;
        Drive drive; // the simulator refuses registers it does not know
        QVERIFY(drive.start());
        // A copy of the table with one extra record, FE-99, which the simulator does not know and
        // so cannot read.
        ParameterList definitions = ParameterTable();
        ParameterRecord ghost = definitions.front();
        ghost.PNO = QStringLiteral("FE-99");
        definitions.push_back(ghost);
        const QString path = m_dir.filePath(QStringLiteral("partial.mdb"));
        dialogs.fileAnswers = {path};
        // A single failed read aborts the backup before any file is written, and the message names
        // the parameter.
        QVERIFY(!backupDriveToFile(nullptr, definitions));
        QVERIFY(!QFile::exists(path));
        QVERIFY2(dialogs.texts().last().contains(QLatin1String("FE-99")), qPrintable(dialogs.texts().last()));
    }

    void stepDialogStopsBetweenSteps()
    {
        int done = 0;
        // The three callables tell when the job is finished, run one step and return its line, and
        // give the progress: done / 10, so 500 steps read as 50.
        CStepProgressDlg dialog(QStringLiteral("Job"),
                                {[&] { return done >= 1000; },
                                 [&] {
                                     QThread::msleep(1);
                                     return QStringLiteral("step %1").arg(++done);
                                 },
                                 [&] { return done / 10; }},
                                true);
        // Each step sleeps 1 ms, so the stop click after 100 ms lands well before step 1000. The
        // dialog checks for it only between steps, and every finished step has added exactly one
        // line.
        QTimer::singleShot(100, &dialog, [&] { QTest::mouseClick(dialog.stopButton(), Qt::LeftButton); });
        dialog.exec();
        QVERIFY(dialog.wasStopped());
        QVERIFY(done > 0 && done < 1000);
        QCOMPARE(dialog.lines()->count(), done);
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestParaCompare)
#include "tst_paracompare.moc"
