#pragma once

#include <QImage>
#include <QPoint>

#include <vector>

namespace dr420 {

// Strokes a polyline with a solid pen `width` pixels wide, round joins and
// round ends, straight into a 32-bit image, without antialiasing. A pixel is
// set when its centre lies within width/2 of a segment: the same shape as
// QPainter's wide pen, but drawn column by column in time proportional to the
// pixels it sets. QPainter strokes a dense trace as one self-overlapping
// outline, which costs many times more (the scope's 6000 points a division).
// Pixels outside `clip` (intersected with the image) are never touched.
void strokeWidePolyline(QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour);

// Sets the pixels from..to (not including `to`) to one colour.
void fillRun(QRgb *from, QRgb *to, QRgb colour);

// The same stroke for a trace in time (x never goes back), filled row by row
// and a band of rows at a time: whoever paints what lies under the trace can
// do so band by band too, so that the trace's pixels are set while those rows
// are still in the cache. Each row is a few runs of one colour, in the
// image's own order; filled down each column instead, a dense trace at device
// resolution would wait on memory for every pixel.
class WideTrace
{
public:
    WideTrace(const QImage &image, const QRect &clip, const QPoint *points, int count, int width, QRgb colour);
    // False when x goes back somewhere: then it cannot be filled in bands
    // (strokeWidePolyline draws it whole).
    bool inTimeOrder() const { return m_inOrder; }
    // Fills rows top..bottom of the image that were not filled yet; bands are
    // given from the top down.
    void fillRows(QImage &image, int top, int bottom);

private:
    QRect m_area;
    QRgb m_colour;
    bool m_inOrder = true;
    std::vector<int> m_toggles; // per row of the area: where its entries in m_order start
    std::vector<int> m_order;   // columns entering or leaving the active set, by row
    std::vector<quint64> m_active;   // a bit per column: its span holds the row
    std::vector<quint64> m_occupied; // a bit per word of m_active: not zero
    int m_nextRow = 0;
};

} // namespace dr420
