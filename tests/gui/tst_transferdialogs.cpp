/*
 * Tests the parameter read and write flow of the editor: refusals in CParaView, the CRWProgressDlg
 * transfer dialog with its sorted result lines, summary and progress bar, a run stopped partway,
 * and TransferRun against a simulated drive that is silent or unplugged. init reloads the
 * parameter table from the sample database and resets the link settings before each test. Tests
 * that need a real wire open a SerialLinkDriver on the simulator's slave path, install it with
 * setLinkDriver and remove it at the end; the other tests use test::ScriptedLink. readParameters
 * and writeParameters block inside their own modal dialog, so DialogWatcher collects that dialog's
 * results from the event loop, and HookedLink lets a test act at an exact command in the middle of
 * a run.
 */
#include "DriveSimulator.h"
#include "GuiTestSupport.h"
#include "controls/ComboListCtrl.h"
#include "controls/MyProgressCtrl.h"
#include "editor/EditDialogs.h"
#include "editor/ParaView.h"
#include "editor/RWProgressDlg.h"
#include "link/LinkTrace.h"
#include "link/SerialLinkDriver.h"
#include "paramdb/DriveTransfer.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"
#include "scope/SamplingState.h"
#include <QPushButton>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using namespace dr420;

namespace {
QString sampleDatabase()
{
    // The sample database must sit next to the test binary.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

// Closes the transfer dialog once its run is over, remembering what it showed.
struct DialogWatcher {
    QStringList lines;
    QStringList tips;
    QString summary;
    QString title;
    // A value of -1 means poll never reached a finished dialog.
    int progress = -1;
    void arm()
    {
        // arm must be called before the call that opens the modal dialog. The zero-delay timer
        // only fires once that dialog's event loop is running, and poll then retries every 20 ms.
        QTimer::singleShot(0, [this] { poll(); });
    }
    void poll()
    {
        // Any other active modal widget, or none, is ignored until the transfer dialog appears and
        // finishes.
        auto *dialog = qobject_cast<CTransferProgressDlg *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isFinished()) {
            QTimer::singleShot(20, [this] { poll(); });
            return;
        }
        title = dialog->windowTitle();
        for (int i = 0; i < dialog->lines()->count(); ++i) {
            lines << dialog->lines()->item(i)->text();
            tips << dialog->lines()->item(i)->toolTip();
        }
        summary = dialog->summary()->text();
        progress = dialog->bar()->value();
        // Closing the dialog lets the blocking read or write call return, so the test continues
        // with these fields filled in.
        dialog->close();
    }
};

// Our serial driver with a hook that runs in the middle of a transfer, on
// the dialog's own thread, after `after` commands.
class HookedLink final : public LinkDriver
{
public:
    // The inner driver must outlive this wrapper. The hook may be empty.
    HookedLink(SerialLinkDriver &inner, int after, std::function<void()> hook)
        : m_inner(inner), m_after(after), m_hook(std::move(hook))
    {
    }
    int open(int p, int b, int pa, int d, int s) override { return m_inner.open(p, b, pa, d, s); }
    void close() override { m_inner.close(); }
    int readRegister(uint8_t st, uint16_t a, uint32_t *v) override { return m_inner.readRegister(st, a, v); }
    int writeRegister(uint8_t st, uint16_t a, uint16_t v) override { return m_inner.writeRegister(st, a, v); }
    int bytesAvailable() override { return m_inner.bytesAvailable(); }
    int receive(uint8_t *d, uint32_t *u, int r) override { return m_inner.receive(d, u, r); }
    int command(uint8_t code, const uint8_t *data, uint8_t *response) override
    {
        // The counter counts every command and only increases, so the hook fires once, just before
        // command number `after` (counting from 1) is sent. With after = 20, for example, the hook
        // runs after 19 commands have completed.
        if (++m_commands == m_after && m_hook)
            m_hook();
        return m_inner.command(code, data, response);
    }
private:
    SerialLinkDriver &m_inner;
    int m_after;
    int m_commands = 0;
    std::function<void()> m_hook;
};

// Rows are searched by the text in their first column. The result is -1 when no row matches.
int rowOf(CComboListCtrl *list, const QString &pno)
{
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 0)->text() == pno)
            return r;
    return -1;
}
} // namespace

class TestTransferDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The table is cleared before loading so that values changed by an earlier test do not
        // carry over.
        ParameterTable().clear();
        LoadParameterTable(sampleDatabase());
        LinkSettings() = LinkSettingsData{};
    }

    void refusalsBeforeAnyDialog_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        // Each row pairs the action and the connection probe's answer with the one message box
        // expected. The not-connected refusals have no icon.
        QTest::newRow("read, not connected") << false << false << "Serial port not connected!" << "Parameter read" << int(MessageIcon::None);
        QTest::newRow("read, nothing ticked") << false << true << "Please select the parameter to be read!" << "Parameter read" << int(MessageIcon::Information);
        QTest::newRow("write, not connected") << true << false << "Serial port not connected!" << "Parameter writing" << int(MessageIcon::None);
        QTest::newRow("write, nothing ticked") << true << true << "Please select the parameter to be written!" << "Parameter write" << int(MessageIcon::Information);
    }
    void refusalsBeforeAnyDialog()
    {
        QFETCH(bool, write);
        QFETCH(bool, connected);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CParaView view;
        view.setConnectionProbe([connected] { return connected; });
        // No row is ticked, so a connected view refuses because nothing is selected.
        write ? view.writeParameters() : view.readParameters();
        QCOMPARE(dialogs.texts(), QStringList{text});
        QCOMPARE(dialogs.messages.first().caption, caption);
        QCOMPARE(int(dialogs.messages.first().icon), icon);
        QVERIFY(link.calls().isEmpty());
        // While sampling: nothing at all.
        samplingActive() = true;
        write ? view.writeParameters() : view.readParameters();
        samplingActive() = false;
        // The count is still the single message from the first call.
        QCOMPARE(dialogs.messages.size(), 1);
    }

    void readDialogShowsSortedLinesAndRefreshesTheList()
    {
        test::ScriptedLink link;
        // U0-06 "Output torque": signed, ZPoint 1.
        link.registers.insert(PnoToAddress(QStringLiteral("U0-06")), 0xFFF6);
        // U0-01 never answers, so it produces a failure line with "no answer" as its tooltip.
        link.failingAddresses.insert(PnoToAddress(QStringLiteral("U0-01")));
        CParaView view;
        view.setConnectionProbe([] { return true; });
        view.tree()->setCurrentItem(view.tree()->topLevelItem(0)->child(15)); // U0
        // Rows are ticked out of order (6, 1, 0), yet the result lines come out sorted by number.
        for (int r : {6, 1, 0})
            view.list()->setChecked(r, true);
        DialogWatcher watcher;
        watcher.arm();
        view.readParameters();
        QCOMPARE(watcher.title, QStringLiteral("Read Function Code From DR420"));
        QCOMPARE(watcher.lines, (QStringList{"Function Code U0-00 Read successful!", "Function Code U0-01 Read Failure!",
                                             "Function Code U0-06 Read successful!"}));
        QCOMPARE(watcher.summary, QStringLiteral("1 function code read failed!"));
        QCOMPARE(watcher.tips, (QStringList{QString(), QStringLiteral("no answer"), QString()})); // why, beside the line
        // The bar reaches 100 even though one parameter failed.
        QCOMPARE(watcher.progress, 100);
        QCOMPARE(view.list()->item(6, 2)->text(), QStringLiteral("-1.0"));

        // Read in an order that is not the sorted one: the lines still sort.
        CRWProgressDlg dialog({QStringLiteral("U0-06"), QStringLiteral("U0-01"), QStringLiteral("U0-00")});
        link.failingAddresses.clear();
        // Only the calls after this index belong to the dialog's run.
        const int before = link.calls().size();
        dialog.show();
        QTRY_VERIFY(dialog.isFinished());
        QStringList order;
        for (const auto &c : link.calls().mid(before))
            order << QString::number(c.b, 16);
        QCOMPARE(order, (QStringList{QString::number(PnoToAddress(QStringLiteral("U0-06")), 16),
                                     QString::number(PnoToAddress(QStringLiteral("U0-01")), 16),
                                     QString::number(PnoToAddress(QStringLiteral("U0-00")), 16)}));
        QStringList lines;
        for (int i = 0; i < dialog.lines()->count(); ++i)
            lines << dialog.lines()->item(i)->text();
        QCOMPARE(lines, (QStringList{"Function Code U0-00 Read successful!", "Function Code U0-01 Read successful!",
                                     "Function Code U0-06 Read successful!"}));
    }

    void progressBarPaintsItsShare()
    {
        CMyProgressCtrl bar;
        bar.resize(200, 20);
        bar.setValue(25);
        // 25% of 200 pixels is 50, so pixel 48 is filled and pixel 52 shows the button colour.
        QCOMPARE(bar.doneWidth(200), 50);
        QCOMPARE(bar.percentText(), QStringLiteral("25%"));
        const QImage img = bar.grab().toImage();
        QCOMPARE(img.pixelColor(10, 10), QColor(128, 128, 255));
        QCOMPARE(img.pixelColor(48, 2), QColor(128, 128, 255));
        QCOMPARE(img.pixelColor(52, 2), bar.palette().color(QPalette::Button));
        QCOMPARE(img.pixelColor(150, 2), bar.palette().color(QPalette::Button));
        // The top-left pixel is filled, which shows no frame is drawn.
        QCOMPARE(img.pixelColor(0, 0), QColor(128, 128, 255)); // no frame around it
        bar.setValue(100);
        QCOMPARE(bar.percentText(), QStringLiteral("100%"));
        // At 100% the bottom-right pixel, (199, 19), is filled as well.
        QCOMPARE(bar.grab().toImage().pixelColor(199, 19), QColor(128, 128, 255));
    }

    // The close box, Escape and Stop during the run each end it after the
    // parameter at hand; the dialog stays with the result until it is closed.
    // Meanwhile the list is repainted every 45 ms of the run, at a request
    // after the one that showed the lines: with every answer 50 ms in
    // coming, at least at every second parameter, however loaded the
    // machine.
    void closingDuringTheRunStopsItAndTheDialogStays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close box") << "close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Stop") << "stop";
    }
    void closingDuringTheRunStopsItAndTheDialogStays()
    {
        QFETCH(QString, how);
        sim::SimOptions o;
        o.wireTime = true;
        o.baud = 19200;
        // Every answer arrives 50 ms late, which keeps each parameter at 50 ms or more.
        o.lateEvery = 1; // within the link's answer time-out
        o.lateMs = 50;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 19200, 0));
        QStringList numbers;
        // The run takes the first 60 parameters in table order.
        for (const ParameterRecord &r : ParameterTable())
            if (numbers.size() < 60)
                numbers << r.PNO;
        CRWProgressDlg dialog(numbers);
        bool triedWhileRunning = false;
        bool stayedOpen = false;
        int repaintsAtStop = 0;
        // The hook runs inside the run, before the 20th command is sent. It records the repaints
        // so far, ends the run in the chosen way, and checks that the dialog is still visible.
        HookedLink hooked(link, 20, [&] {
            repaintsAtStop = dialog.repaints(); // in the 19 parameters before
            triedWhileRunning = dialog.isRunning();
            if (how == QLatin1String("close"))
                dialog.close();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.stopButton()->click();
            stayedOpen = dialog.isVisible();
        });
        // The wrapper is installed after the dialog is built and before show, so every command of
        // the run passes through its counter.
        setLinkDriver(&hooked);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 20000);
        QVERIFY(triedWhileRunning);
        QVERIFY(stayedOpen);
        QVERIFY(dialog.isVisible());
        const int done = dialog.run().done();
        // At least the 20 parameters up to and including the one in progress must complete, and
        // the run may go no more than 22 past the stop.
        QVERIFY2(done >= 20 && done <= 22, qPrintable(QString::number(done)));
        QVERIFY(dialog.run().stopped());
        // Untried parameters count as failed. With done = 20, for example, the summary reads "40
        // function code read failed!" followed by "Stopped after 20 of 60 parameters."
        QCOMPARE(dialog.summary()->text(), QStringLiteral("%1 function code read failed!\nStopped after %2 of 60 parameters.")
                                               .arg(60 - done)
                                               .arg(done));
        // With a repaint at least every second parameter, the 19 parameters before the hook give
        // at least 9 repaints.
        QVERIFY2(repaintsAtStop >= 9, qPrintable(QString::number(repaintsAtStop)));
        // None of the completed parameters failed, so every failure in the summary is an untried
        // parameter.
        QCOMPARE(dialog.run().failures(), 0);
        // Now the result stays until the engineer closes it.
        QTest::qWait(100);
        QVERIFY(dialog.isVisible());
        // Once the run has finished, Escape closes the dialog.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        // The global driver is reset so it does not keep pointing at local drivers that are about
        // to be destroyed.
        setLinkDriver(nullptr);
    }

    void readAndWriteAgainstTheSimulator_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::newRow("RS232") << false;
        QTest::newRow("RS485") << true;
    }
    void readAndWriteAgainstTheSimulator()
    {
        QFETCH(bool, rs485);
        sim::SimOptions o;
        o.rs485 = rs485;
        // The simulator's station and the station in LinkSettings are both set to 3, so frames are
        // addressed to the drive that answers.
        o.station = 3;
        o.database = sampleDatabase();
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        const uint16_t f011 = PnoToAddress(QStringLiteral("F0-11"));
        drive.defineRegister(f011, 4321); // the drive holds 43.21 s
        SerialLinkDriver link;
        setLinkDriver(&link);
        LinkSettings().rs485 = rs485;
        LinkSettings().station = 3;
        QVERIFY(link.openDevice(drive.slavePath(), 115200, rs485 ? 2 : 0));

        CParaView view;
        view.setConnectionProbe([] { return true; });
        // Ticking select all marks every F0 row, so both the read and the write cover the whole
        // group.
        view.tree()->setCurrentItem(view.tree()->topLevelItem(0)->child(1)); // F0
        view.selectAll()->setChecked(true);
        // An edit in the list is unsaved work until a read replaces it or a write puts it on the drive.
        QString typed;
        // This replaces the interactive edit dialog. It stores the typed value straight into that
        // parameter's table entry and reports the edit as accepted.
        setEditDialogRunner([&typed](EditDialogKind, const QString &pno, QWidget *) {
            ParameterTable()[size_t(FindParameterIndex(pno))].Value = typed;
            return true;
        });
        typed = QStringLiteral("1.00");
        // F0-11 is marked as edited. The read then overwrites it with the drive's 43.21 and clears
        // the mark.
        view.editRow(rowOf(view.list(), QStringLiteral("F0-11")));
        QCOMPARE(view.editedNumbers(), QStringList{QStringLiteral("F0-11")});
        DialogWatcher reading;
        reading.arm();
        view.readParameters();
        QCOMPARE(reading.summary, QStringLiteral("0 function code read failed!"));
        QCOMPARE(view.list()->item(rowOf(view.list(), QStringLiteral("F0-11")), 2)->text(), QStringLiteral("43.21"));
        QVERIFY(!view.hasUnsavedEdits());

        // Edit a value and write the group back.
        typed = QStringLiteral("12.50");
        // F0-13 becomes 12.50, which the write sends as the raw value 1250.
        view.editRow(rowOf(view.list(), QStringLiteral("F0-13")));
        QVERIFY(view.hasUnsavedEdits());
        // The runner is removed so nothing later calls the lambda, which captures the local typed.
        setEditDialogRunner(nullptr);
        DialogWatcher writing;
        writing.arm();
        view.writeParameters();
        QCOMPARE(writing.title, QStringLiteral("Write Function Code In DR420"));
        QCOMPARE(writing.summary, QStringLiteral("0Function code write failed!"));
        QVERIFY(!view.hasUnsavedEdits());
        QCOMPARE(drive.registerValue(PnoToAddress(QStringLiteral("F0-13"))), uint16_t(1250));
        // F0-11 still holds 4321 because the read loaded that value and the write sent it back
        // unchanged.
        QCOMPARE(drive.registerValue(f011), uint16_t(4321));
        setLinkDriver(nullptr);
    }

    void deadDriveEndsTheReadSoon_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("boundMs");
        // A silent drive is allowed 150 ms per parameter across 30 parameters. An unplugged device
        // gets 1 s for 100 parameters, far less than trying each one would take.
        QTest::newRow("silent drive, 30 parameters") << false << 30 << 30 * 150;
        QTest::newRow("unplugged, 100 parameters") << true << 100 << 1000;
    }
    void deadDriveEndsTheReadSoon()
    {
        QFETCH(bool, unplug);
        QFETCH(int, count);
        QFETCH(int, boundMs);
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        SerialLinkDriver link;
        setLinkDriver(&link);
        QVERIFY(link.openDevice(drive.slavePath(), 115200, 0));
        // In silent mode the device stays but nothing answers; unplug makes the serial device
        // disappear.
        unplug ? drive.unplug() : drive.setSilent(true);
        QStringList numbers;
        for (const ParameterRecord &r : ParameterTable())
            if (numbers.size() < count)
                numbers << r.PNO;
        // The run is driven directly with step, without any dialog.
        TransferRun run(TransferRun::Read, numbers);
        LinkTraceRing frames;
        setLinkTraceSink(&frames);
        // The scope guard removes the trace sink even if a check fails and the test returns early.
        const auto untrace = qScopeGuard([] { setLinkTraceSink(nullptr); });
        QElapsedTimer t;
        t.start();
        while (!run.finished())
            run.step();
        // The run ends early: what it never tried counts as not done. A
        // silent drive costs a time-out for each of the first three, none
        // sent twice (it never answered); a gone device, the first.
        QCOMPARE(run.failures(), unplug ? 1 : AnswerGuard::kGiveUpAfter);
        QCOMPARE(run.failures() + run.notDone(), count);
        QStringList sent;
        for (const TraceEntry &e : frames.since(0, nullptr))
            if (e.transmit)
                sent << e.fate;
        QCOMPARE(sent, unplug ? QStringList() : QStringList(AnswerGuard::kGiveUpAfter, QStringLiteral("sent")));
        // The summary counts every parameter as failed, whether it was tried or not.
        QCOMPARE(run.summary(), QStringLiteral("%1 function code read failed!").arg(count));
        QCOMPARE(run.endLine(), unplug ? QStringLiteral("The serial device is gone after 0 of %1 parameters").arg(count)
                                       : QStringLiteral("The drive stopped answering after 0 of %1 parameters").arg(count));
        QVERIFY2(t.elapsed() < boundMs, qPrintable(QString::number(t.elapsed())));
        setLinkDriver(nullptr);
    }
};

QTEST_MAIN(TestTransferDialogs)
#include "tst_transferdialogs.moc"
