#include "WideLine.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dr420 {
namespace {
struct Span
{
    double low = HUGE_VAL;
    double high = -HUGE_VAL;
    void take(double y)
    {
        low = std::min(low, y);
        high = std::max(high, y);
    }
};

// The disk of radius r around (cx, cy) on the column x.
void diskOnColumn(Span &s, double x, double cx, double cy, double r)
{
    const double dx = x - cx;
    if (std::abs(dx) > r)
        return;
    const double h = std::sqrt(r * r - dx * dx);
    s.take(cy - h);
    s.take(cy + h);
}

// Where the column x crosses the edge from p to q, if it does.
void edgeOnColumn(Span &s, double x, double px, double py, double qx, double qy)
{
    if ((x < std::min(px, qx)) || (x > std::max(px, qx)))
        return;
    if (px == qx) {
        s.take(py);
        s.take(qy);
        return;
    }
    s.take(py + (qy - py) * (x - px) / (qx - px));
}

// Calls `column(x, span)` for each column of `clip` the capsule of radius r
// around a-b covers, with the span it covers there.
template <typename Column>
void segmentColumns(const QRect &clip, QPoint a, QPoint b, double r, Column column)
{
    // An edge that falls exactly on pixel centres (odd widths on flat and
    // upright lines) takes the pixels below and right of it, as QPainter does.
    constexpr double kTie = 1e-6;
    const double ax = a.x() + kTie, ay = a.y() + kTie, bx = b.x() + kTie, by = b.y() + kTie;
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    // The band's corners: the segment moved by r either way along its normal.
    const double nx = length > 0 ? -dy / length * r : 0.0;
    const double ny = length > 0 ? dx / length * r : 0.0;
    const double cx[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
    const double cy[4] = {ay + ny, by + ny, by - ny, ay - ny};
    // A pixel is sampled at its centre, and an edge takes the pixels whose
    // centre lies on or after its start and before its end, as QPainter's
    // aliased fill does. Clamped as doubles first: points far off the
    // picture stay in range.
    const int first = int(std::max(double(clip.left()), std::ceil(std::min(ax, bx) - r - 0.5)));
    const int last = int(std::min(double(clip.right()), std::ceil(std::max(ax, bx) + r - 0.5) - 1));
    for (int x = first; x <= last; ++x) {
        // The capsule is convex: on a column it is one interval, the hull of
        // what its two end disks and its band give there.
        const double centre = x + 0.5;
        Span s;
        diskOnColumn(s, centre, ax, ay, r);
        diskOnColumn(s, centre, bx, by, r);
        if (length > 0)
            for (int i = 0; i < 4; ++i)
                edgeOnColumn(s, centre, cx[i], cy[i], cx[(i + 1) % 4], cy[(i + 1) % 4]);
        if (s.low <= s.high)
            column(x, s);
    }
}

// The pixels of column x whose centres lie within the span.
void fillColumn(QImage &image, const QRect &clip, int x, const Span &s, QRgb colour)
{
    const double top = std::max(double(clip.top()), std::ceil(s.low - 0.5));
    const double bottom = std::min(double(clip.bottom()), std::ceil(s.high - 0.5) - 1);
    if (top > bottom)
        return;
    const qsizetype stride = image.bytesPerLine();
    uchar *p = image.bits() + qsizetype(top) * stride + qsizetype(x) * 4;
    for (int y = int(top); y <= int(bottom); ++y, p += stride)
        *reinterpret_cast<QRgb *>(p) = colour;
}

void strokeSegment(QImage &image, const QRect &clip, QPoint a, QPoint b, double r, QRgb colour)
{
    segmentColumns(clip, a, b, r, [&](int x, const Span &s) { fillColumn(image, clip, x, s, colour); });
}

} // namespace

bool xNeverGoesBack(const QPoint *points, int count)
{
    for (int i = 1; i < count; ++i)
        if (points[i].x() < points[i - 1].x())
            return false;
    return true;
}

WideTrace::WideTrace(const QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour,
                     int bandRows)
    : m_area(clip.intersected(image.rect()))
    , m_colour(colour | 0xFF000000u)
    , m_bandRows(std::max(1, bandRows))
{
    if (count <= 0 || width <= 0 || image.depth() != 32 || m_area.isEmpty())
        return;
    if (count > 1 && !xNeverGoesBack(points, count)) {
        m_inOrder = false;
        return;
    }
    // A trace in time: the segments that cover a column are consecutive, and
    // each overlaps the next there (both hold the disk at their shared point),
    // so a column's pixels are one span, the hull of theirs.
    const double r = width / 2.0;
    const int first = m_area.left();
    std::vector<Span> columns(size_t(m_area.width()));
    const auto take = [&](int x, const Span &s) {
        Span &c = columns[size_t(x - first)];
        c.take(s.low);
        c.take(s.high);
    };
    if (count == 1)
        segmentColumns(m_area, points[0], points[0], r, take);
    for (int i = 0; i + 1 < count; ++i)
        segmentColumns(m_area, points[i], points[i + 1], r, take);

    // Each column's rows; a column joins the active set in the band of its
    // first row and leaves it after the band of its last: two entries each,
    // bucketed by band (a counting sort).
    const int n = m_area.width();
    const int bands = (m_area.height() - 1) / m_bandRows + 1;
    m_tops.assign(size_t(n), 0);
    m_bottoms.assign(size_t(n), -1);
    m_toggles.assign(size_t(bands) + 2, 0);
    for (int i = 0; i < n; ++i) {
        const Span &s = columns[size_t(i)];
        if (s.low > s.high)
            continue;
        const int top = int(std::max(double(m_area.top()), std::ceil(s.low - 0.5))) - m_area.top();
        const int bottom = int(std::min(double(m_area.bottom()), std::ceil(s.high - 0.5) - 1)) - m_area.top();
        if (top > bottom)
            continue;
        m_tops[size_t(i)] = top;
        m_bottoms[size_t(i)] = bottom;
        ++m_toggles[size_t(top / m_bandRows) + 1];
        ++m_toggles[size_t(bottom / m_bandRows) + 2];
    }
    for (size_t band = 1; band < m_toggles.size(); ++band)
        m_toggles[band] += m_toggles[band - 1];
    m_order.resize(size_t(m_toggles.back()));
    std::vector<int> at(m_toggles.begin(), m_toggles.end() - 1);
    for (int i = 0; i < n; ++i) {
        if (m_tops[size_t(i)] > m_bottoms[size_t(i)])
            continue;
        m_order[size_t(at[size_t(m_tops[size_t(i)] / m_bandRows)]++)] = i;
        m_order[size_t(at[size_t(m_bottoms[size_t(i)] / m_bandRows) + 1]++)] = i;
    }
    m_active.assign(size_t(n + 63) / 64, 0);
    m_occupied.assign((m_active.size() + 63) / 64, 0);
}

void WideTrace::fillBand(QImage &image, int band)
{
    if (!m_inOrder || band < m_nextBand || band >= bandCount())
        return;
    // The bands before it that were not asked for still change the active set.
    for (; m_nextBand <= band; ++m_nextBand)
        for (int k = m_toggles[size_t(m_nextBand)]; k < m_toggles[size_t(m_nextBand) + 1]; ++k) {
            const size_t i = size_t(m_order[size_t(k)]);
            const size_t w = i / 64;
            m_active[w] ^= quint64(1) << (i % 64);
            if (m_active[w])
                m_occupied[w / 64] |= quint64(1) << (w % 64);
            else
                m_occupied[w / 64] &= ~(quint64(1) << (w % 64));
        }
    const int y0 = band * m_bandRows;
    const int y1 = std::min(m_area.height(), y0 + m_bandRows) - 1;
    const qsizetype stride = image.bytesPerLine();
    uchar *const origin = image.bits() + qsizetype(m_area.top()) * stride + qsizetype(m_area.left()) * 4;
    // Neighbouring columns that cover the same rows of the band are one
    // rectangle: a vertical edge or a flat stretch is a few runs of the same
    // length, row after row, and a steep stretch a column at a time.
    const auto fill = [&](int left, int right, int top, int bottom) {
        uchar *p = origin + qsizetype(top) * stride + qsizetype(left) * 4;
        if (left == right) {
            for (int y = top; y <= bottom; ++y, p += stride)
                *reinterpret_cast<QRgb *>(p) = m_colour;
            return;
        }
        for (int y = top; y <= bottom; ++y, p += stride)
            fillRun(reinterpret_cast<QRgb *>(p), reinterpret_cast<QRgb *>(p) + (right - left + 1), m_colour);
    };
    int left = -2, right = -2, top = 0, bottom = -1;
    for (size_t o = 0; o < m_occupied.size(); ++o)
        for (quint64 words = m_occupied[o]; words != 0; words &= words - 1) {
            const size_t w = o * 64 + size_t(qCountTrailingZeroBits(words));
            for (quint64 bits = m_active[w]; bits != 0; bits &= bits - 1) {
                const int x = int(w * 64) + int(qCountTrailingZeroBits(bits));
                const int a = std::max(y0, m_tops[size_t(x)]);
                const int b = std::min(y1, m_bottoms[size_t(x)]);
                if (x == right + 1 && a == top && b == bottom) {
                    right = x;
                    continue;
                }
                if (left >= 0)
                    fill(left, right, top, bottom);
                left = right = x;
                top = a;
                bottom = b;
            }
        }
    if (left >= 0)
        fill(left, right, top, bottom);
}

int WideTrace::bandCount() const
{
    return m_toggles.empty() ? 0 : int(m_toggles.size()) - 2;
}

void strokeWidePolyline(QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour)
{
    WideTrace trace(image, clip, points, count, width, colour, std::max(1, clip.height()));
    if (trace.inTimeOrder()) {
        trace.fillBand(image, 0);
        return;
    }
    const QRect area = clip.intersected(image.rect());
    for (int i = 0; i + 1 < count; ++i)
        strokeSegment(image, area, points[i], points[i + 1], width / 2.0, colour | 0xFF000000u);
}

std::pair<int, int> thinTracePiece(const QPoint *points, int count, int x0, int x1, int &next)
{
    int a = next;
    while (a < count && points[a].x() < x0)
        ++a;
    int b = a;
    while (b < count && points[b].x() <= x1)
        ++b;
    next = b;
    if (a == b && (a == 0 || a == count))
        return {0, -1}; // the trace starts after the columns or has ended
    // One segment of lead is enough in every trace tried; three leave a
    // margin. A repeated point draws nothing and changes nothing: it does
    // not count.
    constexpr int lead = 3;
    int from = std::max(0, a - 1);
    for (int k = 0; k < lead && from > 0;) {
        --from;
        k += points[from] != points[from + 1];
    }
    int to = std::min(count - 1, b);
    for (int k = 0; k < lead && to < count - 1;) {
        ++to;
        k += points[to] != points[to - 1];
    }
    return {from, to};
}

} // namespace dr420
