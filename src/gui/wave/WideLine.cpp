#include "WideLine.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cmath>
#include <cwchar>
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

// A run of one colour along a row. wchar_t is 32 bits here, and the C
// library's wmemset is its vectorised fill; a plain loop is not vectorised
// at the build's optimisation level.
void fillRun(QRgb *from, QRgb *to, QRgb colour)
{
    static_assert(sizeof(wchar_t) == sizeof(QRgb), "a pixel is one wchar_t");
    if (to > from)
        std::wmemset(reinterpret_cast<wchar_t *>(from), wchar_t(colour), size_t(to - from));
}

// Fills each column's span (one per column of `area`, from its left edge),
// in the image's own order: row by row, the runs of columns whose span holds
// that row. Filling column by column writes one pixel per row, each a cache
// line and often a page of its own; a dense trace at device resolution sets
// millions of pixels and would wait on memory for each.
void fillColumnSpans(QImage &image, const QRect &area, const std::vector<Span> &columns, QRgb colour)
{
    const int n = area.width();
    const int rows = area.height();
    // A column enters the active set on its first row and leaves after its
    // last: one toggle each, bucketed by row (a counting sort).
    std::vector<int> toggles(size_t(rows) + 2, 0);
    std::vector<int> tops(static_cast<size_t>(n)), bottoms(static_cast<size_t>(n));
    int lowest = rows, highest = -1;
    for (int i = 0; i < n; ++i) {
        const Span &s = columns[size_t(i)];
        int top = 0, bottom = -1;
        if (s.low <= s.high) {
            top = int(std::max(double(area.top()), std::ceil(s.low - 0.5))) - area.top();
            bottom = int(std::min(double(area.bottom()), std::ceil(s.high - 0.5) - 1)) - area.top();
        }
        tops[size_t(i)] = top;
        bottoms[size_t(i)] = bottom;
        if (top > bottom)
            continue;
        ++toggles[size_t(top) + 1];
        ++toggles[size_t(bottom) + 2];
        lowest = std::min(lowest, top);
        highest = std::max(highest, bottom);
    }
    if (highest < 0)
        return;
    for (size_t y = 1; y < toggles.size(); ++y)
        toggles[y] += toggles[y - 1];
    std::vector<int> order(size_t(toggles.back()));
    {
        std::vector<int> at(toggles.begin(), toggles.end() - 1);
        for (int i = 0; i < n; ++i) {
            if (tops[size_t(i)] > bottoms[size_t(i)])
                continue;
            order[size_t(at[size_t(tops[size_t(i)])]++)] = i;
            order[size_t(at[size_t(bottoms[size_t(i)]) + 1]++)] = i;
        }
    }
    const size_t words = size_t(n + 63) / 64;
    std::vector<quint64> active(words, 0);
    size_t usedFrom = words, usedTo = 0; // the words ever set, a bound to scan
    const qsizetype stride = image.bytesPerLine();
    uchar *const origin = image.bits() + qsizetype(area.top()) * stride + qsizetype(area.left()) * 4;
    for (int y = lowest; y <= highest; ++y) {
        for (int k = toggles[size_t(y)]; k < toggles[size_t(y) + 1]; ++k) {
            const size_t i = size_t(order[size_t(k)]);
            active[i / 64] ^= quint64(1) << (i % 64);
            usedFrom = std::min(usedFrom, i / 64);
            usedTo = std::max(usedTo, i / 64 + 1);
        }
        QRgb *const row = reinterpret_cast<QRgb *>(origin + qsizetype(y) * stride);
        int runStart = -1;
        for (size_t w = usedFrom; w < usedTo; ++w) {
            quint64 bits = active[w];
            const int base = int(w * 64);
            int at = 0;
            while (at < 64) {
                if (runStart < 0) {
                    const quint64 rest = bits >> at;
                    if (rest == 0)
                        break;
                    at += qCountTrailingZeroBits(rest);
                    runStart = base + at;
                }
                const quint64 rest = ~bits >> at;
                if (rest == 0)
                    break; // the run goes on into the next word
                at += qCountTrailingZeroBits(rest);
                fillRun(row + runStart, row + base + at, colour);
                runStart = -1;
            }
        }
        if (runStart >= 0)
            fillRun(row + runStart, row + std::min(n, int(usedTo * 64)), colour);
    }
}

void strokeSegment(QImage &image, const QRect &clip, QPoint a, QPoint b, double r, QRgb colour)
{
    segmentColumns(clip, a, b, r, [&](int x, const Span &s) { fillColumn(image, clip, x, s, colour); });
}

bool xNeverGoesBack(const QPoint *points, int count)
{
    for (int i = 1; i < count; ++i)
        if (points[i].x() < points[i - 1].x())
            return false;
    return true;
}
} // namespace

void strokeWidePolyline(QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour)
{
    if (count <= 0 || width <= 0 || image.depth() != 32)
        return;
    const QRect area = clip.intersected(image.rect());
    if (area.isEmpty())
        return;
    const double r = width / 2.0;
    colour |= 0xFF000000u;
    if (count == 1) {
        strokeSegment(image, area, points[0], points[0], r, colour);
        return;
    }
    if (!xNeverGoesBack(points, count)) {
        for (int i = 0; i + 1 < count; ++i)
            strokeSegment(image, area, points[i], points[i + 1], r, colour);
        return;
    }
    // A trace in time: the segments that cover a column are consecutive, and
    // each overlaps the next there (both hold the disk at their shared point),
    // so a column's pixels are one span, the hull of theirs.
    const int first = area.left();
    std::vector<Span> columns(size_t(area.width()));
    for (int i = 0; i + 1 < count; ++i)
        segmentColumns(area, points[i], points[i + 1], r, [&](int x, const Span &s) {
            Span &c = columns[size_t(x - first)];
            c.take(s.low);
            c.take(s.high);
        });
    fillColumnSpans(image, area, columns, colour);
}

} // namespace dr420
