// The oscilloscope's display commands against a simulated drive.
#include "DriveSimulator.h"
#include "GuiTestSupport.h"
#include "LiveDrive.h"
#include "controls/XTipComboBox.h"
#include "scope/SamplingState.h"
#include "scope/WaveView.h"
#include "shell/Splash.h"
#include "wave/WaveWnd.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace dr420;

class TestScopeCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        test::isolateUserFolders();
        CSplash::allow(false);
    }

    // Original Size after a rubber-band zoom gives back the scale of the run
    // (the panel's 1000 per division and 200 points per division), also when
    // the zoom came while samples kept arriving.
    void originalSizeUndoesAZoom_data()
    {
        QTest::addColumn<bool>("whileSampling");
        QTest::newRow("zoomed after Stop") << false;
        QTest::newRow("zoomed while sampling") << true;
    }
    void originalSizeUndoesAZoom()
    {
        QFETCH(bool, whileSampling);
        test::ScratchProgramDir dir;
        {
            QFile set(dir.file(QStringLiteral("channel.set")));
            QVERIFY(set.open(QIODevice::WriteOnly));
            set.write("No Name Sign\n0 (Null) 0\n1 Sine 0\n2 Ramp 0\n");
        }
        LinkSettings().baudRate = 115200;
        LinkSettings().rs485 = false;
        test::LiveDrive live;
        QVERIFY(live.open());
        test::RecordingDialogs dialogs;
        CWaveView view;
        view.resize(1200, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.channel(1).curve->setCurrentIndex(1);
        view.channel(2).curve->setCurrentIndex(2);
        view.run();
        QVERIFY(view.isRunning());
        const WaveModel &model = view.wave()->model();
        QTRY_VERIFY_WITH_TIMEOUT(model.sampleCount() > 2000, 10000); // more than the window holds
        if (!whileSampling)
            view.stop();
        QCOMPARE(view.channel(1).perDiv->text(), QStringLiteral("1000"));
        QCOMPARE(view.sampling().points->text(), QStringLiteral("200"));

        view.zoomMode(2);
        CWaveWnd *wave = view.wave();
        QTest::mousePress(wave, Qt::LeftButton, {}, QPoint(300, 200));
        QTest::mouseMove(wave, QPoint(600, 320));
        QTest::mouseRelease(wave, Qt::LeftButton, {}, QPoint(600, 320));
        QVERIFY(view.channel(1).perDiv->text() != QLatin1String("1000"));
        QVERIFY(view.sampling().points->text() != QLatin1String("200"));
        if (whileSampling) {
            // New samples reach the zoomed display before Stop.
            QSignalSpy handedOver(&view, &CWaveView::pictureChanged);
            QVERIFY(handedOver.wait(5000));
            QVERIFY(handedOver.wait(5000));
            view.stop();
        }
        view.originalSize();
        for (int k = 1; k <= 2; ++k)
            QCOMPARE(view.channel(k).perDiv->text(), QStringLiteral("1000"));
        QCOMPARE(view.sampling().points->text(), QStringLiteral("200"));
        QCOMPARE(model.pointsPerDiv(), 200);
        QCOMPARE(model.zoomDepth(), size_t(0));
        // The window of the run's time base, ending at the last sample.
        const double last = model.times()[size_t(model.sampleCount() - 1)];
        QCOMPARE(model.window().end, last);
        QCOMPARE(model.window().end - model.window().start, model.sampleInterval() * 200 * 10);
    }
};

QTEST_MAIN(TestScopeCommands)
#include "tst_scopecommands.moc"
