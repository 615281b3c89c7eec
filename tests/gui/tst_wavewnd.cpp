#include "GuiTestSupport.h"
#include "wave/WaveWnd.h"
#include "wave/WideLine.h"

#include <QTemporaryDir>

#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <QSignalSpy>
#include <QTest>

using namespace dr420;

namespace {
// 864 x 458: a plot of 800 x 400 from (32,33).
void fill(CWaveWnd &wnd, int channels)
{
    WaveModel &m = wnd.model();
    std::vector<float> t(2000), v(2000, 0.0f);
    for (int i = 0; i < 2000; ++i)
        t[size_t(i)] = float(i * 2);
    m.setTimeData(t.data(), 2000);
    for (int c = 1; c <= channels; ++c) {
        for (int i = 0; i < 2000; ++i)
            v[size_t(i)] = float(100 * c + 10);
        m.setChannelData(v.data(), 2000, c, QStringLiteral("V%1").arg(c));
        m.setChannelRange(c, -200, 600); // 2 units a pixel, zero at y = 33 + 300
        m.setChannelPerDiv(c, 100);
    }
    m.setPointsPerDiv(200);
    m.setWindow(0, 4000); // 5 ms a pixel
}
} // namespace

class TestWaveWnd : public QObject
{
    Q_OBJECT
private slots:
    void wideLinesAreQPaintersShape_data()
    {
        QTest::addColumn<QPolygon>("line");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("clip");
        const QRect all(0, 0, 330, 200);
        // A clip whose edges fall inside the drawing's columns and rows and off
        // the 64-column words the fill works in.
        const QRect part(37, 23, 211, 121);
        // A dense trace (what 6000 points a division gives), steep and flat parts, a lone point.
        QPolygon dense;
        for (int x = 0; x < 300; ++x)
            dense << QPoint(10 + x, 100 + int(80 * std::sin(x * 0.7)));
        const QPolygon shapes({QPoint(20, 20), QPoint(200, 20), QPoint(200, 180), QPoint(30, 60), QPoint(31, 150),
                               QPoint(250, 151)});
        // 2-5, and 6, 8, 10: widths 3-5 on a screen at twice the scale.
        for (int width : {2, 3, 4, 5, 6, 8, 10}) {
            QTest::addRow("dense trace, width %d", width) << dense << width << all;
            QTest::addRow("dense trace clipped, width %d", width) << dense << width << part;
            QTest::addRow("flat, steep and slanted, width %d", width) << shapes << width << all;
            QTest::addRow("flat, steep and slanted clipped, width %d", width) << shapes << width << part;
            QTest::addRow("one point, width %d", width) << QPolygon({QPoint(50, 50)}) << width << all;
            // A trace whose last column is the last of a 64-column word, with
            // empty columns after it.
            const int end = 64 - (width + 1) / 2;
            QTest::addRow("ends on a word's edge, width %d", width)
                << QPolygon({QPoint(5, 40), QPoint(30, 160), QPoint(end - 10, 70), QPoint(end, 70)}) << width << all;
        }
    }

    void wideLinesAreQPaintersShape()
    {
        QFETCH(QPolygon, line);
        QFETCH(int, width);
        QFETCH(QRect, clip);
        QImage ours(330, 200, QImage::Format_RGB32);
        ours.fill(Qt::black);
        QImage qt = ours;
        strokeWidePolyline(ours, clip, line.constData(), int(line.size()), width, qRgb(255, 0, 0));
        {
            QPainter p(&qt);
            p.setClipRect(clip);
            p.setPen(QPen(Qt::red, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (line.size() == 1)
                p.drawPoint(line.first());
            else
                p.drawPolyline(line);
        }
        // The same pixels, but for the odd one where a rounded end's edge
        // passes within rounding of a pixel centre.
        int set = 0;
        QList<QPoint> differ;
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x) {
                const bool a = ours.pixel(x, y) == qRgb(255, 0, 0);
                const bool b = qt.pixel(x, y) == qRgb(255, 0, 0);
                set += b;
                if (a != b)
                    differ << QPoint(x, y);
            }
        QVERIFY(set > 0);
        // Laid down in bands of 7 rows, as the display does with the plot
        // beneath, a trace in time sets exactly the same pixels.
        if (std::is_sorted(line.begin(), line.end(), [](const QPoint &a, const QPoint &b) { return a.x() < b.x(); })) {
            QImage banded(ours.size(), QImage::Format_RGB32);
            banded.fill(Qt::black);
            WideTrace trace(banded, clip, line.constData(), int(line.size()), width, qRgb(255, 0, 0), 7);
            QVERIFY(trace.inTimeOrder());
            QVERIFY(trace.bandCount() >= clip.height() / 7);
            for (int band = 0; band < trace.bandCount(); ++band)
                trace.fillBand(banded, band);
            QCOMPARE(banded, ours);
        }
        // QPainter's round ends and joins are curves flattened to polygons:
        // from width 6 (3 at twice the scale) their edge strays from the
        // circle by more than rounding. Then a few edge pixels may differ,
        // never one inside the shape or off it.
        if (width > 5) {
            const auto setIn = [&qt](int x, int y) {
                return qt.rect().contains(x, y) && qt.pixel(x, y) == qRgb(255, 0, 0);
            };
            for (const QPoint &d : differ) {
                int neighboursSet = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        neighboursSet += (dx || dy) && setIn(d.x() + dx, d.y() + dy);
                QVERIFY2(neighboursSet > 0 && neighboursSet < 8,
                         qPrintable(QStringLiteral("(%1,%2) is not on the edge").arg(d.x()).arg(d.y())));
            }
            QVERIFY2(differ.size() * 100 <= set, qPrintable(QStringLiteral("%1 of %2").arg(differ.size()).arg(set)));
            return;
        }
        QVERIFY2(differ.size() <= 2, qPrintable(QStringLiteral("%1 of %2 pixels differ, first at (%3,%4)")
                                                    .arg(differ.size()).arg(set)
                                                    .arg(differ.isEmpty() ? 0 : differ.first().x())
                                                    .arg(differ.isEmpty() ? 0 : differ.first().y())));
    }

    void wideLinesStayInsideTheClip()
    {
        QImage img(100, 80, QImage::Format_RGB32);
        img.fill(Qt::black);
        const QRect clip(10, 10, 50, 40);
        // Far off the picture and across it: nothing outside the clip, no overflow.
        const QPolygon line({QPoint(-2000000000, -2000000000), QPoint(30, 30), QPoint(2000000000, 35),
                             QPoint(35, 2000000000)});
        for (int width = 2; width <= 5; ++width)
            strokeWidePolyline(img, clip, line.constData(), int(line.size()), width, qRgb(0, 255, 0));
        int inside = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const bool set = img.pixel(x, y) == qRgb(0, 255, 0);
                QVERIFY(!set || clip.contains(x, y));
                inside += set;
            }
        QVERIFY(inside > 0);
        QCOMPARE(img.pixel(30, 30), qRgb(0, 255, 0));
    }

    // The display draws a one-pixel trace a strip of columns at a time, each
    // strip with the points thinTracePiece gives: the same pixels as the
    // whole trace drawn at once, in traces that go off the picture, repeat
    // points, jump and stay flat.
    void thinTraceInPiecesIsTheWholeTrace_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("columns");
        const char *kinds[] = {"dense sine",        "square wave",          "noise off the picture",
                               "random walk",       "repeated points",      "long stays above the picture",
                               "flat with a spike", "three points"};
        for (int kind = 0; kind < 8; ++kind)
            for (int columns : {1, 2, 7, 81})
                QTest::addRow("%s, strips of %d", kinds[kind], columns) << kind << columns;
    }

    void thinTraceInPiecesIsTheWholeTrace()
    {
        QFETCH(int, kind);
        QFETCH(int, columns);
        const QSize size(300, 200);
        const QRect plot(10, 12, 271, 170);
        QRandomGenerator random(quint32(kind * 101 + columns));
        QImage blank(size, QImage::Format_RGB32);
        blank.fill(Qt::black);
        int drawn = 0;
        for (int trace = 0; trace < 40; ++trace) {
            QPolygon line;
            // Starts left of the plot or inside it, ends inside it or to its right.
            int x = kind == 7 ? random.bounded(plot.left(), plot.right()) : random.bounded(-20, 40);
            const int end = random.bounded(200, 320);
            while (x < end) {
                const int i = int(line.size());
                int y = 0;
                switch (kind) {
                case 0: y = 100 + int(90 * std::sin(i * 0.37)); break;
                case 1: y = (i / 5) % 2 ? 30 : 170; break;
                case 2: y = random.bounded(-100000, 100000); break;
                case 3: y = (line.isEmpty() ? 100 : line.last().y()) + random.bounded(-30, 31); break;
                case 4: y = 100 + random.bounded(-2, 3); break;
                case 5: y = (i / 9) % 3 == 0 ? -300 - random.bounded(0, 50) : random.bounded(0, 200); break;
                case 6: y = i % 37 == 20 ? 15 : 150; break;
                default: y = random.bounded(20, 180); break;
                }
                line << QPoint(x, y);
                if (kind == 7 && line.size() == 3)
                    break;
                x += random.bounded(0, kind == 4 ? 3 : 2); // several points a column, as dense traces have
            }
            QImage whole = blank;
            QImage pieces = blank;
            {
                QPainter p(&whole);
                p.setClipRect(plot);
                p.setPen(QPen(Qt::red, 1));
                p.drawPolyline(line);
            }
            {
                QPainter p(&pieces);
                p.setPen(QPen(Qt::red, 1));
                int next = 0;
                for (int x0 = plot.left(); x0 <= plot.right(); x0 += columns) {
                    const int x1 = std::min(plot.right(), x0 + columns - 1);
                    const auto [from, to] = thinTracePiece(line.constData(), int(line.size()), x0, x1, next);
                    if (to < from)
                        continue;
                    p.setClipRect(QRect(QPoint(x0, plot.top()), QPoint(x1, plot.bottom())));
                    p.drawPolyline(line.constData() + from, to - from + 1);
                }
            }
            drawn += whole != blank;
            QVERIFY2(pieces == whole, qPrintable(QStringLiteral("trace %1 of %2 points").arg(trace).arg(line.size())));
        }
        QVERIFY(drawn >= 30);
    }

    // Dense one-pixel traces are drawn a strip of columns at a time over the
    // plot laid down there: the picture is the plot laid down whole (as
    // without traces) with each trace drawn over it whole by QPainter, the
    // grid's runs that cross from one strip into the next included.
    void denseThinTracesAreDrawnWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("scale");
        // Strips of 1.5 MB: these are 4 to 6 of them.
        for (const QSize &size : {QSize(1920, 1080), QSize(1301, 1400)})
            for (qreal scale : {1.0, 1.25})
                QTest::addRow("%dx%d at %.2f", size.width(), size.height(), scale) << size << scale;
        // Here the plot's top line has a run of two pixels across the first strip's edge.
        QTest::addRow("1230x900, a grid run across strips") << QSize(1230, 900) << 1.0;
    }

    void denseThinTracesAreDrawnWhole()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        CWaveWnd wnd;
        wnd.resize(size);
        WaveModel &m = wnd.model();
        const int n = 20000;
        std::vector<float> t(n), v(n);
        for (int i = 0; i < n; ++i)
            t[size_t(i)] = float(i * 2);
        m.setTimeData(t.data(), n);
        QRandomGenerator random(7);
        for (int c = 1; c <= 4; ++c) {
            for (int i = 0; i < n; ++i) // steep, noisy and now and then off the plot
                v[size_t(i)] = float(200 * c * std::sin(i * 0.05 * c) + random.bounded(-60, 60) + (i % 997 == 0 ? 5000 : 0));
            m.setChannelData(v.data(), n, c, QStringLiteral("V%1").arg(c));
            m.setChannelRange(c, -1000, 1000);
            m.setChannelPerDiv(c, 250);
        }
        m.setWindow(0, 2 * n);
        wnd.setPictureScale(scale);
        wnd.setLineWidth(1);
        QImage strips = wnd.render().copy();
        m.setVisibleMask(0);
        QImage expected = wnd.render().copy();
        m.setVisibleMask(0xF);
        const auto dev = [scale](double x) { return int(std::lround(x * scale)); };
        const QRect plot(QPoint(dev(32), dev(33)), QPoint(dev(size.width() - 31) - 1, dev(size.height() - 24) - 1));
        expected.setDevicePixelRatio(1);
        strips.setDevicePixelRatio(1);
        {
            QPainter p(&expected);
            p.setClipRect(plot);
            const WaveModel::CurveRange r = m.curveRange();
            for (int c = 1; c <= 4; ++c) {
                QPolygon line;
                for (int i = r.first; i <= r.last; i += r.step)
                    line << m.toPixel(m.times()[size_t(i)], m.values(c)[size_t(i)], c, scale);
                p.setPen(QPen(wnd.channelColour(c), 1));
                p.drawPolyline(line);
            }
        }
        QCOMPARE(strips.copy(plot), expected.copy(plot));
    }

    void compositeShowsGridCurvesAndMarkers()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 2);
        const QImage img = wnd.render();
        QCOMPARE(img.size(), QSize(864, 458));
        // Frame margin and plot background.
        QCOMPARE(img.pixelColor(5, 200), QColor(192, 192, 192));
        QCOMPARE(img.pixelColor(101, 151), QColor(150, 150, 150));
        // A grid line: the fifth vertical line at x = 4 * 80 + 32, dotted.
        bool gridPixel = false;
        for (int y = 40; y < 60; ++y)
            gridPixel |= img.pixelColor(352, y) == QColor(80, 80, 80);
        QVERIFY(gridPixel);
        // Channel 1 holds 110: y = 33 + (600 - 110) / 2 = 278, in red; channel 2 at 228 in green.
        QCOMPARE(img.pixelColor(500, 278), QColor(255, 0, 0));
        QCOMPARE(img.pixelColor(500, 228), QColor(0, 255, 0));
        // Zero markers at y0 = 333 (both channels share the range; channel 2 is drawn last).
        QCOMPARE(img.pixelColor(29, 333), QColor(0, 255, 0));
        QCOMPARE(img.pixelColor(20, 335), QColor(0, 255, 0)); // the ground symbol's stem
        // Nothing of the curves outside the plot rectangle.
        QCOMPARE(img.pixelColor(840, 278), QColor(192, 192, 192));
    }

    // On a screen at twice the scale the picture has twice the pixels each
    // way and uses them: not a 1x picture with every pixel doubled. A
    // one-pixel curve is two device pixels thick, the grid too.
    void pictureAtTwiceTheScale()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 2);
        wnd.model().showTimeCursors(true);
        wnd.setPictureScale(2);
        const QImage img = wnd.render();
        QCOMPARE(img.size(), QSize(1728, 916));
        QCOMPARE(img.devicePixelRatio(), 2.0);
        int unevenBlocks = 0; // 2x2 blocks of more than one colour: none in a doubled picture
        for (int y = 0; y + 1 < img.height(); y += 2)
            for (int x = 0; x + 1 < img.width(); x += 2) {
                const QRgb a = img.pixel(x, y);
                unevenBlocks += a != img.pixel(x + 1, y) || a != img.pixel(x, y + 1) || a != img.pixel(x + 1, y + 1);
            }
        QVERIFY2(unevenBlocks > 200, qPrintable(QString::number(unevenBlocks)));
        // Channel 1 at y = 278 (1x): two rows centred on 556 here, nothing else.
        const auto red = [&img](int x, int y) { return img.pixelColor(x, y) == QColor(255, 0, 0); };
        QVERIFY(red(1000, 555) && red(1000, 556));
        QVERIFY(!red(1000, 554) && !red(1000, 557));
        // Frame and plot colours where they were, at twice the coordinates.
        QCOMPARE(img.pixelColor(10, 400), QColor(192, 192, 192));
        QCOMPARE(img.pixelColor(202, 302), QColor(150, 150, 150));
        // The file keeps the display's own pixels.
        QTemporaryDir dir;
        const QString bmp = dir.filePath(QStringLiteral("shot.bmp"));
        QVERIFY(wnd.saveBitmap(bmp));
        QCOMPARE(QImage(bmp).size(), QSize(864, 458));
    }

    // The grid is kept between repaints: after a change of size, scale or
    // line width the picture is what a display drawn afresh gives, and any
    // size, down to none, is drawn without fault.
    void pictureFollowsSizeAndScale_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("width");
        for (const QSize &size : {QSize(864, 458), QSize(701, 399), QSize(65, 58), QSize(40, 40), QSize(1, 1)})
            for (qreal scale : {1.0, 1.5, 2.0})
                for (int width : {1, 3})
                    QTest::addRow("%dx%d at %.1f, width %d", size.width(), size.height(), scale, width)
                        << size << scale << width;
    }

    void pictureFollowsSizeAndScale()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        QFETCH(int, width);
        CWaveWnd kept;
        kept.resize(864, 458);
        fill(kept, 3);
        kept.render();
        kept.resize(size);
        kept.setPictureScale(scale);
        kept.setLineWidth(width);
        CWaveWnd fresh;
        fresh.resize(size);
        fill(fresh, 3);
        fresh.setPictureScale(scale);
        fresh.setLineWidth(width);
        const QImage expected = fresh.render();
        QCOMPARE(kept.render(), expected);
    }

    // At 1.5 every grid line is two device pixels thick, wherever it falls
    // (a scaled one-pixel pen gives 1 or 2).
    void gridLinesKeepTheirThicknessAtOneAndAHalf()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 0);
        wnd.setPictureScale(1.5);
        const QImage img = wnd.render();
        const QColor grid(80, 80, 80);
        int measured = 0;
        for (int i = 1; i < 8; ++i) { // the horizontal lines inside the plot
            const int y = int((i * 400 / 8.0 + 33) * 1.5);
            int x = 100;
            while (x < 1200 && img.pixelColor(x, y) != grid)
                ++x;
            QVERIFY2(x < 1200, qPrintable(QStringLiteral("no grid dot on line %1").arg(i)));
            int top = y, bottom = y;
            while (img.pixelColor(x, top - 1) == grid)
                --top;
            while (img.pixelColor(x, bottom + 1) == grid)
                ++bottom;
            QCOMPARE(bottom - top + 1, 2);
            ++measured;
        }
        QCOMPARE(measured, 7);
    }

    void hiddenChannelsAreNotDrawn()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 2);
        wnd.model().setVisibleMask(0b10);
        const QImage img = wnd.render();
        QCOMPARE(img.pixelColor(500, 278), QColor(150, 150, 150));
        QCOMPARE(img.pixelColor(500, 228), QColor(0, 255, 0));
    }

    void cursorsAndReadout()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 1);
        wnd.model().showTimeCursors(true);
        wnd.model().setValueCursorChannel(1);
        QImage img = wnd.render();
        // The first time handle (filled, in the background's inverse) at offset 12.
        QCOMPARE(img.pixelColor(44, 36), QColor(105, 105, 105));
        // The first value handle at the right edge, in channel 1's inverse.
        QCOMPARE(img.pixelColor(864 - 36, 12 + 33), QColor(0, 255, 255));

        wnd.setTipMode(true);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QTest::mouseMove(&wnd, QPoint(432, 200));
        img = wnd.render();
        QCOMPARE(wnd.readoutText(), QStringLiteral("L1:(2000,110)\r\n"));
        QCOMPARE(img.pixelColor(436, 220), QColor(255, 255, 210)); // inside the box
        // The pointer leaves the display: the box goes with it (not into a bitmap).
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&wnd, &leave);
        img = wnd.render();
        QVERIFY(img.pixelColor(436, 220) != QColor(255, 255, 210));
    }

    void zoomRectangleIsTheSameWhicheverWayItIsDragged_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("down right") << QPoint(50, 60) << QPoint(100, 100);
        QTest::newRow("up left") << QPoint(100, 100) << QPoint(50, 60);
        QTest::newRow("up right") << QPoint(50, 100) << QPoint(100, 60);
    }
    void zoomRectangleIsTheSameWhicheverWayItIsDragged()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QCOMPARE(rectBetween(from, to), QRect(QPoint(50, 60), QPoint(100, 100)));
        // Through the mouse: the same zoom as dragging down and right.
        const auto zoomBy = [](QPoint a, QPoint b) {
            CWaveWnd wnd;
            wnd.resize(864, 458);
            fill(wnd, 2);
            wnd.show();
            wnd.setZoomMode(2);
            QTest::mousePress(&wnd, Qt::LeftButton, {}, a * 3);
            QTest::mouseMove(&wnd, b * 3);
            QTest::mouseRelease(&wnd, Qt::LeftButton, {}, b * 3);
            double bottom = 0, top = 0;
            wnd.model().channelRange(1, &bottom, &top);
            return QList<double>{wnd.model().window().start, wnd.model().window().end, bottom, top};
        };
        QCOMPARE(zoomBy(from, to), zoomBy(QPoint(50, 60), QPoint(100, 100)));
    }

    void mouseZoomDragAndRightClick()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 2);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QSignalSpy zoomed(&wnd, &CWaveWnd::zoomStepped);
        QSignalSpy moved(&wnd, &CWaveWnd::channelMoved);
        QSignalSpy right(&wnd, &CWaveWnd::rightClicked);

        wnd.setZoomMode(2);
        QTest::mousePress(&wnd, Qt::LeftButton, {}, QPoint(132, 133));
        QTest::mouseMove(&wnd, QPoint(532, 233));
        QTest::mouseRelease(&wnd, Qt::LeftButton, {}, QPoint(532, 233));
        QCOMPARE(zoomed.count(), 1);
        QCOMPARE(wnd.model().window().start, 500.0);
        QCOMPARE(wnd.model().zoomDepth(), size_t(1));
        wnd.setZoomMode(1);
        QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(zoomed.count(), 2);
        QCOMPARE(wnd.model().window().start, 0.0);

        wnd.setZoomMode(0);
        wnd.setDragMode(2);
        QTest::mousePress(&wnd, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseMove(&wnd, QPoint(300, 310));
        QTest::mouseRelease(&wnd, Qt::LeftButton, {}, QPoint(300, 310));
        QCOMPARE(moved.count(), 2); // once per channel moved
        QCOMPARE(moved.at(0).at(0).toInt(), 1);
        QCOMPARE(wnd.model().channelScale(1).top, 620.0);

        wnd.shiftChannel(50, 2);
        QCOMPARE(moved.count(), 3);
        QCOMPARE(moved.last().at(0).toInt(), 2);

        QTest::mouseClick(&wnd, Qt::RightButton, {}, QPoint(10, 20));
        QCOMPARE(right.count(), 1);
        QCOMPARE(right.at(0).at(0).toPoint(), QPoint(10, 20));
    }

    void filesThroughTheWindow()
    {
        test::RecordingDialogs dialogs;
        QTemporaryDir dir;
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 2);
        const QString bmp = dir.filePath(QStringLiteral("shot.bmp"));
        QVERIFY(wnd.saveBitmap(bmp));
        QImage back(bmp);
        QCOMPARE(back.size(), QSize(864, 458));
        QCOMPARE(back.pixelColor(500, 278), QColor(255, 0, 0));
        const QString wave = dir.filePath(QStringLiteral("trace.wave"));
        QVERIFY(wnd.saveWaveFile(wave));
        CWaveWnd other;
        QVERIFY(other.loadWaveFile(wave));
        QCOMPARE(other.model().sampleCount(), 2000);
        QVERIFY(dialogs.messages.isEmpty());
        // A save that cannot happen says so; the good file stays as it was.
        QVERIFY(!wnd.saveWaveFile(dir.filePath(QStringLiteral("missing/dir/x.wave"))));
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages.first().text.startsWith(QLatin1String("The wave file could not be saved")));
        QVERIFY(!other.loadWaveFile(bmp)); // not a wave file
        QCOMPARE(dialogs.messages.size(), 2);
        QCOMPARE(other.model().sampleCount(), 2000); // nothing replaced
    }

    void grabbedTimeCursorFollowsWithinThePlot()
    {
        CWaveWnd wnd;
        wnd.resize(864, 458);
        fill(wnd, 1);
        wnd.model().showTimeCursors(true);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QTest::mousePress(&wnd, Qt::LeftButton, {}, QPoint(44, 40));
        QTest::mouseMove(&wnd, QPoint(2, 40));
        QCOMPARE(wnd.model().timeCursorOffset(0), 0);
        QTest::mouseMove(&wnd, QPoint(850, 40));
        QCOMPARE(wnd.model().timeCursorOffset(0), 800);
        QTest::mouseRelease(&wnd, Qt::LeftButton, {}, QPoint(850, 40));
    }
};

QTEST_MAIN(TestWaveWnd)
#include "tst_wavewnd.moc"
