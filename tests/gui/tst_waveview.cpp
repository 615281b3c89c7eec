/*
 * Qt Test suite that drives the oscilloscope view, its frame, the main window and the colour
 * picker through their own widgets, actions and signals. Each view test first writes channel.set
 * and wavesettings.ini into a scratch program directory with ScopeFiles, because a view reads them
 * when it is built and writes the settings back when it is destroyed. Tests that check what Run
 * sends use a ScriptedLink and read its call log. Live tests use LiveDrive's simulated drive and
 * wait with QTRY macros. RecordingDialogs captures messages and answers file and colour requests.
 * init resets the link settings and the shared samplingActive flag before every test.
 */
#include "DriveSimulator.h"
#include "GuiTestSupport.h"
#include "LiveDrive.h"
#include "common/PositionalIni.h"
#include "controls/ColourPicker.h"
#include "controls/SpinButtons.h"
#include "controls/XTipComboBox.h"
#include "link/SerialLinkDriver.h"
#include "scope/SamplingState.h"
#include "scope/WaveFrame.h"
#include "scope/ScopeTools.h"
#include "scope/ScopeToolsPane.h"
#include "scope/WaveView.h"
#include "shell/MainFrame.h"
#include "shell/MdiClient.h"
#include "shell/Splash.h"
#include "wave/WaveWnd.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QImage>
#include <QComboBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

using namespace dr420;

namespace {
// Channel list in the form the view reads: a header row, then number, name and sign flag per row.
// The combos show each entry as "number: name", so index 4 reads "4: Signed". Entry 0, "(Null)",
// is the off choice. Only entry 4 is marked signed, and the live test expects its values back as
// int16_t, some of them negative.
const char *kChannelSet = "No Name Sign\n"
                          "0 (Null) 0\n"
                          "1 Sine 0\n"
                          "2 Ramp 0\n"
                          "3 Square 0\n"
                          "4 Signed 1\n";

// Writes bytes to path, replacing any earlier content. QVERIFY inside a void helper returns from
// this helper only, so a failed open records a failure and leaves the file unwritten.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The oscilloscope's files in a scratch program directory.
struct ScopeFiles {
    // Scratch directory that holds the two files; dir.file gives the full path of a name inside
    // it.
    test::ScratchProgramDir dir;
    // A null QByteArray skips that file, so a test can leave either file missing. With the
    // defaults, the channel list is written and no settings file exists, and the view then creates
    // one itself.
    explicit ScopeFiles(const QByteArray &channels = kChannelSet, const QByteArray &settings = QByteArray())
    {
        if (!channels.isNull())
            writeFile(dir.file(QStringLiteral("channel.set")), channels);
        if (!settings.isNull())
            writeFile(dir.file(QStringLiteral("wavesettings.ini")), settings);
    }
    // Used to read back what a view saved on destruction, or to delete the file before a view is
    // destroyed.
    QString settingsPath() const { return dir.file(QStringLiteral("wavesettings.ini")); }
};

using test::LiveDrive;

// Sets the curve combo of channels 1 to 4 to the given indices into the channel list. Because
// entry 0 is "(Null)", {1, 0, 0, 0} draws Sine on channel 1 and leaves the other three off.
void choose(CWaveView &view, const std::array<int, 4> &choices)
{
    for (int k = 1; k <= 4; ++k)
        view.channel(k).curve->setCurrentIndex(choices[size_t(k - 1)]);
}

// Keeps only the "command" entries of the scripted link's log and turns each code into text. A
// start then compares as "50", "49", "51", and a stop adds "52" at the end.
QStringList commandCodes(const test::ScriptedLink &link)
{
    QStringList codes;
    for (const auto &c : link.calls())
        if (c.op == QLatin1String("command"))
            codes << QString::number(c.a);
    return codes;
}
} // namespace

// Each private slot is a test, and a slot named x_data supplies the rows for slot x. QTest calls
// init before every test function, and before every row of a data-driven one.
class TestWaveView : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests: user folders are redirected with isolateUserFolders, and
    // CSplash::allow(false) keeps the shell's splash from being shown.
    void initTestCase()
    {
        test::isolateUserFolders();
        CSplash::allow(false);
    }

    // Restores the link defaults that Run's checks read (115200 baud, not RS485) and clears the
    // shared sampling flag. runRefusals changes both, and a failed live test can leave the flag
    // set.
    void init()
    {
        LinkSettings().baudRate = 115200;
        LinkSettings().rs485 = false;
        samplingActive() = false;
    }

    // --- the panel and its files ------------------------------------------------------

    void panelComesFromTheFiles()
    {
        // Sections are read by position, so the names A to F don't matter; stepButtons uses [1] to
        // [6]. Section 0 holds colours as integers with red in the low byte: 255 gives red and
        // 8421504 gives grey (128,128,128). Section 1 holds curve indices, section 2 holds units
        // per division plus x (points), section 3 holds the ratios, section 4 the interval and
        // section 5 the line width.
        ScopeFiles files(kChannelSet, "[A]\nchannel1=255\nchannel2=65280\nchannel3=16711680\nchannel4=0\nback=8421504\n"
                                      "[B]\nchannel1=4\nchannel2=0\nchannel3=9\nchannel4=2\n"
                                      "[C]\nchannel1=500.000000\nchannel2=20.000000\nchannel3=1.000000\n"
                                      "channel4=30000.000000\nx=300\n"
                                      "[D]\nchannel1=-1.000000\nchannel2=-3.000000\nchannel3=-7.000000\n"
                                      "channel4=-1.000000\n[E]\ninterval=6\n[F]\nwidth=3\n");
        CWaveView view;
        QCOMPARE(view.channel(1).curve->count(), 5);
        // The combo has five entries, one per channel-list row.
        QCOMPARE(view.channel(1).curve->itemText(4), QStringLiteral("4: Signed"));
        QCOMPARE(view.channel(1).curve->currentIndex(), 4);
        QCOMPARE(view.channel(2).curve->currentIndex(), 0);
        // Index 9 has no entry among 0 to 4, so the combo shows no selection at all, not the off
        // entry.
        QCOMPARE(view.channel(3).curve->currentIndex(), -1); // beyond the list: no selection, off at Run
        QCOMPARE(view.channel(4).curve->currentText(), QStringLiteral("2: Ramp"));
        QCOMPARE(view.channel(1).colour->colour(), QColor(255, 0, 0));
        QCOMPARE(view.channel(3).colour->colour(), QColor(0, 0, 255));
        // The display's channel colour is set from the same section-0 value as the panel's picker;
        // channel 2 stored 65280, which is green.
        QCOMPARE(view.wave()->channelColour(2), QColor(0, 255, 0));
        QCOMPARE(view.wave()->plotBackColour(), QColor(128, 128, 128));
        QCOMPARE(view.channel(1).perDiv->text(), QStringLiteral("500"));
        // The shift field is a fifth of the units per division: 500 / 5 = 100. Channel 4 gives
        // 30000 / 5 = 6000.
        QCOMPARE(view.channel(1).shift->text(), QStringLiteral("100"));
        QCOMPARE(view.channel(4).shift->text(), QStringLiteral("6000"));
        QCOMPARE(view.sampling().points->text(), QStringLiteral("300"));
        QCOMPARE(view.sampling().interval->text(), QStringLiteral("6"));
        // Width is stored as the combo index plus one, so width=3 selects index 2. The reverse is
        // checked later, where index 4 is saved as 5.
        QCOMPARE(view.sampling().width->currentIndex(), 2);
        QCOMPARE(view.wave()->lineWidth(), 3);
        // The display takes the scale: 500 per division with the zero line in the middle.
        double bottom = 0, top = 0;
        // The range follows from units per division and the ratio top/bottom. With 500 per
        // division and ratio -1, the span of 4000 is eight divisions split evenly around zero,
        // which gives -2000 to 2000.
        view.wave()->model().channelRange(1, &bottom, &top);
        QCOMPARE(bottom, -2000.0);
        QCOMPARE(top, 2000.0);
    }

    // With no settings file, the view writes a full six-section file at once. Changes made in the
    // panel are written back when the view is destroyed at the end of the inner block.
    void settingsAreCreatedWhenMissingAndSavedOnClose()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        {
            CWaveView view;
            QVERIFY(QFile::exists(files.settingsPath()));
            QCOMPARE(PositionalIni(files.settingsPath()).sectionCount(), 6);
            // 1000 per division is the value a freshly created file gives channel 1.
            QCOMPARE(view.channel(1).perDiv->text(), QStringLiteral("1000"));
            choose(view, {2, 3, 0, 1});
            // Plus on channel 2 doubles 1000 to 2000, which is saved in section 2 as
            // "2000.000000".
            QTest::mouseClick(view.channel(2).plus, Qt::LeftButton);
            QTest::mouseClick(view.sampling().minus, Qt::LeftButton);
            // Index 4 is saved as width=5 in section 5.
            view.sampling().width->setCurrentIndex(4);
            view.channel(3).colour->setColour(QColor(1, 2, 3));
        }
        // Read only after the inner block ends, so the file holds what the view wrote on
        // destruction.
        const PositionalIni ini(files.settingsPath());
        QCOMPARE(ini.intValue(1, QStringLiteral("channel1"), -1), 2);
        QCOMPARE(ini.intValue(1, QStringLiteral("channel4"), -1), 1);
        QCOMPARE(ini.value(2, QStringLiteral("channel2")), QStringLiteral("2000.000000"));
        QCOMPARE(ini.intValue(2, QStringLiteral("x"), -1), 300);
        // Channel 1's ratio, saved in section 3 with six decimals.
        QCOMPARE(ini.value(3, QStringLiteral("channel1")), QStringLiteral("-7.000000"));
        // QColor(1, 2, 3) is stored with red in the low byte: 0x030201.
        QCOMPARE(ini.intValue(0, QStringLiteral("channel3"), -1), 0x030201);
        QCOMPARE(ini.intValue(5, QStringLiteral("width"), -1), 5);
        // And the next view starts where this one ended.
        CWaveView again;
        QCOMPARE(again.channel(1).curve->currentIndex(), 2);
        QCOMPARE(again.channel(2).perDiv->text(), QStringLiteral("2000"));
        QCOMPARE(again.sampling().points->text(), QStringLiteral("300"));
        QCOMPARE(again.channel(3).colour->colour(), QColor(1, 2, 3));
    }

    void missingChannelListLeavesEmptyChoices()
    {
        // Both files are missing. The view must still build, with empty curve combos and an empty
        // channel list.
        ScopeFiles files{QByteArray(), QByteArray()};
        CWaveView view;
        QCOMPARE(view.channel(1).curve->count(), 0);
        QVERIFY(view.channelList().empty());
        // The scripted link and recording dialogs take the place of the real port and message
        // boxes for the rest of this scope.
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        view.run(); // every channel off: the drive is still told, nothing breaks
        // The same three start codes go out as for a normal start, even with nothing to draw.
        QCOMPARE(commandCodes(link), (QStringList{"50", "49", "51"}));
        view.stop();
    }

    // Each row names a button and a line edit by objectName, the value written into both channel
    // 1's units per division and the points, and the value expected after one click. Per division
    // moves to a rounded step and stops at 1 and 30000. Points plus from 7 gives 5, points minus
    // from 6 gives 10, and minus at 6000 stays there.
    void stepButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("per division + from 14 (nearest 10)") << "perDivPlus1" << "perDiv1" << "14" << "20";
        QTest::newRow("per division + at the top") << "perDivPlus1" << "perDiv1" << "30000" << "30000";
        QTest::newRow("per division - at the bottom") << "perDivMinus1" << "perDiv1" << "1" << "1";
        QTest::newRow("per division -") << "perDivMinus1" << "perDiv1" << "1000" << "900";
        QTest::newRow("points + from 7") << "pointsPlus" << "points" << "7" << "5";
        QTest::newRow("points - at 6000") << "pointsMinus" << "points" << "6000" << "6000";
        QTest::newRow("points - from 6") << "pointsMinus" << "points" << "6" << "10";
    }

    // One settings file serves both kinds of row: the row's value goes into section 2 as channel1
    // and as x. Channel 1's ratio is set to -7 in section 3.
    void stepButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QByteArray value = before.toLatin1();
        ScopeFiles files(kChannelSet, "[1]\n[2]\n[3]\nchannel1=" + value + "\nchannel2=1000\nchannel3=1000\n"
                                      "channel4=1000\nx=" + value + "\n[4]\nchannel1=-7\n[5]\n[6]\n");
        CWaveView view;
        // Buttons and fields are found by objectName, so renaming a widget breaks this lookup.
        QTest::mouseClick(view.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(view.findChild<QLineEdit *>(field)->text(), after);
        // A per-division change must also recompute the shift as a fifth of the new value (20
        // gives "4") and reach the display's model.
        if (field == QLatin1String("perDiv1")) {
            QCOMPARE(view.channel(1).shift->text(), QString::asprintf("%.0f", after.toDouble() / 5));
            QCOMPARE(view.wave()->model().channelPerDiv(1), after.toDouble());
        }
    }

    // Default settings give channel 2 a ratio of -3, and with 1000 per division its range is -2000
    // to 6000. One up-step moves that range down by the shift, to -3000 to 5000. The ratio stored
    // in fields() is then recomputed as top/bottom.
    void shiftSpinMovesTheCurveAndTheZeroLine()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        double bottom = 0, top = 0;
        view.wave()->model().channelRange(2, &bottom, &top);
        QCOMPARE(view.fields().ratio[1], -3.0);
        // The shift field sets the size of one spin step; it is set here to 1000.
        view.channel(2).shift->setText(QStringLiteral("1000"));
        // Up moves the curve up: the range moves down by one step.
        QTest::mouseClick(view.channel(2).shiftSpin->upButton(), Qt::LeftButton);
        double b2 = 0, t2 = 0;
        view.wave()->model().channelRange(2, &b2, &t2);
        QCOMPARE(b2, bottom - 1000);
        QCOMPARE(t2, top - 1000);
        QCOMPARE(view.fields().ratio[1], (top - 1000) / (bottom - 1000));
    }

    // The interval spin moves by two, and a result of 0 or less becomes 2. 3 up gives 5, and 1
    // down gives -1, which becomes 2.
    void intervalSpinStepsByTwo()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        view.sampling().interval->setText(QStringLiteral("3"));
        QTest::mouseClick(view.sampling().intervalSpin->upButton(), Qt::LeftButton);
        QCOMPARE(view.sampling().interval->text(), QStringLiteral("5"));
        view.sampling().interval->setText(QStringLiteral("1"));
        QTest::mouseClick(view.sampling().intervalSpin->downButton(), Qt::LeftButton);
        QCOMPARE(view.sampling().interval->text(), QStringLiteral("2")); // <= 0 becomes 2
    }

    // The five groups (channels 1 to 4, then sampling) share the extra width. Going from 1300 to
    // 1700 pixels adds 400, and group i moves right by i × 100, so channel 1 stays and sampling
    // moves 400.
    void panelSpreadsWithTheWidth()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        view.resize(1300, 700); // wider than the panel is designed for
        view.show();
        // The geometry is only settled once the window is exposed, so the starting positions are
        // read after this.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto xs = [&view] {
            QList<int> x;
            for (int k = 1; k <= 4; ++k)
                x << view.channel(k).group->x();
            x << view.sampling().group->x();
            return x;
        };
        const QList<int> before = xs();
        const int panelTop = view.panel()->y();
        view.resize(1700, 800);
        // The resize is applied asynchronously, so the width is polled before the positions are
        // read again.
        QTRY_COMPARE(view.width(), 1700);
        const QList<int> after = xs();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(after[i] - before[i], i * 100); // quarters of the 400 pixels gained
        // The height grows by 100, and the panel moves down by the same amount instead of growing.
        QCOMPARE(view.panel()->y(), panelTop + 100);        // the panel keeps its height at the bottom
        // The plot takes the view's width less 8 pixels and ends above the panel.
        QCOMPARE(view.wave()->width(), 1700 - 8);
        QVERIFY(view.wave()->geometry().bottom() < view.panel()->y());
    }

    // --- Run's checks --------------------------------------------------------------------

    void runRefusals_data()
    {
        // Each row sets the port type, baud and interval text and gives the only message Run may
        // show. focus holds the objectName of the widget that must have focus afterwards; an empty
        // value skips that check. The bandwidth rows fix the channel limit for two baud/interval
        // pairs: 0 channels at 9600 bps and 2 ms, and 3 channels at 19200 bps and 4 ms.
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("RS485") << true << 115200 << "2" << "RS485 interface does not support oscilloscope function!"
                               << "";
        QTest::newRow("bandwidth, not even one channel")
            << false << 9600 << "2"
            << "On baud rate is 9600bps, sampling interval is 2 milliseconds, you can only select 0 channels at most!"
            << "";
        QTest::newRow("bandwidth at 19200")
            << false << 19200 << "4"
            << "On baud rate is 19200bps, sampling interval is 4 milliseconds, you can only select 3 channels at most!"
            << "";
        QTest::newRow("interval below range") << false << 115200 << "1" << "Please enter a number between 2 and 2000."
                                              << "interval";
        QTest::newRow("interval not a number") << false << 115200 << "x" << "Please enter a number." << "interval";
        QTest::newRow("interval beyond the code byte")
            << false << 115200 << "600"
            << "The drive cannot sample slower than every 510 ms: choose an interval of 510 ms or less." << "interval";
    }

    // All four channels are chosen so that the bandwidth limit can be exceeded. The view is shown
    // and activated because the focus check needs an active window.
    void runRefusals()
    {
        QFETCH(bool, rs485);
        QFETCH(int, baud);
        QFETCH(QString, interval);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        choose(view, {1, 2, 3, 4});
        view.sampling().interval->setText(interval);
        // The link settings are changed after the view is built, so Run reads them when it starts.
        LinkSettings().rs485 = rs485;
        LinkSettings().baudRate = baud;
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        view.run();
        // Exactly one message with an empty caption, no command on the link, and neither the view
        // nor the shared flag left running.
        QCOMPARE(dialogs.texts(), QStringList{message});
        QCOMPARE(dialogs.messages.first().caption, QString());
        QVERIFY(commandCodes(link).isEmpty());
        QVERIFY(!view.isRunning());
        QVERIFY(!samplingActive());
        if (!focus.isEmpty())
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }

    // Interval 5 is rounded down to 4 before anything is sent. The curve choices go out as the
    // second command's data, {0, 3, 0, 4}, matching the combo indices. The 4 ms interval shows up
    // as the 2 in the first command's data.
    void runRoundsTheIntervalAndSendsTheChoices()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        choose(view, {0, 3, 0, 4});
        view.sampling().interval->setText(QStringLiteral("5"));
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        // titleChanged must fire exactly once on a successful Run, carrying "Oscilloscope".
        QSignalSpy titles(&view, &CWaveView::titleChanged);
        view.run();
        QVERIFY(view.isRunning());
        QVERIFY(samplingActive());
        QCOMPARE(view.sampling().interval->text(), QStringLiteral("4"));
        // While running, the interval field and the curve combos are disabled; Stop enables them
        // again.
        QVERIFY(!view.sampling().interval->isEnabled());
        QVERIFY(!view.channel(2).curve->isEnabled());
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().first().toString(), QStringLiteral("Oscilloscope"));
        const auto calls = link.calls();
        QCOMPARE(commandCodes(link), (QStringList{"50", "49", "51"}));
        QCOMPARE(calls[0].data, (std::vector<uint8_t>{0, 2, 0, 0}));
        QCOMPARE(calls[1].data, (std::vector<uint8_t>{0, 3, 0, 4}));
        // A second Run while running sends nothing, so the count stays at three.
        view.run(); // already running: nothing more
        QCOMPARE(commandCodes(link).size(), 3);
        view.stop();
        QVERIFY(!view.isRunning());
        QVERIFY(!samplingActive());
        QVERIFY(view.sampling().interval->isEnabled());
        // Stop sends 52 and clears the shared sampling flag.
        QCOMPARE(commandCodes(link).last(), QStringLiteral("52"));
        QVERIFY(dialogs.messages.isEmpty());
    }

    // link.answers = false leaves every command unanswered. Run must then report that the port is
    // not open, start nothing, and keep the curve combos enabled.
    void refusedCommandsStartNothing()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        choose(view, {1, 0, 0, 0});
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        link.answers = false;
        view.run();
        QCOMPARE(dialogs.texts(), QStringList{"Serial port is not open!"});
        QVERIFY(!view.isRunning());
        QVERIFY(!samplingActive());
        QVERIFY(view.channel(1).curve->isEnabled());
    }

    // --- with the simulated drive --------------------------------------------------------

    void liveCurvesThenStopWithTheFailureCount()
    {
        // The simulator corrupts every seventh frame, so some frames are refused while the run
        // goes on. The checks below read the model and compare it sample by sample with
        // sim::sampleValue at the 2 ms interval.
        ScopeFiles files;
        sim::SimOptions o;
        o.corruptEvery = 7;
        LiveDrive live(o);
        QVERIFY(live.open());
        CWaveView view;
        choose(view, {1, 2, 3, 4});
        test::RecordingDialogs dialogs;
        view.run();
        QVERIFY(view.isRunning());
        QVERIFY(live.drive.streaming());
        // More than 300 samples make it certain that some corrupted frames have been met.
        QTRY_VERIFY_WITH_TIMEOUT(view.wave()->model().sampleCount() > 300, 5000);
        view.stop();
        QTRY_VERIFY(!live.drive.streaming());
        QVERIFY(!samplingActive());
        // The refused frames are counted and shown as a bare count, the
        // frames missing for it below, then forgotten.
        QCOMPARE(dialogs.messages.size(), 1);
        const QStringList told = dialogs.messages.first().text.split(QLatin1Char('\n'));
        QCOMPARE(told.size(), 2);
        QVERIFY(told[0].toInt() > 0);
        QVERIFY2(told[1].section(QLatin1Char(' '), 0, 0).toInt() > 0 &&
                     told[1].contains(QLatin1String("sample frame(s) were lost")),
                 qPrintable(told[1]));
        QCOMPARE(dialogs.messages.first().icon, MessageIcon::None);
        view.stop();
        QCOMPARE(dialogs.messages.size(), 1);

        // The display holds what the drive sent: each variable's waveform, with its sign.
        const WaveModel &m = view.wave()->model();
        // 15 is bits 0 to 3, one per channel: all four channels carry data.
        QCOMPARE(m.dataMask(), 15u);
        QCOMPARE(m.channelName(4), QStringLiteral("Signed"));
        const int n = m.sampleCount();
        QVERIFY(n > 300);
        // Every sample is shown at the drive's own time: a refused frame is a
        // gap in time, not a shift of the samples after it.
        QCOMPARE(m.times()[0], 0.0f);
        bool gap = false;
        for (int i = 0; i < n; ++i) {
            const int sample = int(m.times()[size_t(i)]) / 2;
            QCOMPARE(m.values(1)[size_t(i)], float(sim::sampleValue(1, sample, 2)));
            QCOMPARE(m.values(2)[size_t(i)], float(sim::sampleValue(2, sample, 2)));
            QCOMPARE(m.values(3)[size_t(i)], float(sim::sampleValue(3, sample, 2)));
            // Channel 4 is the signed entry, so its raw value is read as int16_t; the loop after
            // this one requires at least one negative value.
            QCOMPARE(m.values(4)[size_t(i)], float(int16_t(sim::sampleValue(4, sample, 2))));
            // A step of 18 ms is nine intervals, so eight sets of samples are missing between two
            // neighbours instead of the later samples being shifted back.
            gap |= i > 0 && m.times()[size_t(i)] - m.times()[size_t(i - 1)] == 18.0f; // 8 sets of 2 ms lost
        }
        QVERIFY(gap);
        bool negative = false;
        for (int i = 0; i < n; ++i)
            negative |= m.values(4)[size_t(i)] < 0;
        QVERIFY(negative);
        // The picture stays after Stop: what the ended threads asked for is
        // still queued, and must change nothing.
        QCoreApplication::processEvents();
        QCOMPARE(view.wave()->model().sampleCount(), n);
    }

    // The port is closed under a running view, as Close COM Port does. The view keeps running and
    // keeps emitting pictureChanged, and only Stop ends it, with no message.
    void closeComPortWhileSampling()
    {
        ScopeFiles files;
        LiveDrive live;
        QVERIFY(live.open());
        CWaveView view;
        choose(view, {1, 0, 0, 0});
        test::RecordingDialogs dialogs;
        view.run();
        QTRY_VERIFY_WITH_TIMEOUT(view.wave()->model().sampleCount() > 0, 5000);
        // What Close COM Port does: the threads go on polling a closed link,
        // and the display thread hands over as before.
        LinkClose();
        // The shared flag is cleared by hand, as the shell's close would do; the view must not
        // treat this as a stop.
        samplingActive() = false;
        QSignalSpy pictures(&view, &CWaveView::pictureChanged);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 3, 5000);
        QVERIFY(view.isRunning());
        view.stop();
        QVERIFY(!view.isRunning());
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Two ways to lose the link: the simulated cable is pulled once data flows, or the simulated
    // drive stops streaming 400 ms after the start.
    void lostLinkStopsSamplingAndSaysSo_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("cable pulled") << "unplug";
        QTest::newRow("stream stops") << "stream stops";
    }
    // The link is lost under the full main window. The view stops itself and reports once, and the
    // main frame drops to not connected. The picture is kept and can still be saved, and Run
    // afterwards is refused.
    void lostLinkStopsSamplingAndSaysSo()
    {
        QFETCH(QString, fault);
        ScopeFiles files;
        sim::SimOptions o;
        if (fault == QLatin1String("stream stops"))
            o.streamStopsAfterMs = 400;
        LiveDrive live(o);
        QVERIFY(live.open());
        test::RecordingDialogs dialogs; // no parameter database here
        CMainFrame main;
        main.show();
        main.setConnected(true);
        main.openOscilloscope();
        auto *frame = qobject_cast<CWaveFrame *>(main.oscilloscope()->widget());
        QVERIFY(frame);
        CWaveView &view = *frame->view();
        choose(view, {1, 2, 3, 4});
        // Opening the main window and the oscilloscope can leave messages behind; they are cleared
        // so that only the loss message is counted.
        dialogs.messages.clear();
        view.run();
        QVERIFY(view.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(view.wave()->model().sampleCount() > 100, 5000);
        if (fault == QLatin1String("unplug"))
            live.drive.unplug();
        // The view must notice the loss and stop within four seconds without a call to stop().
        QTRY_VERIFY_WITH_TIMEOUT(!view.isRunning(), 4000);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().text.startsWith(QLatin1String("The drive link was lost while sampling: ")),
                 qPrintable(dialogs.messages.first().text));
        QVERIFY(!samplingActive());
        QVERIFY(!main.isConnected());
        // The first 28 characters of the title show the unconnected state.
        QCOMPARE(main.windowTitle().left(28), QStringLiteral("DR420 Monitor(No Connection)"));
        QVERIFY(view.channel(1).curve->isEnabled());
        QVERIFY(view.sampling().interval->isEnabled());
        // The picture stays and can be saved.
        const int n = view.wave()->model().sampleCount();
        QVERIFY(n > 100);
        QCoreApplication::processEvents(); // what the ended threads queued
        // The events the ended threads queued must not add a second message or change the data.
        QCOMPARE(dialogs.messages.size(), 1); // once
        QCOMPARE(view.wave()->model().sampleCount(), n);
        const QString wave = files.dir.file(QStringLiteral("lost.wave"));
        // The save dialog is answered with this path; the saved file must hold more than 1000
        // bytes.
        dialogs.fileAnswers = {wave};
        view.saveTrace();
        QVERIFY(QFileInfo(wave).size() > 1000);
        // Run again finds the port closed and says so like any refused start.
        view.run();
        QVERIFY(!view.isRunning());
    }

    // Destroying a running view must end sampling at once and send stop code 52 exactly once. It
    // must also write the settings file again and leave no queued hand-over to a view that is
    // gone. Three rounds check that a fresh view can start after each teardown.
    void closingTheViewWhileSampling()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        LiveDrive live;
        QVERIFY(live.open());
        for (int round = 0; round < 3; ++round) {
            auto view = std::make_unique<CWaveView>();
            choose(*view, {1, 2, 0, 4});
            test::RecordingDialogs dialogs;
            view->run();
            QVERIFY(view->isRunning());
            QTRY_VERIFY_WITH_TIMEOUT(view->wave()->model().sampleCount() > 0, 5000);
            // Requests are cleared so that the count of 52 below covers this teardown only.
            live.drive.clearRequests();
            // The settings file is deleted so that the check below proves the destructor wrote it;
            // channel 4 was set to 4.
            QFile::remove(files.settingsPath());
            view.reset();
            // acquiring() is already false when reset() returns, while the drive's stop request
            // and the end of streaming are polled for.
            QVERIFY(!acquiring());
            QVERIFY(!samplingActive());
            QTRY_COMPARE(live.drive.countRequests(52), 1); // sent without waiting for the answer
            QTRY_VERIFY(!live.drive.streaming());
            QCOMPARE(PositionalIni(files.settingsPath()).intValue(1, QStringLiteral("channel4"), -1), 4);
            QCoreApplication::processEvents(); // a hand-over asked for before the end finds nobody
        }
    }

    // --- files -------------------------------------------------------------------------------

    void saveAndOpenTraces()
    {
        // Fills the model with 100 samples: times 0 to 396 in steps of 4 and values 0 to 990, on
        // channels 2 and 3. Channel 3 gets a name that is not in the channel list. Three saves
        // follow with .wave, .bmp and .txt names; only the first two write a file. Opening then
        // checks what comes back from the .wave file.
        ScopeFiles files(kChannelSet, QByteArray());
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        const QString wave = files.dir.file(QStringLiteral("trace.wave"));
        const QString bitmap = files.dir.file(QStringLiteral("trace.bmp"));
        {
            CWaveView view;
            view.resize(1200, 700);
            {
                WaveModel &m = view.wave()->model();
                std::vector<float> t(100), v(100);
                for (int i = 0; i < 100; ++i) {
                    t[size_t(i)] = float(4 * i);
                    v[size_t(i)] = float(i * 10);
                }
                m.setTimeData(t.data(), 100);
                m.followLatest();
                m.setChannelData(v.data(), 100, 2, QStringLiteral("Ramp"));
                m.setChannelData(v.data(), 100, 3, QStringLiteral("NotInTheList"));
            }
            // One answer is taken per saveTrace call, in order.
            dialogs.fileAnswers = {wave, bitmap, files.dir.file(QStringLiteral("trace.txt"))};
            view.saveTrace();
            view.saveTrace();
            view.saveTrace();
            QCOMPARE(dialogs.fileRequests.first().title, QStringLiteral("Save"));
            QCOMPARE(dialogs.fileRequests.first().defaultExtension, QStringLiteral("wave"));
            // The filter uses "|" between description and pattern, ending with "||".
            QCOMPARE(dialogs.fileRequests.first().filter,
                     QStringLiteral("Wave Files(*.wave)|*.wave|Bitmap Files(*.bmp)|*.bmp|All Files(*.*)|*.*||"));
            QVERIFY(QFile::exists(wave));
            QVERIFY(QFile::exists(bitmap));
            QVERIFY(!QFile::exists(files.dir.file(QStringLiteral("trace.txt"))));
            // The view is destroyed at the end of this block, which writes its settings before the
            // second view reads them.
            QCOMPARE(dialogs.messages.size(), 1); // the third name: nothing saved, and said so
        }
        dialogs.messages.clear();
        dialogs.fileRequests.clear();
        CWaveView view;
        QSignalSpy titles(&view, &CWaveView::titleChanged);
        dialogs.fileAnswers = {files.dir.file(QStringLiteral("trace.WAVE")), wave};
        // The first answer, with an upper-case extension, is refused with a message, and the title
        // does not change.
        view.openTrace(); // the extension must be ".wave" exactly
        QCOMPARE(titles.size(), 0);
        QCOMPARE(dialogs.messages.size(), 1);
        view.openTrace();
        QCOMPARE(dialogs.fileRequests.first().title, QStringLiteral("Open File"));
        QCOMPARE(dialogs.fileRequests.first().filter, QStringLiteral("Wave Files(*.wave)|*.wave|All Files(*.*)|*.*||"));
        QCOMPARE(titles.size(), 1);
        // A successful open sets the title to the file's path.
        QCOMPARE(titles.first().first().toString(), wave);
        const WaveModel &m = view.wave()->model();
        QCOMPARE(m.sampleCount(), 100);
        // The 4 ms step between stored times becomes the interval field.
        QCOMPARE(view.sampling().interval->text(), QStringLiteral("4"));
        // The saved channel names are matched to the channel list: "Ramp" selects "2: Ramp".
        QCOMPARE(view.channel(2).curve->currentText(), QStringLiteral("2: Ramp"));
        // The name not found in the list falls back to the off entry, though the model keeps the
        // name.
        QCOMPARE(view.channel(3).curve->currentIndex(), 0); // not in the list: the off entry
        QCOMPARE(m.channelName(3), QStringLiteral("NotInTheList"));
        double bottom = 0, top = 0;
        // The defaults, 1000 per division and ratio -3, give 8000 across eight divisions with
        // top/bottom = -3, which is -2000 to 6000.
        m.channelRange(2, &bottom, &top); // the panel's scale applied to the loaded data
        QCOMPARE(bottom, -2000.0);
        QCOMPARE(top, 6000.0);
    }

    // Each row gives a trace length and the points and interval the panel must show after opening
    // it. One, three and 49 rows give 5 points, and 100 rows give 10. The interval is 2 for one
    // row and 4 for the others.
    void shortTracesKeepThePanelInRange_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("interval");
        QTest::newRow("one row") << 1 << "5" << "2";
        QTest::newRow("three rows") << 3 << "5" << "4";
        QTest::newRow("49 rows") << 49 << "5" << "4";
        QTest::newRow("100 rows") << 100 << "10" << "4";
    }
    // Writes a minimal .wave file by hand with CRLF line ends. The header has Channel1 to Channel4
    // names, a Count line and a column line, followed by rows of "time v1 v2 v3 v4" with times 4
    // ms apart.
    void shortTracesKeepThePanelInRange()
    {
        QFETCH(int, rows);
        QFETCH(QString, points);
        QFETCH(QString, interval);
        ScopeFiles files(kChannelSet, QByteArray());
        test::ScriptedLink link;
        test::RecordingDialogs dialogs;
        QByteArray wave = "Channel1=Ramp\r\nChannel2=\r\nChannel3=\r\nChannel4=\r\nCount=" + QByteArray::number(rows) +
                          "\r\nTime Channel1 Channel2 Channel3 Channel4\r\n";
        for (int i = 0; i < rows; ++i)
            wave += QByteArray::number(4 * i) + " 1 0 0 0\r\n";
        const QString path = files.dir.file(QStringLiteral("short.wave"));
        writeFile(path, wave);
        CWaveView view;
        dialogs.fileAnswers = {path};
        view.openTrace();
        QCOMPARE(view.sampling().points->text(), points);
        QCOMPARE(view.sampling().interval->text(), interval);
        // Nothing the panel holds is refused now.
        emit view.channel(1).shiftSpin->stepped(1);
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
    }

    // --- trigger, measurements, export, recording ------------------------------------------

    void singleTriggerHoldsItsCaptureAndStops()
    {
        // Single trigger on channel 1 (source index 0) at level 1000 with 20% pretrigger. The run
        // ends by itself after one capture of 2000 samples. The trigger mark sits at sample 400,
        // which is 20% of 2000, where the sine first reaches the level. The capture is then
        // measured and exported like any trace.
        ScopeFiles files(kChannelSet, QByteArray());
        LiveDrive live;
        QVERIFY(live.open());
        CWaveFrame frame;
        CWaveView &view = *frame.view();
        choose(view, {1, 3, 0, 0}); // sine, square
        CTriggerPane *pane = frame.triggerPane();
        pane->mode()->setCurrentIndex(TriggerSettings::Single);
        pane->source()->setCurrentIndex(0);
        pane->level()->setValue(1000);
        pane->pretrigger()->setValue(20);
        // Settings made in the trigger pane reach the view's triggerSettings.
        QCOMPARE(view.triggerSettings().mode, TriggerSettings::Single);
        test::RecordingDialogs dialogs;
        view.run();
        QVERIFY(view.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isRunning(), 10000); // Single ends the run after its capture
        QTRY_VERIFY(!live.drive.streaming());
        QCOMPARE(view.capturesShown(), 1);
        const WaveModel &m = view.wave()->model();
        QCOMPARE(m.sampleCount(), 2000); // 200 points a division, ten divisions
        QVERIFY(view.wave()->triggerMark());
        QCOMPARE(*view.wave()->triggerMark(), double(m.times()[400]));
        // Rising edge: sample 399 is below the level and sample 400 is at or above it.
        QVERIFY(m.values(1)[399] < 1000 && 1000 <= m.values(1)[400]);
        QVERIFY(pane->state()->text().startsWith(QLatin1String("Capture 1 shown, triggered at")));
        QVERIFY(dialogs.messages.isEmpty());

        // The capture is a trace like any other: measurements and CSV of it.
        view.updateMeasurements();
        // Channel 1's sine averages about 1000 with a 1 Hz frequency.
        const ChannelMeasurement sine = view.measurements()[0];
        QCOMPARE(sine.samples, 2000);
        QVERIFY2(qAbs(sine.mean - 1000) < 10 && qAbs(sine.frequencyHz - 1.0) < 0.01,
                 qPrintable(QStringLiteral("%1 %2").arg(sine.mean).arg(sine.frequencyHz)));
        // Channel 3 is off, so its measurement has no samples.
        QCOMPARE(view.measurements()[2].samples, 0); // channel 3 not drawn
        QTemporaryDir dir;
        QVERIFY(view.exportCsv(dir.filePath(QStringLiteral("capture.csv")), false));
        QFile f(dir.filePath(QStringLiteral("capture.csv")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("time_ms,Sine,Square"));
        // A header line, 2000 rows and the empty string after the final newline make 2002 parts.
        QCOMPARE(lines.size(), 2002);
        QVERIFY(view.exportPng(dir.filePath(QStringLiteral("capture.png"))));
        // The PNG has exactly the plot widget's size.
        QCOMPARE(QImage(dir.filePath(QStringLiteral("capture.png"))).size(), view.wave()->size());
    }

    // Normal trigger, falling edge at level 1000 with 50% pretrigger on 200-sample captures. It
    // keeps capturing, and the crossing falls between samples 99 and 100. Then a level of 5000
    // that the sine never reaches is set. Stop after enough samples must show no capture and no
    // mark.
    void normalTriggerRearmsAndALevelNeverCrossedShowsNothing()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        LiveDrive live;
        QVERIFY(live.open());
        CWaveView view;
        choose(view, {1, 0, 0, 0});
        TriggerSettings t;
        t.mode = TriggerSettings::Normal;
        t.channel = 1;
        t.rising = false;
        t.level = 1000;
        t.pretrigger = 50;
        view.setTriggerSettings(t);
        // 20 points gives 200 samples per capture, as sampleCount below confirms.
        view.sampling().points->setText(QStringLiteral("20")); // 200 samples a capture: several a second
        test::RecordingDialogs dialogs;
        view.run();
        QTRY_VERIFY_WITH_TIMEOUT(view.capturesShown() >= 2, 10000);
        QVERIFY(view.isRunning()); // Normal goes on
        const WaveModel &m = view.wave()->model();
        QCOMPARE(m.sampleCount(), 200);
        QVERIFY(m.values(1)[99] > 1000 && 1000 >= m.values(1)[100]);
        view.stop();

        t.level = 5000;
        view.setTriggerSettings(t);
        view.run();
        // Two periods of the sine; Stop shows a capture the trigger has taken.
        const auto decoded = [&view] {
            // sampleIndex is read under the engine's sample lock, since the acquisition threads
            // update it.
            std::lock_guard<std::mutex> samples(view.engine().sampleLock());
            return view.engine().buffers().sampleIndex;
        };
        // 1000 samples at 2 ms is two seconds, two periods of the 1 Hz sine, so the level has had
        // its chance to be crossed.
        QTRY_VERIFY_WITH_TIMEOUT(decoded() >= 1000, 10000);
        view.stop();
        QCOMPARE(view.capturesShown(), 0);
        QVERIFY(!view.wave()->triggerMark());
    }

    // A trigger chosen in the pane while sampling arms at once, and the
    // pane's status says what is true; Off returns to free running.
    void triggerChosenWhileRunningTakesEffect()
    {
        // The pane's widgets are found by objectName, which fixes those four names. Changing the
        // mode mid-run arms at once, with "Armed" shown before any capture. Going back to Off
        // clears the mark and lets the sample count grow past one capture.
        ScopeFiles files(kChannelSet, QByteArray());
        LiveDrive live;
        QVERIFY(live.open());
        CWaveFrame frame;
        CWaveView &view = *frame.view();
        auto *pane = frame.findChild<CTriggerPane *>();
        QVERIFY(pane);
        auto *mode = pane->findChild<QComboBox *>(QStringLiteral("triggerMode"));
        auto *edge = pane->findChild<QComboBox *>(QStringLiteral("triggerEdge"));
        auto *level = pane->findChild<QDoubleSpinBox *>(QStringLiteral("triggerLevel"));
        auto *state = pane->findChild<QLabel *>(QStringLiteral("triggerState"));
        QVERIFY(mode && edge && level && state);
        choose(view, {1, 0, 0, 0});
        view.sampling().points->setText(QStringLiteral("20"));
        test::RecordingDialogs dialogs;
        view.run();
        QVERIFY(view.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(view.wave()->model().sampleCount() > 0, 5000);
        level->setValue(1000);
        edge->setCurrentIndex(1); // falling
        mode->setCurrentIndex(1); // Normal, mid-run
        // The state text changes synchronously on the combo change, not on a later capture.
        QCOMPARE(state->text(), QStringLiteral("Armed: waiting for the trigger."));
        QTRY_VERIFY_WITH_TIMEOUT(view.capturesShown() >= 1, 10000);
        QVERIFY(view.wave()->triggerMark());
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(QLatin1String("Capture ")), 2000);
        QCOMPARE(view.wave()->model().sampleCount(), 200);
        mode->setCurrentIndex(0); // Off: free running again
        QVERIFY(!view.wave()->triggerMark());
        QCOMPARE(state->text(), QStringLiteral("Free run."));
        QTRY_VERIFY_WITH_TIMEOUT(view.wave()->model().sampleCount() > 200, 5000);
        QVERIFY(view.isRunning());
        view.stop();
    }

    // Recording a run to CSV. The first Record has no file answer and arms nothing. The second
    // arms the chosen file, which only opens with Run. Rows then follow 2 ms apart, and Stop
    // closes the file and unchecks the action.
    void recordingKeepsEverySampleOfTheRun()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        LiveDrive live;
        QVERIFY(live.open());
        CWaveFrame frame;
        CWaveView &view = *frame.view();
        choose(view, {3, 0, 1, 0}); // square in 1, sine in 3
        test::RecordingDialogs dialogs;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long run.csv"));
        // Not running: cancelled arms nothing; a file chosen is armed and opens with Run.
        frame.action("actionRecord")->trigger();
        QVERIFY(!view.recorder().isOpen());
        QVERIFY(!frame.action("actionRecord")->isChecked());
        dialogs.fileAnswers = {path};
        frame.action("actionRecord")->trigger();
        QVERIFY(!view.recorder().isOpen());
        QVERIFY(frame.action("actionRecord")->isChecked());
        // The pane shows the file name and that it waits for Run.
        QCOMPARE(frame.triggerPane()->recording()->text(), QStringLiteral("long run.csv: starts with Run"));
        QVERIFY(dialogs.messages.isEmpty());
        view.run();
        QVERIFY(view.recorder().isOpen());
        QVERIFY(frame.action("actionRecord")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(view.recorder().rows() > 600, 10000);
        QTRY_VERIFY(frame.triggerPane()->recording()->text().contains(QLatin1String("rows")));
        view.stop(); // the recording ends with the run
        QVERIFY(!view.recorder().isOpen());
        QVERIFY(!frame.action("actionRecord")->isChecked());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Columns follow the drawn channels in channel order: Square in channel 1, Sine in channel
        // 3.
        QCOMPARE(lines.first(), QByteArray("time_ms,Square,Sine"));
        // The line count less the header and the empty part after the last newline equals the
        // recorder's row count.
        QCOMPARE(qint64(lines.size()) - 2, view.recorder().rows()); // header, rows, the empty end
        // The last row is data, not a "#" note line.
        QVERIFY(!lines[lines.size() - 2].startsWith("#"));
        // Rows follow one another at the interval, from where the recording began.
        const double first = lines[1].split(',')[0].toDouble();
        for (int i = 1; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].split(',')[0].toDouble(), first + 2 * (i - 1));
    }

    // A disk that fills up: Record stops with the cause, the run goes on.
    void recordingOntoAFullDiskStopsWithItsCause()
    {
        // A 16-unit file system that fills up during recording; the test is skipped or failed with
        // the reason when it cannot be set up. Record started mid-run ends by itself with a
        // message naming "No space left on device". The run keeps going.
        test::SmallFileSystem disk(16);
        if (!disk.ok())
            DR420_SKIP_OR_FAIL(disk.whyNot());
        ScopeFiles files(kChannelSet, QByteArray());
        LiveDrive live;
        QVERIFY(live.open());
        CWaveFrame frame;
        CWaveView &view = *frame.view();
        choose(view, {1, 2, 3, 4});
        test::RecordingDialogs dialogs;
        view.run();
        dialogs.fileAnswers = {disk.file(QStringLiteral("run.csv"))};
        frame.action("actionRecord")->trigger();
        // Recording starts at once here, because Run came first.
        QVERIFY(view.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isRecording(), 20000);
        QVERIFY(!frame.action("actionRecord")->isChecked());
        QVERIFY(view.isRunning());
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().text.startsWith(QLatin1String("The recording is incomplete: No space left on device after ")),
                 qPrintable(dialogs.messages.first().text));
        QVERIFY(frame.triggerPane()->recording()->text().contains(QLatin1String("incomplete")));
        view.stop();
    }

    // --- frame: tool bar, menu, full screen ------------------------------------------------

    void toolBarButtonsAndTheirPressedStates()
    {
        // The order of the tool bar's actions, named by objectName without the "action" prefix
        // (mid(6)), with "|" for separators. Every button is 25×22. The mode buttons interact as
        // follows. Zoom in and zoom out exclude each other and Prohibit. The drag buttons exclude
        // each other and leave the zoom alone. Zoom out clears a drag. Prohibit clears the zoom.
        // The value cursors exclude each other, and a second press turns one off.
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveFrame frame;
        QToolBar *bar = frame.toolBar();
        QCOMPARE(bar->windowTitle(), QStringLiteral("Wave Bar"));
        QStringList order;
        for (QAction *a : bar->actions())
            order << (a->isSeparator() ? QStringLiteral("|") : a->objectName().mid(6));
        QCOMPARE(order, (QStringList{"OpenWave", "SaveWave", "|", "Run", "Stop", "|", "TimeCursors", "ValueCursor1",
                                     "ValueCursor2", "ValueCursor3", "ValueCursor4", "|", "OriginalSize", "Coordinates",
                                     "FullScreen", "VerticalDrag", "HorizontalDrag", "Prohibit", "ZoomIn", "ZoomOut",
                                     "Background", "|", "Trigger", "Measurements", "Export", "Record"}));
        QCOMPARE(frame.action("actionRun")->toolTip(), QStringLiteral("Run"));
        QCOMPARE(frame.action("actionRun")->statusTip(), QStringLiteral("Run the oscilloscope"));
        // The Stop action's tool tip reads "Over".
        QCOMPARE(frame.action("actionStop")->toolTip(), QStringLiteral("Over"));
        for (QAction *a : bar->actions())
            if (!a->isSeparator())
                QCOMPARE(qobject_cast<QToolButton *>(bar->widgetForAction(a))->size(), QSize(25, 22));

        const auto pressed = [&frame] {
            QStringList on;
            for (const char *n : {"actionHorizontalDrag", "actionVerticalDrag", "actionProhibit", "actionZoomIn",
                                  "actionZoomOut", "actionValueCursor1", "actionValueCursor2", "actionTimeCursors"})
                if (frame.action(QLatin1String(n))->isChecked())
                    on << QLatin1String(n).mid(6);
            return on;
        };
        // Prohibit is the only mode pressed at the start.
        QCOMPARE(pressed(), QStringList{"Prohibit"});
        frame.action("actionZoomIn")->trigger();
        QCOMPARE(pressed(), QStringList{"ZoomIn"});
        // zoomMode 2 stands for zoom in here, and zoomMode 0 is reached again with Prohibit.
        QCOMPARE(frame.view()->wave()->zoomMode(), 2);
        frame.action("actionHorizontalDrag")->trigger(); // the zoom button stays as it is
        QCOMPARE(frame.view()->wave()->dragMode(), 1);
        QCOMPARE(frame.view()->wave()->zoomMode(), 2);
        QCOMPARE(pressed(), (QStringList{"HorizontalDrag", "ZoomIn"}));
        frame.action("actionVerticalDrag")->trigger();
        QCOMPARE(frame.view()->wave()->dragMode(), 2);
        QCOMPARE(pressed(), (QStringList{"VerticalDrag", "ZoomIn"}));
        frame.action("actionZoomOut")->trigger();
        QCOMPARE(pressed(), QStringList{"ZoomOut"});
        QCOMPARE(frame.view()->wave()->dragMode(), 0);
        frame.action("actionProhibit")->trigger();
        QCOMPARE(pressed(), QStringList{"Prohibit"});
        QCOMPARE(frame.view()->wave()->zoomMode(), 0);
        frame.action("actionValueCursor2")->trigger();
        frame.action("actionValueCursor1")->trigger();
        frame.action("actionTimeCursors")->trigger();
        // Pressing value cursor 1 after 2 leaves only 1 pressed; time cursors are independent.
        QCOMPARE(pressed(), (QStringList{"Prohibit", "ValueCursor1", "TimeCursors"}));
        frame.action("actionValueCursor1")->trigger();
        // Pressing value cursor 1 again turns it off, leaving cursor channel 0.
        QCOMPARE(frame.view()->wave()->model().valueCursorChannel(), 0);
        // Stop starts checked and Run unchecked while nothing runs.
        QVERIFY(frame.action("actionStop")->isChecked());
        QVERIFY(!frame.action("actionRun")->isChecked());

        test::RecordingDialogs dialogs;
        dialogs.colourAnswers = {QColor(10, 20, 30)};
        frame.action("actionBackground")->trigger();
        QCOMPARE(frame.view()->wave()->plotBackColour(), QColor(10, 20, 30));
        // (10, 20, 30) is stored with red in the low byte: 0x1E140A.
        QCOMPARE(frame.view()->fields().back, 0x1E140Au);
    }

    // A right click on the plot opens the context menu: open, save, run, stop, a separator, then
    // one show/hide entry per channel. Entry 7 is the third of these, so channel 3 is hidden and
    // bit 2 of the visible mask clears, 0b1111 becoming 0b1011.
    void rightClickMenu()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        view.resize(1200, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.wave(), Qt::RightButton, {}, QPoint(300, 200));
        QMenu *menu = view.contextMenu();
        QVERIFY(menu);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"打开文件(*.wave)", "保存文件(*.wave|*.bmp)", "启动(&Run)", "停止(&Stop)", "|",
                                     "显示/隐藏通道1", "显示/隐藏通道2", "显示/隐藏通道3", "显示/隐藏通道4"}));
        menu->actions().at(7)->trigger(); // channel 3
        QCOMPARE(view.wave()->model().visibleMask(), 0b1011u);
        menu->close();
    }

    // In the full main window, the oscilloscope opens as one MDI subwindow, and a second open adds
    // none. Full screen hides the tool bar and panel and drops the subwindow frame. It fills the
    // MDI viewport, with the plot filling the view. Escape on the plot restores all of these and
    // the earlier geometry. Closing the subwindow clears main.oscilloscope().
    void fullScreenAndEscapeBack()
    {
        ScopeFiles files(kChannelSet, QByteArray());
        test::ScriptedLink link;
        test::RecordingDialogs dialogs; // no parameter database here
        CMainFrame main;
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        main.openOscilloscope();
        QMdiSubWindow *sub = main.oscilloscope();
        QVERIFY(sub);
        auto *frame = qobject_cast<CWaveFrame *>(sub->widget());
        QVERIFY(frame);
        main.openOscilloscope(); // once only
        QCOMPARE(main.mdiClient()->subWindowList().size(), 1);
        const QRect before = sub->geometry();
        frame->action("actionFullScreen")->trigger();
        QVERIFY(main.isFullScreenMode());
        QVERIFY(frame->isFullScreen());
        QVERIFY(!frame->toolBar()->isVisible());
        QVERIFY(!frame->view()->panel()->isVisible());
        QVERIFY(sub->windowFlags() & Qt::FramelessWindowHint);
        // The subwindow is resized asynchronously, so its size is polled.
        QTRY_COMPARE(sub->size(), main.mdiClient()->viewport()->size());
        QCOMPARE(frame->view()->wave()->size(), frame->view()->size());
        QTest::keyClick(frame->view()->wave(), Qt::Key_Escape);
        QVERIFY(!frame->isFullScreen());
        QVERIFY(!main.isFullScreenMode());
        QVERIFY(frame->toolBar()->isVisible());
        QVERIFY(frame->view()->panel()->isVisible());
        QVERIFY(!(sub->windowFlags() & Qt::FramelessWindowHint));
        QCOMPARE(sub->geometry(), before);
        sub->close();
        QTRY_VERIFY(!main.oscilloscope());
    }

    // --- colour picker -------------------------------------------------------------------

    void colourPickerKeys_data()
    {
        // Each row is a key sequence pressed in a popup that starts on no cell, and the cell it
        // must end on. Palette rows run 0 to 4 and columns 0 to 7, and (-2, -2) is the custom
        // button above them.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("left wraps within row 2") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left}
                                                 << 2 << 7;
        QTest::newRow("down from the last row to the custom button")
            << QList<int>{Qt::Key_Up, Qt::Key_Down} << -2 << -2;
        QTest::newRow("up from row 0 to the custom button") << QList<int>{Qt::Key_Right, Qt::Key_Up} << -2 << -2;
        QTest::newRow("right wraps to column 0")
            << QList<int>{Qt::Key_Left, Qt::Key_Right} << 4 << 0;
    }

    // Colour (1,2,3) is in no palette cell, so keys start from no cell. Escape must close and
    // delete the popup, which the QPointer sees as null.
    void colourPickerKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        QFETCH(int, column);
        CColourPicker picker;
        picker.setColour(QColor(1, 2, 3)); // not in the palette: no cell to start from
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTest::mouseClick(&picker, Qt::LeftButton);
        QPointer<CColourPopup> popup = picker.popup();
        QVERIFY(popup);
        QVERIFY(picker.isActive());
        for (int key : keys)
            QTest::keyClick(popup, Qt::Key(key));
        QCOMPARE(popup->currentCell(), (PaletteCell{row, column}));
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup);
    }

    // The colour changes only on confirmation. Escape after moving keeps the initial colour and
    // emits nothing. Return on a cell takes its colour and emits colourChosen. Return on the
    // custom button opens the colour dialog, and its answer is taken the same way. A cancelled
    // dialog changes nothing.
    void colourPickerOkCancelAndOtherColours()
    {
        CColourPicker picker;
        const QColor initial(1, 2, 3);
        picker.setColour(initial);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QSignalSpy chosen(&picker, &CColourPicker::colourChosen);
        test::RecordingDialogs dialogs;

        // Escape after moving over several cells: the colour is the initial one, nobody is told.
        QTest::mouseClick(&picker, Qt::LeftButton);
        for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down})
            QTest::keyClick(picker.popup(), Qt::Key(key));
        // Two Rights and a Down from no cell end on (1,1).
        QCOMPARE(picker.popup()->currentCell(), (PaletteCell{1, 1}));
        QCOMPARE(picker.colour(), initial); // nothing is taken before OK
        QTest::keyClick(picker.popup(), Qt::Key_Escape);
        QCOMPARE(picker.colour(), initial);
        QCOMPARE(chosen.size(), 0);
        QVERIFY(!picker.isActive());

        // Enter on a cell: that colour, and the parent is told.
        QTest::mouseClick(&picker, Qt::LeftButton);
        QTest::keyClick(picker.popup(), Qt::Key_Right); // (0,0) black
        QTest::keyClick(picker.popup(), Qt::Key_Right); // (0,1) brown
        QTest::keyClick(picker.popup(), Qt::Key_Return);
        // (0,1) is brown, (165, 42, 0).
        QCOMPARE(picker.colour(), QColor(165, 42, 0));
        QCOMPARE(chosen.size(), 1);

        // "Other colors…": the colour dialog, started from the initial colour.
        dialogs.colourAnswers = {QColor(7, 8, 9)};
        QTest::mouseClick(&picker, Qt::LeftButton);
        // The current colour is the one picked in the dialog, not a palette cell, so the popup
        // again starts on no cell.
        QVERIFY(picker.popup()->currentCell().isNone()); // not on its own cell: keys start from none
        QTest::keyClick(picker.popup(), Qt::Key_Right); // (0,0)
        QTest::keyClick(picker.popup(), Qt::Key_Up);
        QVERIFY(picker.popup()->currentCell().isCustom());
        QTest::keyClick(picker.popup(), Qt::Key_Return);
        // Return on the custom button asks the dialog once, and the answer (7,8,9) is taken and
        // announced.
        QCOMPARE(dialogs.colourRequests, 1);
        QCOMPARE(picker.colour(), QColor(7, 8, 9));
        QCOMPARE(chosen.size(), 2);

        // ... and cancelled there: nothing changes.
        QTest::mouseClick(&picker, Qt::LeftButton);
        QTest::keyClick(picker.popup(), Qt::Key_Down);
        // Down from no cell lands in row 0, and Up from row 0 reaches the custom button.
        QTest::keyClick(picker.popup(), Qt::Key_Up); // row 0 -> custom
        QTest::keyClick(picker.popup(), Qt::Key_Return);
        // The colour answer list is used up, so the second dialog is cancelled; no colour or
        // signal follows.
        QCOMPARE(dialogs.colourRequests, 2);
        QCOMPARE(picker.colour(), QColor(7, 8, 9));
        QCOMPARE(chosen.size(), 2);
    }

    // Below the button when the popup fits, above when it does not, the
    // larger side when neither fits; moved in from the sides.
    void colourPopupPlacement_data()
    {
        // placeWithin gets the usable area, the point just below the button, the popup size
        // 150×200 and 24, which is subtracted along with the height when placing above. The area
        // runs from y 30 to 729, so y 530 fits exactly (530 + 200 = 730). y 600 does not fit and
        // goes above, to 600 − 24 − 200 = 376. x 900 + 150 passes 1000, giving x 850, and x −20
        // gives 0.
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("below");
        QTest::addColumn<QPoint>("expected");
        const QRect area(0, 30, 1000, 700); // bottom edge 729
        QTest::newRow("room below") << area << QPoint(100, 200) << QPoint(100, 200);
        QTest::newRow("exactly fits below") << area << QPoint(100, 530) << QPoint(100, 530);
        QTest::newRow("near the bottom: above") << area << QPoint(100, 600) << QPoint(100, 600 - 24 - 200);
        QTest::newRow("right edge") << area << QPoint(900, 100) << QPoint(1000 - 150, 100);
        QTest::newRow("left edge") << area << QPoint(-20, 100) << QPoint(0, 100);
        // In 300 pixels of height neither side fits. At y 120 there are 180 pixels below against
        // 96 above, so the popup stays below. At y 200 there are 100 below against 176 above, so
        // it goes to 200 − 24 − 200 = −24. That top is left outside the area.
        QTest::newRow("neither side: more room below") << QRect(0, 0, 400, 300) << QPoint(10, 120) << QPoint(10, 120);
        QTest::newRow("neither side: more room above") << QRect(0, 0, 400, 300) << QPoint(10, 200) << QPoint(10, -24);
        // An empty area leaves the point unchanged.
        QTest::newRow("no area known") << QRect() << QPoint(10, 900) << QPoint(10, 900);
    }
    void colourPopupPlacement()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, below);
        QFETCH(QPoint, expected);
        QCOMPARE(CColourPopup::placeWithin(area, below, QSize(150, 200), 24), expected);
    }

    // The popup's layout: the custom row at (margin, margin) and the cells directly under it. The
    // last cell (4,7) ends one margin from the right edge and two from the bottom. Hovering moves
    // the current cell but takes no colour. Releasing on a cell picks it, and releasing outside
    // the palette cancels and closes the popup.
    void colourPickerWithTheMouse()
    {
        CColourPicker picker;
        picker.setColour(QColor(1, 2, 3));
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QSignalSpy chosen(&picker, &CColourPicker::colourChosen);
        test::RecordingDialogs dialogs;
        QTest::mouseClick(&picker, Qt::LeftButton);
        CColourPopup *popup = picker.popup();
        // The custom row sits at (margin, margin); the cells follow it directly.
        const QRect custom = popup->cellRect(kCustomCell);
        QCOMPARE(custom.topLeft(), QPoint(custom.left(), custom.left()));
        QCOMPARE(popup->cellRect({0, 0}).topLeft(), QPoint(custom.left(), custom.bottom() + 1));
        QCOMPARE(popup->cellRect({4, 7}).bottomRight(),
                 QPoint(popup->width() - 1 - custom.left(), popup->height() - 1 - 2 * custom.left()));
        // With eight columns per row, cell (2,0) is palette entry 2 × 8 = 16.
        const QPoint red = popup->cellRect({2, 0}).center(); // 16: red
        QTest::mouseMove(popup, red);
        QCOMPARE(popup->currentCell(), (PaletteCell{2, 0}));
        QCOMPARE(picker.colour(), QColor(1, 2, 3)); // hovering takes nothing
        QTest::mouseRelease(popup, Qt::LeftButton, {}, red);
        QCOMPARE(picker.colour(), QColor(255, 0, 0));
        QCOMPARE(chosen.size(), 1);
        // A release outside the palette cancels.
        QTest::mouseClick(&picker, Qt::LeftButton);
        popup = picker.popup();
        QTest::mouseMove(popup, popup->cellRect({0, 0}).center());
        // The release point lies outside the popup, so the hovered cell (0,0) is not taken.
        QTest::mouseRelease(popup, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(picker.colour(), QColor(255, 0, 0));
        QCOMPARE(chosen.size(), 1);
        QVERIFY(!picker.isActive());
    }

    void colourChoiceReachesTheDisplay()
    {
        // A colour picked in a channel's picker must reach the plot's channel colour.
        ScopeFiles files(kChannelSet, QByteArray());
        CWaveView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CColourPicker *picker = view.channel(3).colour;
        QTest::mouseClick(picker, Qt::LeftButton);
        // The popup starts on no cell even though blue (1,5) is in the palette: Right goes to (0,0).
        QVERIFY(picker->popup()->currentCell().isNone());
        QTest::keyClick(picker->popup(), Qt::Key_Right);
        // Right from no cell goes to (0,0), then Down to (1,0), dark red (139, 0, 0).
        QTest::keyClick(picker->popup(), Qt::Key_Down); // (1,0): dark red
        QTest::keyClick(picker->popup(), Qt::Key_Return);
        QCOMPARE(picker->colour(), QColor(139, 0, 0));
        QCOMPARE(view.wave()->channelColour(3), QColor(139, 0, 0));
    }
};

QTEST_MAIN(TestWaveView)
#include "tst_waveview.moc"
