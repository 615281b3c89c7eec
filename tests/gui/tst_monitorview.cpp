// The Monitor window: opened once from its menu key, values that are the
// drive's, paused and resumed with the oscilloscope and the port, the
// user's choice kept, and its log.
#include "GuiTestSupport.h"
#include "LiveDrive.h"
#include "controls/ComboListCtrl.h"
#include "editor/ParaView.h"
#include "monitor/MonitorChoice.h"
#include "monitor/MonitorView.h"
#include "monitor/TrendPlot.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"
#include "scope/SamplingState.h"
#include "shell/MainFrame.h"
#include "shell/MdiClient.h"
#include "shell/Splash.h"

#include <QDir>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace dr420;

namespace {
QString database()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

sim::SimOptions rs485Drive()
{
    sim::SimOptions o;
    o.rs485 = true;
    o.database = database();
    return o;
}

int monitorsOpen(CMainFrame &frame)
{
    int n = 0;
    for (QMdiSubWindow *w : frame.mdiClient()->subWindowList())
        n += w->windowTitle() == QLatin1String("Monitor");
    return n;
}

int rowOf(QTableWidget *table, const QString &pno)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, CMonitorView::Number)->text() == pno)
            return row;
    return -1;
}
} // namespace

class TestMonitorView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        test::isolateUserFolders();
        CSplash::allow(false);
    }
    void init()
    {
        QFile::remove(monitorChoicePath());
        ParameterTable().clear();
        QVERIFY(LoadParameterTable(database()).loaded > 0);
        samplingActive() = false;
    }

    // Ctrl+M opens "Monitor" once and brings it back; the menu keeps its name.
    void opensOnceFromItsKey()
    {
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.resize(1200, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::keyClick(&frame, Qt::Key_M, Qt::ControlModifier);
        QTest::keyClick(&frame, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(monitorsOpen(frame), 1);
        QVERIFY(frame.monitor());
        auto *view = frame.monitor()->findChild<CMonitorView *>();
        QVERIFY(view);
        QCOMPARE(view->watched(), defaultMonitorNumbers(ParameterTable()));
        QTRY_COMPARE(view->stateText(), QStringLiteral("Paused: the port is closed"));
        QVERIFY(frame.monitor()->width() <= frame.mdiClient()->viewport()->width());
    }

    // Each value shown is the register's, as the editor codes it; a value
    // that cannot be read says why and never shows an old number.
    void valuesAreTheDrives()
    {
        test::LiveDrive live(rs485Drive());
        QVERIFY(live.open());
        live.drive.defineRegister(PnoToAddress(QStringLiteral("U0-00")), 4321);
        test::RecordingDialogs dialogs;
        CMonitorView view;
        view.setLinkOpen(true);
        QTableWidget *table = view.table();
        const int row = rowOf(table, QStringLiteral("U0-00"));
        QVERIFY(row >= 0);
        QTRY_COMPARE(table->item(row, CMonitorView::Value)->text(), QStringLiteral("43.21 Hz"));
        QTRY_COMPARE(table->item(row, CMonitorView::Min)->text(), QStringLiteral("43.21"));
        QCOMPARE(view.stateText(), QStringLiteral("Reading the drive"));
        live.drive.defineRegister(PnoToAddress(QStringLiteral("U0-00")), 100);
        QTRY_COMPARE(table->item(row, CMonitorView::Value)->text(), QStringLiteral("1.00 Hz"));
        QTRY_COMPARE(table->item(row, CMonitorView::Min)->text(), QStringLiteral("1.00"));
        QCOMPARE(table->item(row, CMonitorView::Max)->text(), QStringLiteral("43.21"));
        live.drive.setSilent(true);
        QTRY_VERIFY_WITH_TIMEOUT(table->item(row, CMonitorView::Value)->text() == QLatin1String("(no answer)"), 10000);
    }

    // While the monitor reads, its rounds show whether the drive answers: the
    // main window's link watch sends nothing of its own.
    void linkWatchAddsNothingWhileMonitorPolls()
    {
        test::LiveDrive live(rs485Drive());
        QVERIFY(live.open());
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.setConnected(true);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const auto runStateReads = [&] {
            int n = 0;
            for (const auto &r : live.drive.requests())
                n += r.code == 0x03 && r.address == kRunStateRegister;
            return n;
        };
        live.drive.clearRequests();
        frame.linkWatch();
        QCOMPARE(runStateReads(), 1); // without the monitor, the watch asks
        QTest::keyClick(&frame, Qt::Key_M, Qt::ControlModifier);
        auto *view = frame.monitor()->findChild<CMonitorView *>();
        QTRY_VERIFY(view->polling());
        live.drive.clearRequests();
        frame.linkWatch();
        QCOMPARE(runStateReads(), 0);
        QVERIFY(frame.isConnected());
    }

    // The oscilloscope's Run on RS232 while the monitor reads: not one read
    // of the monitor's goes out between the scope's first set-up command and
    // its stop, and the monitor goes on afterwards.
    void scopeRunGetsTheLinkToItself()
    {
        sim::SimOptions o;
        o.database = database();
        test::LiveDrive live(o);
        QVERIFY(live.open());
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.setConnected(true);
        frame.resize(1400, 900);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::keyClick(&frame, Qt::Key_M, Qt::ControlModifier);
        auto *monitor = frame.monitor()->findChild<CMonitorView *>();
        QTRY_VERIFY(monitor->polling());
        QTest::keyClick(&frame, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(frame.oscilloscope());
        auto *run = frame.oscilloscope()->findChild<QAction *>(QStringLiteral("actionRun"));
        auto *stop = frame.oscilloscope()->findChild<QAction *>(QStringLiteral("actionStop"));
        QVERIFY(run && stop);
        for (int i = 0; i < 5; ++i) { // the race is a matter of moments: several runs
            run->trigger();
            QTRY_VERIFY(live.drive.streaming());
            QTRY_COMPARE(monitor->stateText(), QStringLiteral("Paused while the oscilloscope samples"));
            stop->trigger();
            QTRY_VERIFY(!live.drive.streaming());
            QTRY_COMPARE(monitor->stateText(), QStringLiteral("Reading the drive"));
        }
        bool scopeHasTheLink = false;
        for (const auto &r : live.drive.requests()) {
            if (r.code == 50 || r.code == 49 || r.code == 51)
                scopeHasTheLink = true;
            else if (r.code == 52)
                scopeHasTheLink = false;
            else if (r.code == 65)
                QVERIFY2(!scopeHasTheLink, "a monitor read met the oscilloscope's commands");
        }
    }

    // The oscilloscope samples, the port closes: polling stops, the panel
    // says so, and it goes on by itself afterwards.
    void pausesAndResumes()
    {
        test::LiveDrive live(rs485Drive());
        QVERIFY(live.open());
        test::RecordingDialogs dialogs;
        CMonitorView view;
        view.setLinkOpen(true);
        QTRY_COMPARE(view.stateText(), QStringLiteral("Reading the drive"));
        samplingActive() = true;
        QTRY_COMPARE(view.stateText(), QStringLiteral("Paused while the oscilloscope samples"));
        QVERIFY(!view.polling());
        samplingActive() = false;
        QTRY_COMPARE(view.stateText(), QStringLiteral("Reading the drive"));
        view.setLinkOpen(false);
        QTRY_COMPARE(view.stateText(), QStringLiteral("Paused: the port is closed"));
        live.drive.clearRequests();
        QTest::qWait(200);
        QVERIFY(live.drive.requests().isEmpty());
        view.setLinkOpen(true);
        QTRY_COMPARE(view.stateText(), QStringLiteral("Reading the drive"));
    }

    // What the user adds is kept for the next time; at most eight trends.
    void choiceIsKeptAndTrendsAreCapped()
    {
        test::RecordingDialogs dialogs;
        {
            CMonitorView view;
            view.addNumbers({QStringLiteral("F0-11")});
            QCOMPARE(view.watched().constLast(), QStringLiteral("F0-11"));
        }
        CMonitorView again;
        QCOMPARE(again.watched().size(), defaultMonitorNumbers(ParameterTable()).size() + 1);
        QCOMPARE(again.watched().constLast(), QStringLiteral("F0-11"));
        QTableWidget *table = again.table();
        for (int row = 0; row < 10; ++row)
            table->item(row, CMonitorView::Number)->setCheckState(Qt::Checked);
        QCOMPARE(int(again.plot()->series().size()), CMonitorView::kMaxTrends);
        QCOMPARE(dialogs.texts().count(QStringLiteral("At most 8 values can be drawn as trends.")), 2);
    }

    // "Add Ticked Parameters": the editor's ticked rows join the watch, and stay.
    void addTickedFromTheEditor()
    {
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.resize(1200, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto *add = frame.findChild<QAction *>(QStringLiteral("actionMonitorAddTicked"));
        QVERIFY(add);
        add->trigger();
        QCOMPARE(dialogs.texts(), QStringList{"Tick the parameters to watch in the parameter editor's list first."});
        QVERIFY(!frame.monitor());
        QTest::keyClick(&frame, Qt::Key_E, Qt::ControlModifier);
        auto *editor = frame.findChild<CParaView *>();
        QVERIFY(editor);
        CComboListCtrl *list = editor->list();
        int row = 0;
        while (row < list->rowCount() && list->item(row, 0)->text() != QLatin1String("F0-11"))
            ++row;
        QVERIFY(row < list->rowCount());
        list->setChecked(row, true);
        add->trigger();
        QVERIFY(frame.monitor());
        auto *view = frame.monitor()->findChild<CMonitorView *>();
        QCOMPARE(view->watched().constLast(), QStringLiteral("F0-11"));
        QCOMPARE(loadMonitorChoice({}).constLast(), QStringLiteral("F0-11"));
    }

    // Trends: a ramp drawn where its values are, at 1x and 2x; a failed read
    // is a gap, never bridged.
    void trendDrawsValuesAndGaps_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << qreal(1);
        QTest::newRow("2x") << qreal(2);
    }
    void trendDrawsValuesAndGaps()
    {
        QFETCH(qreal, ratio);
        std::vector<qint64> ms;
        std::vector<float> values;
        for (int s = 0; s <= 60; ++s) {
            ms.push_back(s * 1000);
            values.push_back(s == 31 ? std::numeric_limits<float>::quiet_NaN() : float(s));
        }
        CTrendPlot plot;
        plot.resize(600, 216);
        plot.setSpanMs(60000);
        plot.setSeries({{QStringLiteral("ramp"), QColor(0, 255, 0), &ms, &values}});
        QImage image(QSize(600, 216) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        plot.render(&image);
        const auto green = [&](int x, int y) {
            const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
            return c.green() > 200 && c.red() < 80 && c.blue() < 80;
        };
        // Legend line 16 px, then 4 px; the rest down to 4 px from the bottom is the plot: 196 px.
        const auto yOf = [](double v) { return 20 + 192 * (1 - v / 60); };
        for (int second : {2, 10, 25, 40, 55}) {
            const int x = second * 10;
            bool found = false;
            for (int dy = -3; dy <= 3 && !found; ++dy)
                found = green(x, int(std::lround(yOf(second))) + dy);
            QVERIFY2(found, qPrintable(QStringLiteral("no trace at %1 s").arg(second)));
        }
        // From 30 s to 32 s the read at 31 s failed: nothing is drawn between.
        for (int x = 302; x <= 318; ++x)
            for (int y = 20; y < 212; ++y)
                QVERIFY2(!green(x, y), qPrintable(QStringLiteral("trace across the gap at x %1").arg(x)));
    }

    // Record: a CSV of every round while recording, whole lines, the values as read.
    void recordsAlog()
    {
        test::LiveDrive live(rs485Drive());
        QVERIFY(live.open());
        live.drive.defineRegister(PnoToAddress(QStringLiteral("U0-00")), 4321);
        const QString log = m_dir.filePath(QStringLiteral("panel.csv"));
        test::RecordingDialogs dialogs;
        dialogs.fileAnswers = {log};
        CMonitorView view;
        view.setLinkOpen(true);
        auto *record = view.findChild<QPushButton *>(QStringLiteral("monitorRecord"));
        QTRY_VERIFY(view.runner()->snapshot().rounds > 0);
        record->click();
        const qint64 first = view.runner()->snapshot().rounds; // recording from here
        QTRY_VERIFY(view.runner()->snapshot().rounds > first + 20);
        record->click(); // every round up to the stop is in the file
        const qint64 last = view.runner()->snapshot().rounds;
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() > 3);
        QVERIFY(lines.first().startsWith("time_ms,time,U0-00 Running frequency,"));
        QCOMPARE(lines.last(), QByteArray());
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].split(',').value(2), QByteArray("43.21"));
        const qint64 rows = lines.size() - 2;
        QVERIFY2(rows >= last - first - 1 && rows <= last - first + 1,
                 qPrintable(QStringLiteral("%1 rows for rounds %2..%3").arg(rows).arg(first).arg(last)));
        // A change of the watched values ends the recording: its columns are the old ones.
        dialogs.fileAnswers = {m_dir.filePath(QStringLiteral("panel-2.csv"))};
        record->click();
        QTRY_VERIFY(view.stateText().contains(QLatin1String("recording (")));
        view.addNumbers({QStringLiteral("F0-11")});
        QVERIFY(!view.stateText().contains(QLatin1String("recording")));
        QVERIFY(dialogs.texts().contains(QStringLiteral("The recording was finished: the watched values changed.")));
        QFile second(m_dir.filePath(QStringLiteral("panel-2.csv")));
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows2 = second.readAll().split('\n');
        for (qsizetype i = 0; i + 1 < rows2.size(); ++i)
            QCOMPARE(rows2[i].count(','), rows2[0].count(','));
    }

    // A kept choice with no number of this database falls back to the defaults;
    // the file is kept for the database that has them.
    void choiceWithNothingKnownFallsBack()
    {
        QDir().mkpath(QFileInfo(monitorChoicePath()).absolutePath());
        QFile f(monitorChoicePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("X9-98\nX9-99\n");
        f.close();
        test::RecordingDialogs dialogs;
        CMonitorView view;
        QCOMPARE(view.watched(), defaultMonitorNumbers(ParameterTable()));
        QCOMPARE(loadMonitorChoice({}), (QStringList{"X9-98", "X9-99"}));
    }
};

QTEST_MAIN(TestMonitorView)
#include "tst_monitorview.moc"
