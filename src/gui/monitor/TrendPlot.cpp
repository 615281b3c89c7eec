#include "TrendPlot.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace dr420 {
namespace {
constexpr int kLegendLine = 16;
}

CTrendPlot::CTrendPlot(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trendPlot"));
    setMinimumHeight(160);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTrendPlot::setSpanMs(qint64 spanMs)
{
    m_spanMs = spanMs;
    update();
}

void CTrendPlot::setSeries(std::vector<Series> series)
{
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
    qint64 last = 0;
    for (const Series &s : m_series)
        if (!s.ms->empty())
            last = std::max(last, s.ms->back());
    return last;
}

qint64 CTrendPlot::firstVisibleMs() const
{
    if (m_spanMs > 0)
        return std::max<qint64>(0, lastMs() - m_spanMs);
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Series &s : m_series)
        if (!s.ms->empty())
            first = std::min(first, s.ms->front());
    return first == std::numeric_limits<qint64>::max() ? 0 : first;
}

qint64 CTrendPlot::msAtX(double x) const
{
    const qint64 first = firstVisibleMs();
    const qint64 span = std::max<qint64>(1, (m_spanMs > 0 ? m_spanMs : lastMs() - first));
    return first + qint64(std::llround(x / std::max(1, width()) * double(span)));
}

void CTrendPlot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setCursorMs(msAtX(event->position().x()));
    else if (event->button() == Qt::RightButton)
        setCursorMs(-1);
}

void CTrendPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const double dpr = devicePixelRatioF();
    const int columns = std::max(1, int(std::lround(width() * dpr)));
    const qint64 first = firstVisibleMs();
    const qint64 span = std::max<qint64>(1, m_spanMs > 0 ? m_spanMs : lastMs() - first);
    const double top = kLegendLine * double(m_series.size()) + 4;
    const double plotHeight = std::max(10.0, height() - top - 4);
    // Grid: ten divisions of time, four of value.
    p.setPen(QColor(60, 60, 60));
    for (int i = 1; i < 10; ++i)
        p.drawLine(QPointF(width() * i / 10.0, top), QPointF(width() * i / 10.0, top + plotHeight));
    for (int i = 0; i <= 4; ++i)
        p.drawLine(QPointF(0, top + plotHeight * i / 4), QPointF(width(), top + plotHeight * i / 4));

    QFont font = p.font();
    int row = 0;
    for (const Series &series : m_series) {
        const std::vector<qint64> &ms = *series.ms;
        const std::vector<float> &values = *series.values;
        // The visible samples and their range.
        const size_t begin = size_t(std::lower_bound(ms.begin(), ms.end(), first) - ms.begin());
        const size_t end = std::min(ms.size(), values.size());
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (size_t i = begin; i < end; ++i)
            if (!std::isnan(values[i])) {
                low = std::min(low, double(values[i]));
                high = std::max(high, double(values[i]));
            }
        QString legend = series.name;
        if (std::isfinite(low)) {
            if (high - low < 1e-9) { // a flat line sits in the middle
                low -= 1;
                high += 1;
            }
            legend += QStringLiteral("   %1 .. %2").arg(low, 0, 'g', 6).arg(high, 0, 'g', 6);
            // Per device-pixel column: min and max of its samples.
            std::vector<double> colLow(size_t(columns), std::numeric_limits<double>::quiet_NaN());
            std::vector<double> colHigh(size_t(columns), std::numeric_limits<double>::quiet_NaN());
            const auto column = [&](size_t i) {
                return std::clamp(int(double(ms[i] - first) / double(span) * columns), 0, columns - 1);
            };
            std::vector<bool> failed(size_t(columns), false);
            for (size_t i = begin; i < end; ++i) {
                const double v = values[i];
                const int c = column(i);
                if (std::isnan(v)) {
                    failed[size_t(c)] = true;
                    continue;
                }
                colLow[size_t(c)] = std::isnan(colLow[size_t(c)]) ? v : std::min(colLow[size_t(c)], v);
                colHigh[size_t(c)] = std::isnan(colHigh[size_t(c)]) ? v : std::max(colHigh[size_t(c)], v);
            }
            const auto y = [&](double v) { return top + plotHeight * (1 - (v - low) / (high - low)); };
            // A read that failed breaks the line; empty columns between
            // reads (a slow interval) are bridged.
            QPainterPath path;
            bool open = false;
            for (int c = 0; c < columns; ++c) {
                if (failed[size_t(c)] && std::isnan(colLow[size_t(c)])) {
                    open = false;
                    continue;
                }
                if (std::isnan(colLow[size_t(c)]))
                    continue;
                const double x = (c + 0.5) / dpr;
                if (!open)
                    path.moveTo(x, y(colHigh[size_t(c)]));
                else
                    path.lineTo(x, y(colHigh[size_t(c)]));
                path.lineTo(x, y(colLow[size_t(c)]));
                open = !failed[size_t(c)];
            }
            QPen pen(series.colour);
            pen.setWidthF(1.0); // a logical pixel: visible at any scale, still exact per column
            pen.setCosmetic(true);
            p.setPen(pen);
            p.drawPath(path);
        }
        if (m_cursorMs >= 0) {
            const size_t at = size_t(std::lower_bound(ms.begin(), ms.end(), m_cursorMs) - ms.begin());
            if (at < end) {
                const double v = values[at];
                legend += std::isnan(v) ? QStringLiteral("   cursor: not read") : QStringLiteral("   cursor: %1").arg(v, 0, 'g', 6);
            }
        }
        p.setPen(series.colour);
        p.drawText(QRectF(4, 2 + row * kLegendLine, width() - 8, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter, legend);
        ++row;
    }
    if (m_cursorMs >= first) {
        const double x = double(m_cursorMs - first) / double(span) * width();
        p.setPen(QPen(Qt::white, 0, Qt::DashLine));
        p.drawLine(QPointF(x, top), QPointF(x, top + plotHeight));
        p.drawText(QRectF(x + 4, top + plotHeight - kLegendLine, 200, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1 s").arg(double(m_cursorMs) / 1000.0, 0, 'f', 1));
    }
}

} // namespace dr420
