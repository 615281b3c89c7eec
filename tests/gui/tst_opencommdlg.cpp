/*
 * Qt tests of the serial port setup dialog and of connecting through it from the main window. Each
 * test writes the settings file into a scratch program folder and maps COM numbers to devices
 * through ComPortMap, usually to a simulated drive's pseudo-terminal. It then builds the dialog
 * and checks its lists, its port description, the Find Drive scan, the rule tying interface to
 * line format, and what Confirm and Cancel leave in the settings and on the link. cleanup resets
 * the shared LinkSettings after each test so a confirmed choice does not carry into the next one.
 */
#include "DriveSimulator.h"
#include "GuiTestSupport.h"
#include "common/PositionalIni.h"
#include "common/ShellRules.h"
#include "controls/BtnST.h"
#include "link/ComPortMap.h"
#include "link/Connection.h"
#include "link/OpenCommDlg.h"
#include "link/SerialLinkDriver.h"
#include "shell/MainFrame.h"
#include "shell/Splash.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QProgressBar>

using namespace dr420;

namespace {
// [PortList] holds the comma lists the combos offer, and [Current] holds the chosen values;
// PositionalIni addresses them as sections 0 and 1. Station 1..16 gives sixteen entries, so index
// 15 is "16", and baud index 4 is "57600". The Cancel test compares the file byte for byte with
// this text.
const QByteArray kSettings = "[PortList]\r\n"
                             "port=COM1,COM2,\r\n"
                             "baudrate=4800,9600,19200,38400,57600,115200\r\n"
                             "station=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n"
                             "interface=RS232-Interface,RS485-Interface\r\n"
                             "protocol=8-N-1,8-N-2(RTU)\r\n"
                             "[Current]\r\n"
                             "port=COM1\r\nbaudrate=115200\r\nstation=1\r\ninterface=RS232-Interface\r\nprotocol=8-N-1\r\n";

// Overwrites the file; the QFile is closed when it goes out of scope, so the content is on disk
// before any dialog reads it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}


// Installs its own SerialLinkDriver as the link driver for as long as the object lives and clears
// it on destruction. Tests declare it before the dialog or frame, so those are destroyed first
// while the driver is still installed.
struct InstalledSerialLink {
    InstalledSerialLink() { setLinkDriver(&link); }
    ~InstalledSerialLink() { setLinkDriver(nullptr); }
    SerialLinkDriver link;
};
} // namespace

class TestOpenCommDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        test::isolateUserFolders();
        CSplash::allow(false);
    }
    // LinkSettings is process-wide, and the confirm tests change its station and baud rate.
    void cleanup() { LinkSettings() = LinkSettingsData{}; }

    void listsFollowTheSettingsFile()
    {
        test::ScratchProgramDir dir;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        COpenCommDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Serial Port Setup"));
        QComboBox *port = dialog.list(PortSettings::Port);
        QCOMPARE(port->count(), 2); // "COM1,COM2," gives exactly two
        QCOMPARE(port->currentText(), QStringLiteral("COM1"));
        QCOMPARE(dialog.list(PortSettings::Baud)->currentText(), QStringLiteral("115200"));
        QCOMPARE(dialog.list(PortSettings::Station)->count(), 16);
        QVERIFY(!port->isEditable());
        QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Cancle"));
    }

    void dialogTellsWhichDeviceThePortIs()
    {
        test::ScratchProgramDir dir;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        // COM1 goes to the running simulator, and COM2 to a path that is never created, which is
        // how the "not present" text is produced.
        QVERIFY(ComPortMap::setEntry(ComPortMap::defaultPath(), 1, drive.slavePath()));
        QVERIFY(ComPortMap::setEntry(ComPortMap::defaultPath(), 2, dir.file(QStringLiteral("gone"))));
        COpenCommDlg dialog;
        QCOMPARE(dialog.portInfo()->text(), QStringLiteral("COM1 = %1: pseudo-terminal").arg(drive.slavePath()));
        dialog.list(PortSettings::Port)->setCurrentIndex(1);
        QCOMPARE(dialog.portInfo()->text(), QStringLiteral("COM2 = %1: not present").arg(dir.file(QStringLiteral("gone"))));
        // The expected text holds only when COM3 maps to no device, so it is checked only on a
        // machine with fewer than three present devices.
        if (ComPortMap::presentDevices().size() < 3)
            QCOMPARE(COpenCommDlg::portDeviceText(3), QStringLiteral("COM3: no device (not present)"));
    }

    // Find Drive scans the chosen port and fills rate, station and
    // interface from what answered; Stop ends it; a silent port says so.
    void findDriveFillsTheDialog_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("station");
        QTest::newRow("RS485 at 38400, station 7") << true << 38400 << 7;
        // Only the RS485 row checks the station (see the check after the scan), so station 1 here
        // is not asserted.
        QTest::newRow("RS232 at 57600") << false << 57600 << 1;
    }
    void findDriveFillsTheDialog()
    {
        QFETCH(bool, rs485);
        QFETCH(int, baud);
        QFETCH(int, station);
        test::ScratchProgramDir dir;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        sim::SimOptions o;
        o.rs485 = rs485;
        o.baud = baud;
        o.station = station;
        sim::DriveSimulator drive(o);
        QVERIFY(drive.start());
        QVERIFY(ComPortMap::setEntry(ComPortMap::defaultPath(), 2, drive.slavePath()));
        COpenCommDlg dialog;
        // Index 1 selects COM2, the entry mapped to the simulator just above.
        dialog.list(PortSettings::Port)->setCurrentIndex(1);
        // The spy exists before the click, so a findFinished emitted during the scan is counted.
        QSignalSpy finished(&dialog, &COpenCommDlg::findFinished);
        dialog.findButton()->click();
        // The scan runs in the background: the dialog reports finding and disables Confirm until
        // the scan ends.
        QVERIFY(dialog.finding());
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("confirmButton"))->isEnabled());
        // A scan tries several rates and stations, so it gets up to 15 s.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(dialog.list(PortSettings::Interface)->currentText(),
                 rs485 ? QStringLiteral("RS485-Interface") : QStringLiteral("RS232-Interface"));
        QCOMPARE(dialog.list(PortSettings::Baud)->currentText(), QString::number(baud));
        if (rs485)
            QCOMPARE(dialog.list(PortSettings::Station)->currentText(), QString::number(station));
        QCOMPARE(dialog.list(PortSettings::Port)->currentText(), QStringLiteral("COM2"));
        QVERIFY2(dialog.findState()->text().startsWith(QLatin1String("Found on COM2: ")), qPrintable(dialog.findState()->text()));
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("confirmButton"))->isEnabled());

        // Stopped half-way on a silent drive: at once, and it says so.
        drive.setSilent(true);
        finished.clear();
        dialog.findButton()->click();
        QTest::qWait(300);
        QElapsedTimer stopping;
        stopping.start();
        // stopFinding must return within 500 ms, and findFinished must still follow within 2 s
        // with the "Stopped" text.
        dialog.stopFinding();
        QVERIFY(stopping.elapsed() < 500);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 2000);
        QVERIFY2(dialog.findState()->text().startsWith(QLatin1String("Stopped; no drive found")), qPrintable(dialog.findState()->text()));
    }

    void missingSettingsGiveEmptyLists()
    {
        test::ScratchProgramDir dir;
        COpenCommDlg dialog;
        QCOMPARE(dialog.list(PortSettings::Port)->count(), 0);
        QCOMPARE(dialog.list(PortSettings::Port)->currentIndex(), -1);
    }

    void secondInterfaceForcesSecondLineFormat()
    {
        test::ScratchProgramDir dir;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        COpenCommDlg dialog;
        QComboBox *line = dialog.list(PortSettings::Protocol);
        // Choosing the second interface moves the line format to its second entry, 8-N-2(RTU), and
        // any later move back to 0 is reverted while that interface stays chosen.
        dialog.list(PortSettings::Interface)->setCurrentIndex(1);
        QCOMPARE(line->currentIndex(), 1);
        line->setCurrentIndex(0);
        QCOMPARE(line->currentIndex(), 1); // changing it back is undone at once
        dialog.list(PortSettings::Interface)->setCurrentIndex(0);
        line->setCurrentIndex(0);
        QCOMPARE(line->currentIndex(), 0);
    }

    void confirmSavesTheChoiceEvenWhenTheDriveIsAway()
    {
        test::ScratchProgramDir dir;
        test::RecordingDialogs dialogs;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        sim::DriveSimulator drive;
        QVERIFY(drive.start());
        drive.setSilent(true);
        ComPortMap::setEntry(ComPortMap::defaultPath(), 1, drive.slavePath());
        InstalledSerialLink installed;
        COpenCommDlg dialog;
        // Station index 15 is "16" and baud index 4 is "57600" in the kSettings lists.
        dialog.list(PortSettings::Station)->setCurrentIndex(15);
        dialog.list(PortSettings::Baud)->setCurrentIndex(4);
        // The drive is silent, so connecting fails and one failure message is shown, yet the
        // choice still reaches LinkSettings and section 1 of the file.
        dialog.confirm();
        QVERIFY(!dialog.connected());
        QCOMPARE(dialogs.texts(), QStringList{"RS232 interface connection failed!"});
        QCOMPARE(LinkSettings().station, 16);
        QCOMPARE(LinkSettings().baudRate, 57600);
        PositionalIni saved(dir.file(QStringLiteral("settings.ini")));
        QCOMPARE(saved.value(1, QStringLiteral("station")), QStringLiteral("16"));
        QCOMPARE(saved.value(1, QStringLiteral("baudrate")), QStringLiteral("57600"));
        QCOMPARE(saved.value(0, QStringLiteral("port")), QStringLiteral("COM1,COM2,")); // the lists are never written
    }

    void connectFromTheMenuThenLoseTheDrive()
    {
        test::ScratchProgramDir dir;
        test::RecordingDialogs dialogs;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        // Puts DR420.mdb into the scratch program folder the frame runs from.
        QVERIFY(dir.copyFromBuild(QStringLiteral("DR420.mdb")));
        sim::SimOptions options;
        // The simulator starts at 57600 while [Current] asks for 115200; after the menu connect
        // the test expects the drive to run at 115200.
        options.baud = 57600;
        sim::DriveSimulator drive(options);
        QVERIFY(drive.start());
        ComPortMap::setEntry(ComPortMap::defaultPath(), 1, drive.slavePath());
        InstalledSerialLink installed;
        SerialLinkDriver &link = installed.link;

        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        bool sawDialog = false;
        // The handler is set up before Ctrl+O so it runs when the dialog appears; sawDialog
        // checked after the key click shows it ran by then.
        test::whenDialogShows<COpenCommDlg>([&](COpenCommDlg *dialog) {
            sawDialog = true;
            auto *confirm = dialog->findChild<CButtonST *>(QStringLiteral("confirmButton"));
            // The pointer is moved onto the button before the click, as a user's would be.
            QTest::mouseMove(confirm);
            QTest::mouseClick(confirm, Qt::LeftButton);
        });
        QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(sawDialog);
        QCOMPARE(frame.windowTitle(), kTitleConnected);
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join(';')));
        QCOMPARE(drive.driveBaud(), 115200);

        // A watch with the drive present keeps the connected title; after unplug the next watch
        // drops to not connected.
        frame.linkWatch();
        QCOMPARE(frame.windowTitle(), kTitleConnected);
        drive.unplug();
        frame.linkWatch();
        QCOMPARE(frame.windowTitle(), kTitleNotConnected);
        QVERIFY(link.device().isEmpty()); // the watch closed the link
    }

    void cancelChangesNothing()
    {
        test::ScratchProgramDir dir;
        test::RecordingDialogs dialogs;
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        // The scripted link records every call made on it, so an empty record shows Cancel opened
        // nothing.
        test::ScriptedLink link;
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        test::whenDialogShows<COpenCommDlg>([](COpenCommDlg *dialog) {
            // A station change made before Cancel must reach neither the link nor the file, which
            // is compared with kSettings below.
            dialog->list(PortSettings::Station)->setCurrentIndex(3);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        });
        frame.openComPort();
        QCOMPARE(frame.windowTitle(), kTitleNotConnected);
        QVERIFY(link.calls().isEmpty());
        QFile f(dir.file(QStringLiteral("settings.ini")));
        f.open(QIODevice::ReadOnly);
        QCOMPARE(f.readAll(), kSettings);
    }

    void buttonTracksThePointer()
    {
        QWidget window;
        // The button and the other widget are children of window and are destroyed with it.
        auto *button = new CButtonST(QStringLiteral("Confirm"), QIcon(), &window);
        auto *other = new QWidget(&window);
        other->setGeometry(0, 100, 50, 50);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setFocus(); // the keyboard focus elsewhere: only the pointer raises it
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!button->isHovered());
        QVERIFY(button->isFlat());
        QTest::mouseMove(button);
        QTRY_VERIFY(button->isHovered());
        QVERIFY(!button->isFlat()); // raised under the pointer
        QTest::mouseMove(other);
        QTRY_VERIFY(!button->isHovered());
        QVERIFY(button->isFlat());
        // The pointing-hand cursor is expected whether or not the pointer is over the button.
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // The keyboard focus raises it as well, so a Tab stop on it is seen.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(!button->isFlat());
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!button->hasFocus());
        QVERIFY(button->isFlat());
    }
};

// QTEST_MAIN creates the application and runs each private slot in turn, with cleanup after each;
// the .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestOpenCommDlg)
#include "tst_opencommdlg.moc"
