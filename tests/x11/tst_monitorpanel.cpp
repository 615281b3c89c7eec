// The Monitor on a real X server: opened from its menu with keys, it shows
// a live drive's values changing.
#include "GuiTestSupport.h"
#include "LiveDrive.h"
#include "monitor/MonitorView.h"
#include "shell/MainFrame.h"
#include "shell/MdiClient.h"
#include "shell/Splash.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

using namespace dr420;

namespace {
// Sends a key sequence through xdotool with held modifiers cleared, so the keys reach the program
// by way of the X server; true only when xdotool exits with code 0 within ten seconds.
bool keys(const char *sequence)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QLatin1String(sequence)});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}
} // namespace

class TestMonitorPanel : public QObject
{
    Q_OBJECT
private slots:
    // Both checks skip the case, or fail it under CI; user folders are isolated before the main
    // frame is built, so it never reads the user's settings.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            DR420_SKIP_OR_FAIL("needs the xcb platform on an X server (scripts/test.sh runs these under Xvfb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            DR420_SKIP_OR_FAIL("xdotool is not installed");
        test::isolateUserFolders();
        CSplash::allow(false);
    }

    void opensFromTheMenuAndShowsValuesChange()
    {
        sim::SimOptions o;
        o.rs485 = true;
        o.database = QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
        o.live = true;
        o.runState = 1; // running: the frequency ramps
        // The simulated drive is opened before the frame exists, and the case stops at once if it
        // cannot be.
        test::LiveDrive live(o);
        QVERIFY(live.open());
        test::RecordingDialogs dialogs;
        CMainFrame frame;
        frame.setConnected(true);
        frame.resize(1200, 800);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The window must be active, or the keys that xdotool sends would land on another window.
        frame.activateWindow();
        QTRY_VERIFY(frame.isActiveWindow());
        // Alt+I opens "Monitor panel(&I)", Enter takes its first item.
        QVERIFY(keys("alt+i"));
        // Return is sent only once the menu popup is up, so that Enter picks the menu's first item
        // and is not taken by the frame.
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QVERIFY(keys("Return"));
        QTRY_VERIFY(frame.monitor());
        auto *view = frame.monitor()->findChild<CMonitorView *>();
        QVERIFY(view);
        QTRY_COMPARE(view->stateText(), QStringLiteral("Reading the drive"));
        QTableWidget *table = view->table();
        QTRY_VERIFY(!table->item(0, CMonitorView::Value)->text().isEmpty());
        QCOMPARE(table->item(0, CMonitorView::Number)->text(), QStringLiteral("U0-00"));
        const QString first = table->item(0, CMonitorView::Value)->text();
        // A value that differs within five seconds shows that the Monitor keeps reading the
        // running drive, not that it read it once.
        QTRY_VERIFY_WITH_TIMEOUT(table->item(0, CMonitorView::Value)->text() != first, 5000);
        QVERIFY(table->item(0, CMonitorView::Value)->text().endsWith(QLatin1String(" Hz")));
        // Ctrl+M through the server brings the one Monitor forward.
        QVERIFY(keys("ctrl+m"));
        // This gives Ctrl+M time to be handled before the subwindows are counted; a second Monitor
        // would make the count 2.
        QTest::qWait(100);
        int monitors = 0;
        for (QMdiSubWindow *w : frame.mdiClient()->subWindowList())
            monitors += w->windowTitle() == QLatin1String("Monitor");
        QCOMPARE(monitors, 1);
    }
};

QTEST_MAIN(TestMonitorPanel)
#include "tst_monitorpanel.moc"
