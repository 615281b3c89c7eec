/*
 * Draws trend traces for series whose time and value vectors stay with the caller and are read in
 * place at each paint. The setters store a value and schedule a repaint. paintEvent takes the
 * visible window from firstVisibleMs and the span, or from the whole recorded range when the span
 * is 0. It bins each visible sample into a device-pixel column that keeps its lowest and highest
 * value, then writes those spans straight into a reused transparent image drawn over the grid.
 * Clicks set or clear a cursor time that paintEvent reads back into each legend; every ms vector
 * must be sorted ascending for its lower_bound searches.
 */
#include "TrendPlot.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace dr420 {
namespace {
// Height of one legend row in logical pixels; the plot area starts below one such row per series.
constexpr int kLegendLine = 16;
}

CTrendPlot::CTrendPlot(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trendPlot"));
    setMinimumHeight(160);
    // paintEvent fills the whole rect black first, so Qt need not clear the background before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTrendPlot::setSpanMs(qint64 spanMs)
{
    // Stored as given: 0 makes firstVisibleMs, msAtX and paintEvent use the whole recorded range
    // instead.
    m_spanMs = spanMs;
    update();
}

void CTrendPlot::setSeries(std::vector<Series> series)
{
    // Only the Series structs are moved in; the histories they point at are not copied.
    m_series = std::move(series);
    update();
}

void CTrendPlot::setCursorMs(qint64 ms)
{
    m_cursorMs = ms;
    update();
}

qint64 CTrendPlot::lastMs() const
{
    // Starts at 0, so with no series or only empty ones the result is 0; each Series must point at
    // a vector, as ms is dereferenced here.
    qint64 last = 0;
    for (const Series &s : m_series)
        if (!s.ms->empty())
            last = std::max(last, s.ms->back());
    return last;
}

qint64 CTrendPlot::firstVisibleMs() const
{
    // The window ends at the latest sample of any series and reaches back one span, never below 0:
    // last 90000 with span 60000 gives 30000, last 20000 gives 0.
    if (m_spanMs > 0)
        return std::max<qint64>(0, lastMs() - m_spanMs);
    // Without a span the window starts at the earliest first sample of any series; the sentinel
    // becomes 0 when nothing is recorded.
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Series &s : m_series)
        if (!s.ms->empty())
            first = std::min(first, s.ms->front());
    return first == std::numeric_limits<qint64>::max() ? 0 : first;
}

qint64 CTrendPlot::msAtX(double x) const
{
    const qint64 first = firstVisibleMs();
    // The same span paintEvent uses, at least 1 ms so that a history of one instant still maps to
    // a time.
    const qint64 span = std::max<qint64>(1, (m_spanMs > 0 ? m_spanMs : lastMs() - first));
    // Example: width 600, span 60000, first 30000, a click at x 150 gives 30000 + 15000 = 45000.
    return first + qint64(std::llround(x / std::max(1, width()) * double(span)));
}

void CTrendPlot::mousePressEvent(QMouseEvent *event)
{
    // Left click places the cursor at the clicked time; right click sets -1, which paintEvent
    // treats as no cursor.
    if (event->button() == Qt::LeftButton)
        setCursorMs(msAtX(event->position().x()));
    else if (event->button() == Qt::RightButton)
        setCursorMs(-1);
}

void CTrendPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The device painted on decides: the screen, or an image of any ratio.
    const double dpr = p.device()->devicePixelRatioF();
    // The widget's width in device pixels, at least 1: 400 logical pixels at a ratio of 1.5 give
    // 600 columns.
    const int columns = std::max(1, int(std::lround(width() * dpr)));
    const qint64 first = firstVisibleMs();
    const qint64 span = std::max<qint64>(1, m_spanMs > 0 ? m_spanMs : lastMs() - first);
    // The legends take one kLegendLine per series plus 4; the plot keeps at least 10 pixels of
    // height however many legends there are.
    const double top = kLegendLine * double(m_series.size()) + 4;
    const double plotHeight = std::max(10.0, height() - top - 4);
    // Grid: ten divisions of time, four of value.
    p.setPen(QColor(60, 60, 60));
    // Nine inner lines divide time into ten; the five horizontal lines include the plot's top and
    // bottom edges.
    for (int i = 1; i < 10; ++i)
        p.drawLine(QPointF(width() * i / 10.0, top), QPointF(width() * i / 10.0, top + plotHeight));
    for (int i = 0; i <= 4; ++i)
        p.drawLine(QPointF(0, top + plotHeight * i / 4), QPointF(width(), top + plotHeight * i / 4));

    // The traces are set into a transparent layer of device pixels, drawn once.
    const QSize layerSize(columns, std::max(1, int(std::lround(height() * dpr))));
    // Reallocated only when the device size changes; otherwise the same image is cleared and
    // reused.
    if (m_layer.size() != layerSize)
        m_layer = QImage(layerSize, QImage::Format_ARGB32_Premultiplied);
    m_layer.setDevicePixelRatio(dpr); // a painter on it draws in logical pixels, as this one
    m_layer.fill(Qt::transparent);
    QStringList legends;
    for (const Series &series : m_series) {
        const std::vector<qint64> &ms = *series.ms;
        const std::vector<float> &values = *series.values;
        // One pass over the visible samples: per device-pixel column the
        // lowest and highest value, and whether a read failed there.
        const size_t begin = size_t(std::lower_bound(ms.begin(), ms.end(), first) - ms.begin());
        const size_t end = std::min(ms.size(), values.size());
        constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> colLow(size_t(columns), kNone);
        std::vector<float> colHigh(size_t(columns), kNone);
        std::vector<char> failed(size_t(columns), 0);
        const double perMs = double(columns) / double(span);
        for (size_t i = begin; i < end; ++i) {
            const float v = values[i];
            // Column of a sample: 600 columns over 60000 ms put a sample 15000 ms after first at
            // column 150; later samples are clamped into the last column.
            const size_t c = size_t(std::clamp(int(double(ms[i] - first) * perMs), 0, columns - 1));
            // A failed read marks its column without touching the range, so one column can hold
            // both a span and a failure.
            if (std::isnan(v)) {
                failed[c] = 1;
            } else if (std::isnan(colLow[c])) {
                colLow[c] = colHigh[c] = v;
            } else {
                colLow[c] = std::min(colLow[c], v);
                colHigh[c] = std::max(colHigh[c], v);
            }
        }
        // The range covers only the visible columns, so each trace is scaled to what is on screen.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (int c = 0; c < columns; ++c)
            if (!std::isnan(colLow[size_t(c)])) {
                low = std::min(low, double(colLow[size_t(c)]));
                high = std::max(high, double(colHigh[size_t(c)]));
            }
        QString legend = series.name;
        if (std::isfinite(low)) {
            // All values 5 become the range 4..6: the line sits mid-height and high - low is never
            // zero.
            if (high - low < 1e-9) { // a flat line sits in the middle
                low -= 1;
                high += 1;
            }
            legend += QStringLiteral("   %1 .. %2").arg(low, 0, 'g', 6).arg(high, 0, 'g', 6);
            // Maps low to the plot's bottom and high to its top, in logical pixels.
            const auto y = [&](double v) { return top + plotHeight * (1 - (v - low) / (high - low)); };
            // Each column's span, set straight into a layer of device pixels
            // (a full-height span in every column, an hour of a fast signal,
            // costs a memory write a pixel, not a drawing call), stretched to
            // touch the span before it so that the trace is unbroken. Empty
            // columns between reads (a slow interval) are bridged by a line;
            // a read that failed breaks the trace.
            const QRgb rgb = series.colour.rgba();
            const int layerHeight = m_layer.height();
            uchar *bits = m_layer.bits();
            const qsizetype stride = m_layer.bytesPerLine();
            const auto row = [&](double yLogical) { return std::clamp(int(yLogical * dpr), 0, layerHeight - 1); };
            std::vector<QLineF> joins;
            bool open = false;
            // -2 keeps the first drawn column from ever counting as adjacent to a previous one.
            int lastColumn = -2;
            int lastHigh = 0, lastLow = 0;
            for (int c = 0; c < columns && c < m_layer.width(); ++c) {
                const size_t k = size_t(c);
                // An empty column keeps the trace open for a bridge, unless a read failed in it.
                if (std::isnan(colLow[k])) {
                    if (failed[k])
                        open = false;
                    continue;
                }
                const int high0 = row(y(colHigh[k]));
                const int low0 = row(y(colLow[k]));
                int from = high0, to = low0;
                // Adjacent column: previous rows 40..50 and this column's 60..70 give the span
                // 50..70, so the two touch.
                if (open && lastColumn == c - 1) {
                    from = std::min(from, lastLow);
                    to = std::max(to, lastHigh);
                } else if (open) {
                    joins.emplace_back(QPointF((lastColumn + 0.5) / dpr, (lastHigh + lastLow) / 2.0 / dpr),
                                       QPointF((c + 0.5) / dpr, (high0 + low0) / 2.0 / dpr));
                }
                for (int yy = from; yy <= to; ++yy)
                    reinterpret_cast<QRgb *>(bits + yy * stride)[c] = rgb;
                lastColumn = c;
                lastHigh = high0;
                lastLow = low0;
                // A column with a failed read still draws its span but ends the trace: the next
                // column is neither stretched to it nor bridged from it.
                open = !failed[k];
            }
            if (!joins.empty()) {
                QPainter layer(&m_layer);
                QPen pen(series.colour);
                pen.setWidthF(1.0 / dpr);
                pen.setCosmetic(true);
                layer.setPen(pen);
                layer.drawLines(joins.data(), int(joins.size()));
            }
        }
        if (m_cursorMs >= 0) {
            // The cursor's value is the first sample at or after the cursor time; a cursor after
            // the last sample adds nothing to the legend.
            const size_t at = size_t(std::lower_bound(ms.begin(), ms.end(), m_cursorMs) - ms.begin());
            if (at < end) {
                const double v = values[at];
                legend += std::isnan(v) ? QStringLiteral("   cursor: not read") : QStringLiteral("   cursor: %1").arg(v, 0, 'g', 6);
            }
        }
        legends << legend;
    }
    // The layer's device pixel ratio makes the image cover the widget at its logical size.
    p.drawImage(QPointF(0, 0), m_layer);
    for (int row = 0; row < int(legends.size()); ++row) {
        // One legend is appended per series, so row and series indices match.
        p.setPen(m_series[size_t(row)].colour);
        p.drawText(QRectF(4, 2 + row * kLegendLine, width() - 8, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter,
                   legends[row]);
    }
    if (m_cursorMs >= first) {
        // Example: first 30000, span 60000, width 600 and the cursor at 45000 give x 150 and the
        // label 45.0 s.
        const double x = double(m_cursorMs - first) / double(span) * width();
        p.setPen(QPen(Qt::white, 0, Qt::DashLine));
        p.drawLine(QPointF(x, top), QPointF(x, top + plotHeight));
        p.drawText(QRectF(x + 4, top + plotHeight - kLegendLine, 200, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1 s").arg(double(m_cursorMs) / 1000.0, 0, 'f', 1));
    }
}

} // namespace dr420
