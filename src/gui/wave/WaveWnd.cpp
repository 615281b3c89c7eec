#include "WaveWnd.h"

#include "WideLine.h"

#include "common/Messages.h"
#include "wave/WaveFile.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <algorithm>
#include <cmath>
#include <optional>

namespace dr420 {

// The rectangle with these two corners, whichever way it was dragged
// (QRect(a, b).normalized() loses a pixel on each side when b is left of or
// above a).
QRect rectBetween(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QFont waveFont(int pointSize)
{
    QFont wanted;
    wanted.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    wanted.setPointSize(pointSize);
    return QFont(QFontInfo(wanted).family(), pointSize);
}

namespace {
QColor inverted(const QColor &c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

QRect fromEdges(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// A cursor: its filled handle and a dash-dot-dot line; leaves the pen solid in
// the same colour for the labels.
void drawCursor(QPainter &p, const Triangle &handle, const QLine &line, const QPen &dashed)
{
    const QColor colour = dashed.color();
    p.setPen(colour);
    p.setBrush(colour);
    p.drawPolygon(QPolygon({handle.a, handle.b, handle.c}));
    p.setPen(dashed);
    p.drawLine(line);
    p.setPen(colour);
}
} // namespace

CWaveWnd::CWaveWnd(QWidget *parent)
    : QWidget(parent)
    , m_font(waveFont(10))
{
    setObjectName(QStringLiteral("waveWnd"));
    setAttribute(Qt::WA_OpaquePaintEvent); // the paint covers everything
    setMouseTracking(true);
}

void CWaveWnd::syncSize()
{
    if (m_model.clientSize() == size())
        return;
    // The first size places the cursors as at creation, later ones move the second pair.
    if (m_model.clientSize().isEmpty())
        m_model.setClientSize(size());
    else
        m_model.parentResized(size());
}

void CWaveWnd::setChannelColour(int channel, const QColor &colour)
{
    if (channel >= 1 && channel <= 4) {
        m_colours[size_t(channel - 1)] = colour;
        update();
    }
}

QColor CWaveWnd::channelColour(int channel) const
{
    return channel >= 1 && channel <= 4 ? m_colours[size_t(channel - 1)] : QColor();
}

void CWaveWnd::setPlotBackColour(const QColor &colour)
{
    m_plotBack = colour;
    update();
}

void CWaveWnd::setLineWidth(int width)
{
    m_lineWidth = std::max(1, width);
    update();
}

void CWaveWnd::setZoomMode(int mode)
{
    if (mode >= 0 && mode <= 2)
        m_zoomMode = mode;
}

void CWaveWnd::setTipMode(bool on)
{
    m_tipMode = on;
    update();
}

void CWaveWnd::setCursorHandle(const QCursor &shape, int index)
{
    if (index >= 0 && index < 6)
        m_shapes[size_t(index)] = shape;
}

void CWaveWnd::useShape(int index)
{
    setCursor(m_shapes[size_t(index)]);
}

void CWaveWnd::resizeEvent(QResizeEvent *)
{
    syncSize();
    update();
}

const QImage &CWaveWnd::render()
{
    renderPicture();
    return m_composite;
}

void CWaveWnd::paintEvent(QPaintEvent *)
{
    renderPicture();
    QPainter(this).drawImage(0, 0, m_composite);
}

qreal CWaveWnd::pictureScale() const
{
    return m_fixedScale > 0 ? m_fixedScale : devicePixelRatioF();
}

QPen CWaveWnd::hairline(const QColor &colour, Qt::PenStyle style) const
{
    // The same whole number of device pixels wherever the line falls (at
    // 1.5 a scaled one-pixel pen gives 1 or 2).
    QPen pen(colour, std::max(1.0, double(std::lround(pictureScale()))), style);
    pen.setCosmetic(true);
    return pen;
}

void CWaveWnd::renderPicture()
{
    syncSize();
    const int W = width();
    const int H = height();
    // Drawn at the screen's resolution: on a HiDPI screen one pixel of the
    // layout is `scale` device pixels, and the curves and grid use them all.
    const qreal scale = pictureScale();
    const QSize device(int(std::lround(W * scale)), int(std::lround(H * scale)));
    if (m_composite.size() != device)
        m_composite = QImage(device, QImage::Format_RGB32);
    m_composite.setDevicePixelRatio(1.0); // painted in device pixels, shown at `scale`
    const auto dev = [scale](double v) { return int(std::lround(v * scale)); };
    // The plot clips the curves and everything drawn over them.
    const QRect plot(QPoint(dev(32), dev(33)), QPoint(dev(W - 31) - 1, dev(H - 24) - 1));
    QPainter p(&m_composite);
    p.scale(scale, scale);
    drawFrame(p, QRegion(m_composite.rect()).subtracted(plot));
    p.resetTransform();
    p.setClipRect(plot);
    drawPlot(p, plot, scale);
    p.scale(scale, scale);
    p.setFont(m_font);
    if (m_model.timeCursorsShown())
        drawTimeCursors(p);
    if (m_model.valueCursorChannel() != 0)
        drawValueCursors(p);
    if (m_triggerMark)
        drawTriggerMark(p);
    if (m_tipMode)
        drawReadout(p);
    p.end();
    m_composite.setDevicePixelRatio(scale);
}

void CWaveWnd::drawGrid(QPainter &p, qreal scale) const
{
    // Dotted lines a device pixel (or the scale's whole pixels) wide.
    const int W = width();
    const int H = height();
    const int PW = m_model.plotWidth();
    const int PH = m_model.plotHeight();
    p.setPen(hairline(m_grid, Qt::DotLine));
    for (int i = 0; i <= 10; ++i) {
        const int x = int((i * PW / 10.0 + 32) * scale);
        p.drawLine(x, int(33 * scale), x, int((H - 25) * scale));
    }
    for (int i = 0; i <= 8; ++i) {
        const int y = int((i * PH / 8.0 + 33) * scale);
        p.drawLine(int(32 * scale), y, int((W - 32) * scale), y);
    }
}

const CWaveWnd::GridPixels &CWaveWnd::gridPixels(const QRect &plot, qreal scale)
{
    GridPixels &g = m_gridPixels;
    const QRgb colour = m_grid.rgb();
    // The picture, the plot and the grid's lines follow from the widget's
    // size (the model's plot size is the same, synced before each picture)
    // and the scale.
    if (g.widget == size() && g.scale == scale && g.colour == colour)
        return g;
    g = GridPixels{size(), scale, colour, {}, {}};
    // QPainter's own dotted lines, drawn once on a plain plot and kept as runs
    // of pixels: the same pixels, laid down row by row with the rest.
    QImage scratch(m_composite.size(), QImage::Format_RGB32);
    const QRgb plain = colour ^ 0x00FFFFFFu;
    {
        QPainter q(&scratch);
        q.fillRect(plot, QColor::fromRgb(plain));
        q.setClipRect(plot);
        drawGrid(q, scale);
    }
    g.rowStart.reserve(size_t(plot.height()) + 1);
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        g.rowStart.push_back(int(g.runs.size()));
        const QRgb *row = reinterpret_cast<const QRgb *>(scratch.constScanLine(y));
        for (int x = plot.left(); x <= plot.right(); ++x) {
            if (row[x] == plain)
                continue;
            const int from = x;
            while (x + 1 <= plot.right() && row[x + 1] != plain)
                ++x;
            g.runs.push_back({from, x - from + 1});
        }
    }
    g.rowStart.push_back(int(g.runs.size()));
    return g;
}

QPolygon CWaveWnd::curvePoints(int c, qreal scale, bool reduce) const
{
    const WaveModel::CurveRange r = m_model.curveRange();
    const auto &t = m_model.times();
    const auto &v = m_model.values(c);
    QPolygon line;
    // A pixel column shows no more than where the trace enters it, its
    // lowest and highest point and where it leaves: for the wide stroke
    // the points between draw nothing else, and the cost stays with the
    // columns. (QPainter's one-pixel line joins its segments pixel by
    // pixel, so there every point is kept: the picture stays the same.)
    int columnStart = 0;
    const auto add = [&](const QPoint &q) {
        if (!reduce || line.isEmpty() || line.last().x() != q.x()) {
            columnStart = int(line.size());
            line << q;
            return;
        }
        const int inColumn = int(line.size()) - columnStart; // first[, low, high][, last]
        if (inColumn == 1) {
            line << QPoint(q.x(), std::min(line[columnStart].y(), q.y()))
                 << QPoint(q.x(), std::max(line[columnStart].y(), q.y())) << q;
            return;
        }
        QPoint &low = line[columnStart + 1];
        QPoint &high = line[columnStart + 2];
        low.setY(std::min(low.y(), q.y()));
        high.setY(std::max(high.y(), q.y()));
        line.last() = q;
    };
    int i = r.first;
    add(m_model.toPixel(t[size_t(i)], v[size_t(i)], c, scale));
    while (i + r.step <= r.last) {
        i += r.step;
        add(m_model.toPixel(t[size_t(i)], v[size_t(i)], c, scale));
    }
    return line;
}

void CWaveWnd::drawPlot(QPainter &p, const QRect &plot, qreal scale)
{
    if (plot.isEmpty())
        return;
    const int width = std::max(1, int(std::lround(m_lineWidth * scale)));
    std::vector<std::pair<int, QPolygon>> curves;
    if (m_model.dataMask() != 0 && m_model.sampleCount() != 0)
        for (int c = 1; c <= 4; ++c)
            if (m_model.isDrawn(c))
                curves.emplace_back(c, curvePoints(c, scale, width > 1));
    const GridPixels &grid = gridPixels(plot, scale);
    const QRgb back = m_plotBack.rgb();
    const QRgb lines = m_grid.rgb();
    uchar *const bits = m_composite.bits();
    const qsizetype stride = m_composite.bytesPerLine();
    // The plot's background and grid in row y, columns x0..x1; `run` is
    // where that row's grid runs left off (the first not yet laid down).
    const auto layRow = [&](int y, int x0, int x1, int &run) {
        QRgb *const row = reinterpret_cast<QRgb *>(bits + qsizetype(y) * stride);
        fillRun(row + x0, row + x1 + 1, back);
        const int end = grid.rowStart[size_t(y - plot.top()) + 1];
        for (; run < end; ++run) {
            const GridRun &r = grid.runs[size_t(run)];
            if (r.x > x1)
                return;
            fillRun(row + std::max(r.x, x0), row + std::min(r.x + r.length, x1 + 1), lines);
            if (r.x + r.length > x1 + 1)
                return; // it goes on in the next columns
        }
    };
    // Whatever draws, a trace's pixels are set while the plot beneath them
    // is still in the cache: a dense trace sets hundreds of thousands of
    // them, and set down each column of the whole picture afterwards nearly
    // every one would wait on memory.
    const bool inTime = std::all_of(curves.begin(), curves.end(), [](const auto &curve) {
        return xNeverGoesBack(curve.second.constData(), int(curve.second.size()));
    });
    // QPainter's one-pixel line goes down the columns. Where the traces set
    // many pixels a column (more than 20 steps of the line, about 1000
    // points a division on a full-HD plot), the plot is laid down a strip of
    // columns at a time, each trace drawn over it there; strips the size of
    // the core's cache (1.5 MB) came out fastest. With fewer, laying down
    // whole rows and drawing the traces afterwards is quicker.
    const auto dense = [&curves, &plot] {
        qint64 steps = 0;
        for (const auto &curve : curves) {
            const QPolygon &line = curve.second;
            for (qsizetype i = 1; i < line.size(); ++i)
                steps += std::max(std::abs(qint64(line[i].x()) - line[i - 1].x()),
                                  std::abs(qint64(line[i].y()) - line[i - 1].y()));
        }
        return steps > 20 * qint64(plot.width());
    };
    if (width <= 1 && inTime && dense()) {
        const int columns = std::max(16, int((1536 * 1024) / (qsizetype(plot.height()) * 4)));
        std::vector<int> run(grid.rowStart.begin(), grid.rowStart.end() - 1);
        std::vector<int> next(curves.size(), 0);
        for (int x0 = plot.left(); x0 <= plot.right(); x0 += columns) {
            const int x1 = std::min(plot.right(), x0 + columns - 1);
            for (int y = plot.top(); y <= plot.bottom(); ++y)
                layRow(y, x0, x1, run[size_t(y - plot.top())]);
            p.setClipRect(QRect(QPoint(x0, plot.top()), QPoint(x1, plot.bottom())));
            for (size_t k = 0; k < curves.size(); ++k) {
                const QPolygon &line = curves[k].second;
                const auto [from, to] = thinTracePiece(line.constData(), int(line.size()), x0, x1, next[k]);
                if (to < from)
                    continue;
                p.setPen(QPen(m_colours[size_t(curves[k].first - 1)], 1));
                p.drawPolyline(line.constData() + from, to - from + 1);
            }
        }
        p.setClipRect(plot);
        return;
    }
    // Wide traces are laid down with the plot a band of rows at a time.
    const int bandRows = std::max(8, int((256 * 1024) / stride));
    const bool banded = width > 1 && inTime;
    std::vector<WideTrace> traces;
    if (banded)
        for (const auto &[c, line] : curves)
            traces.emplace_back(m_composite, plot, line.constData(), int(line.size()), width,
                                m_colours[size_t(c - 1)].rgb(), bandRows);
    for (int top = plot.top(); top <= plot.bottom(); top += bandRows) {
        const int bottom = std::min(plot.bottom(), top + bandRows - 1);
        for (int y = top; y <= bottom; ++y) {
            int first = grid.rowStart[size_t(y - plot.top())];
            layRow(y, plot.left(), plot.right(), first);
        }
        for (WideTrace &trace : traces)
            trace.fillBand(m_composite, (top - plot.top()) / bandRows);
    }
    if (banded)
        return;
    for (const auto &[c, line] : curves) {
        if (width <= 1) {
            p.setPen(QPen(m_colours[size_t(c - 1)], 1));
            p.drawPolyline(line);
        } else {
            strokeWidePolyline(m_composite, plot, line.constData(), int(line.size()), width,
                               m_colours[size_t(c - 1)].rgb());
        }
    }
}

void CWaveWnd::setTriggerMark(std::optional<double> timeMs)
{
    m_triggerMark = timeMs;
    update();
}

void CWaveWnd::drawTriggerMark(QPainter &p)
{
    const QRect plot = m_model.plotRect();
    const int x = m_model.toPixel(*m_triggerMark, 0, 1).x();
    if (x < plot.left() || x > plot.right())
        return;
    // Orange, dashed: apart from the cursors and the grid.
    const QColor mark(255, 140, 0);
    p.setPen(hairline(mark, Qt::DashLine));
    p.drawLine(x, plot.top(), x, plot.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawPolygon(QPolygon({QPoint(x - 5, plot.top()), QPoint(x + 5, plot.top()), QPoint(x, plot.top() + 7)}));
    p.setPen(mark);
    p.drawText(QPoint(x + 7, plot.top() + 10), QStringLiteral("T"));
}

void CWaveWnd::drawTimeCursors(QPainter &p)
{
    const int H = height();
    const int PW = m_model.plotWidth();
    const QColor colour = inverted(m_plotBack);
    for (int i = 0; i < 2; ++i) {
        const int a = m_model.timeCursorOffset(i);
        drawCursor(p, m_model.timeHandle(i), QLine(a + 32, 53, a + 32, H - 25), hairline(colour, Qt::DashDotDotLine));
        const bool leftSide = a > PW / 2;
        const auto label = [&](int top, const QString &text) {
            const QRect r = leftSide ? fromEdges(a - 60, top, a + 20, top + 12) : fromEdges(a + 44, top, a + 124, top + 12);
            p.drawText(r, (leftSide ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextDontClip, text);
        };
        label(i == 0 ? 33 : 45, QString::asprintf("%.0f", m_model.timeCursorTime(i)));
        if (i == 1) {
            const double delta = m_model.visibleMask()
                                     ? (m_model.timeCursorOffset(1) - m_model.timeCursorOffset(0)) * m_model.msPerPixel()
                                     : 0.0;
            label(57, QStringLiteral("Δ=") + QString::asprintf("%.0f", delta));
        }
    }
    p.setBrush(Qt::NoBrush);
}

void CWaveWnd::drawValueCursors(QPainter &p)
{
    const int W = width();
    const int PH = m_model.plotHeight();
    const int c = m_model.valueCursorChannel();
    const QColor colour = inverted(m_colours[size_t(c - 1)]);
    for (int i = 0; i < 2; ++i) {
        const int b = m_model.valueCursorOffset(i);
        drawCursor(p, m_model.valueHandle(i), QLine(32, b + 33, W - 52, b + 33), hairline(colour, Qt::DashDotDotLine));
        const int top = b > PH / 2 ? b + 16 : b + 38;
        const auto label = [&](int left, int right, const QString &text) {
            p.drawText(fromEdges(left, top, right, top + 12), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
        };
        if (i == 0) {
            label(W - 127, W - 47, QString::asprintf("%.0f", m_model.valueCursorValue(0)));
        } else {
            label(W - 192, W - 112, QString::asprintf("%.0f", m_model.valueCursorValue(1)));
            const bool visible = m_model.visibleMask() & (1u << (c - 1));
            const double delta =
                visible ? (m_model.valueCursorOffset(1) - m_model.valueCursorOffset(0)) * m_model.unitsPerPixel(c) : 0.0;
            label(W - 292, W - 192, QStringLiteral("L%1Δ=").arg(c) + QString::asprintf("%.0f", delta));
        }
    }
    p.setBrush(Qt::NoBrush);
}

void CWaveWnd::drawReadout(QPainter &p)
{
    m_readout.clear();
    if (m_mouseTime < 0 || m_model.sampleCount() == 0)
        return;
    m_readout = m_model.readoutText(m_mouseTime);
    const int i = m_model.nearestIndex(m_mouseTime);
    p.setPen(hairline(QColor(100, 255, 0)));
    for (int c = 1; c <= 4; ++c) {
        if (!m_model.isDrawn(c))
            continue;
        const QPoint at = m_model.toPixel(m_model.times()[size_t(i)], m_model.values(c)[size_t(i)], c);
        p.drawLine(at, at + QPoint(5, 5));
        p.drawLine(at, at + QPoint(-5, -5));
        p.drawLine(at, at + QPoint(5, -5));
        p.drawLine(at, at + QPoint(-5, 5));
    }
    if (m_readout.isEmpty())
        return;
    const QRect box = WaveModel::readoutBox(m_readoutRect, m_readout);
    p.setPen(hairline(Qt::black));
    p.setBrush(QColor(255, 255, 210));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setBrush(Qt::NoBrush);
    // The box gives each line 13 pixels; place the lines on that pitch.
    QString text = m_readout;
    text.remove(QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    for (int k = 0; k < lines.size(); ++k)
        p.drawText(QRect(box.left() + 2, box.top() + 1 + 13 * k, box.width(), 13),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, lines[k]);
}

void CWaveWnd::drawFrame(QPainter &p, const QRegion &outsidePlot)
{
    const int W = width();
    const int H = height();
    const TimeWindow &w = m_model.window();
    // Only around the plot: the plot covers the rest. The region is in
    // device pixels, the drawing in the layout's.
    p.save();
    p.resetTransform();
    p.setClipRegion(outsidePlot);
    p.fillRect(m_composite.rect(), m_frameBack);
    p.restore();
    p.setFont(m_font);
    p.setPen(Qt::black);
    const auto centred = Qt::AlignCenter | Qt::TextDontClip;
    p.drawText(fromEdges(-18, H - 17, 102, H + 3), centred, QString::asprintf("%.0fms", w.start));
    p.drawText(fromEdges(W - 102, H - 17, W + 18, H + 3), centred, QString::asprintf("%.0fms", w.end));
    p.drawText(fromEdges(W / 2 - 60, H - 17, W / 2 + 180, H + 3), centred,
               QString::asprintf("Per Division:%.0fms", (w.end - w.start) / 10));
    const int q = m_model.plotWidth() / 4;
    const QFont markerFont = waveFont(11);
    for (int k = 1; k <= 4; ++k) {
        if (m_model.channelName(k).isEmpty() || !(m_model.visibleMask() & (1u << (k - 1))))
            continue;
        const QColor colour = m_colours[size_t(k - 1)];
        p.setPen(hairline(colour));
        p.setFont(m_font);
        const int left = 32 + (k - 1) * q;
        const auto leftText = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
        p.drawText(fromEdges(left, 3, left + q, 15), leftText, QStringLiteral("L%1-Name:%2").arg(k).arg(m_model.channelName(k)));
        p.drawText(fromEdges(left, 18, left + q, 30), leftText,
                   QStringLiteral("L%1-Per Division:").arg(k) + QString::asprintf("%.0f", m_model.channelPerDiv(k)));
        // Zero marker: an arrow at the plot's edge, a ground symbol and "Lk".
        const int y0 = m_model.toPixel(0, 0, k).y();
        p.setBrush(colour);
        p.drawPolygon(QPolygon({QPoint(24, y0 - 4), QPoint(32, y0), QPoint(24, y0 + 4), QPoint(26, y0)}));
        p.setBrush(Qt::NoBrush);
        p.drawLine(20, y0, 26, y0);
        p.drawLine(20, y0, 20, y0 + 4);
        p.drawLine(17, y0 + 4, 23, y0 + 4);
        p.drawLine(18, y0 + 6, 22, y0 + 6);
        p.drawLine(19, y0 + 8, 21, y0 + 8);
        p.setFont(markerFont);
        p.drawText(fromEdges(0, y0 - 6, 16, y0 + 6), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                   QStringLiteral("L%1").arg(k));
    }
}

void CWaveWnd::shiftChannel(double value, int channel)
{
    {
        m_model.shiftChannel(value, channel);
    }
    update();
    if (channel >= 1 && channel <= 4)
        emit channelMoved(channel);
}

bool CWaveWnd::saveWaveFile(const QString &path)
{
    QString error;
    bool ok;
    {
        ok = SaveWaveFile(m_model, path, &error);
    }
    if (!ok)
        showMessage(QStringLiteral("The wave file could not be saved:\n%1\n%2").arg(path, error), QString(),
                    MessageIcon::Error);
    return ok;
}

bool CWaveWnd::loadWaveFile(const QString &path)
{
    WaveLoadResult result;
    {
        result = LoadWaveFile(m_model, path);
    }
    if (!result.message.isEmpty())
        showMessage(result.message, QString(), result.ok ? MessageIcon::Warning : MessageIcon::Error);
    update();
    return result.ok;
}

bool CWaveWnd::saveBitmap(const QString &path)
{
    // The file holds the display's own pixels, whatever the screen's scale.
    const qreal was = m_fixedScale;
    m_fixedScale = 1.0;
    const QImage picture = render().convertToFormat(QImage::Format_RGB32);
    m_fixedScale = was;
    update();
    const PixelRows rows{reinterpret_cast<const uint32_t *>(picture.constBits()), picture.width(), picture.height(),
                         int(picture.bytesPerLine() / 4)};
    return SaveBitmap(rows, path);
}

void CWaveWnd::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        emit rightClicked(pos);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_grabbed = m_model.handleAt(pos);
    if (m_dragMode && !m_grabbed) {
        m_dragging = true;
        m_lastDrag = pos;
        useShape(3);
        return;
    }
    if (m_grabbed || m_dragMode || m_model.dataMask() == 0)
        return;
    if (m_zoomMode == 2) {
        if (!m_band)
            m_band = new QRubberBand(QRubberBand::Rectangle, this);
        m_bandOrigin = pos;
        m_band->setGeometry(QRect(pos, QSize()));
        m_band->show();
    } else if (m_zoomMode == 1) {
        m_model.zoomOut();
        emit zoomStepped();
        update();
    }
}

void CWaveWnd::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int handle = m_model.handleAt(pos);
    const bool overHandle = (handle >= 1 && handle <= 2 && m_model.timeCursorsShown()) ||
                            (handle >= 3 && m_model.valueCursorChannel() != 0);
    if (overHandle) {
        useShape(0);
    } else if (m_dragMode && m_dragging) {
        useShape(3);
        const std::vector<int> moved = m_model.dragStep(m_dragMode, m_lastDrag, pos);
        m_lastDrag = pos;
        update();
        for (int c : moved)
            emit channelMoved(c);
    } else if (m_dragMode) {
        useShape(2);
    } else if (m_zoomMode == 2) {
        useShape(4);
    } else if (m_zoomMode == 1) {
        useShape(5);
    } else {
        unsetCursor();
    }
    if (m_grabbed) {
        m_model.moveCursor(m_grabbed, pos);
        update();
    }
    if (m_band && m_band->isVisible())
        m_band->setGeometry(rectBetween(m_bandOrigin, pos));
    if (m_tipMode) {
        const QRect plot = fromEdges(32, 33, width() - 32, height() - 25);
        if (m_model.sampleCount() != 0 && plot.contains(pos)) {
            m_mouseTime = (pos.x() - 32) * m_model.msPerPixel() + m_model.window().start;
            int n = 0;
            for (int c = 1; c <= 4; ++c)
                n += m_model.isDrawn(c);
            m_readoutRect = m_model.readoutRect(pos, n);
        } else {
            m_readout.clear();
            m_readoutRect = QRect();
            m_mouseTime = -1;
        }
        update();
    }
}

void CWaveWnd::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_grabbed = 0;
    if (m_dragMode) {
        m_dragging = false;
        useShape(2);
    }
    if (m_band && m_band->isVisible()) {
        m_band->hide();
        const QRect rect = rectBetween(m_bandOrigin, event->position().toPoint());
        if (rect.width() > 1) {
            {
                m_model.zoomIn(rect);
            }
            emit zoomStepped();
            update();
        }
    }
}

void CWaveWnd::leaveEvent(QEvent *)
{
    // Leaving the widget is leaving the plot: no readout may stay behind in the
    // picture (nor in an exported bitmap).
    if (m_tipMode && !m_readoutRect.isNull()) {
        m_readout.clear();
        m_readoutRect = QRect();
        m_mouseTime = -1;
        update();
    }
}

} // namespace dr420
