#pragma once

#include <QImage>
#include <QPoint>

#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

namespace dr420 {

// Strokes a polyline with a solid pen `width` pixels wide, round joins and
// round ends, straight into a 32-bit image, without antialiasing. A pixel is
// set when its centre lies within width/2 of a segment: the same shape as
// QPainter's wide pen, but worked out column by column in time proportional
// to the pixels it sets. QPainter strokes a dense trace as one self-overlapping
// outline, which costs many times more (the scope's 6000 points a division).
// Pixels outside `clip` (intersected with the image) are never touched.
void strokeWidePolyline(QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour);

// A trace in time: x never goes back from one point to the next.
bool xNeverGoesBack(const QPoint *points, int count);

// Which points of a trace in time (x never goes back) QPainter's one-pixel
// line is to be given so that, clipped to columns x0..x1, it sets there the
// same pixels as the whole trace: those that reach into the columns and a
// few segments either side. Where the line puts a segment's first pixel
// depends on the segments drawn just before it (where they ended, which way
// they went). Returns {first, last}, last < first when no point reaches the
// columns; `next` carries on from the last columns asked for (start at 0,
// and ask for columns from left to right).
std::pair<int, int> thinTracePiece(const QPoint *points, int count, int x0, int x1, int &next);

// Sets the pixels from..to (not including `to`) to one colour. Most runs of
// a trace are a few pixels: they are stored as two blocks of a fixed size
// that overlap (the compiler makes each block one or two vector stores),
// never through a call. wchar_t is 32 bits here, and the C library's wmemset
// is its vectorised fill for long ones.
inline void fillRun(QRgb *from, QRgb *to, QRgb colour)
{
    struct Block4
    {
        QRgb v[4];
    };
    struct Block8
    {
        QRgb v[8];
    };
    static_assert(sizeof(wchar_t) == sizeof(QRgb), "a pixel is one wchar_t");
    const ptrdiff_t n = to - from;
    if (n <= 0)
        return;
    if (n < 4) {
        from[0] = colour;
        from[n / 2] = colour;
        from[n - 1] = colour;
    } else if (n <= 8) {
        const Block4 b{{colour, colour, colour, colour}};
        std::memcpy(from, &b, sizeof b);
        std::memcpy(to - 4, &b, sizeof b);
    } else if (n <= 64) {
        const Block8 b{{colour, colour, colour, colour, colour, colour, colour, colour}};
        for (QRgb *p = from; p < to - 8; p += 8)
            std::memcpy(p, &b, sizeof b);
        std::memcpy(to - 8, &b, sizeof b);
    } else {
        std::wmemset(reinterpret_cast<wchar_t *>(from), wchar_t(colour), size_t(n));
    }
}

// The same stroke for a trace in time (x never goes back), a band of rows at
// a time: whoever paints what lies under the trace can do so band by band
// too, so that the trace's pixels are set while those rows are still in the
// cache. Filled down each column of the whole picture instead, a dense trace
// at device resolution would wait on memory for nearly every pixel. Within a
// band, neighbouring columns that cover the same rows are one rectangle.
class WideTrace
{
public:
    // The image's rows from the clip's top are taken in bands of `bandRows`.
    WideTrace(const QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour,
              int bandRows);
    // False when x goes back somewhere: then it cannot be filled in bands
    // (strokeWidePolyline draws it whole).
    bool inTimeOrder() const { return m_inOrder; }
    int bandCount() const;
    // Sets the trace's pixels in rows band * bandRows .. of the clip. Bands
    // are taken from the top down; one asked for again is not filled twice.
    void fillBand(QImage &image, int band);

private:
    QRect m_area;
    QRgb m_colour;
    int m_bandRows;
    bool m_inOrder = true;
    std::vector<int> m_tops, m_bottoms; // per column of the area, its rows (from the area's top)
    std::vector<int> m_toggles;         // per band: where its entries in m_order start
    std::vector<int> m_order;           // columns joining or leaving the active set, by band
    std::vector<quint64> m_active;      // a bit per column: it reaches into the band
    std::vector<quint64> m_occupied;    // a bit per word of m_active: not zero
    int m_nextBand = 0;
};

} // namespace dr420
