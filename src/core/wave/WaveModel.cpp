/*
 * Stores one shared time axis and four channels of samples, up to kWaveCapacity each, and computes
 * what a scope display draws: the time window and its points per division, a vertical range per
 * channel, the pixel mapping, cursor handles, zoom steps and readout boxes. setTimeData sets the
 * sample count and setChannelData fills and marks a channel; followLatest or startAtFirstSample
 * then place the window. Time spans derive from the sample interval, so most scaling returns 0
 * until two samples exist. zoomIn pushes the window and ranges onto stacks that zoomOut pops and
 * restoreOriginalView empties, going back to the saved restore point.
 */
#include "WaveModel.h"

#include <QStringList>
#include <cmath>

namespace dr420 {

// Every buffer gets the full capacity up front, so copyTail can write from begin() without
// resizing; m_count, not the vector size, tells how many entries are valid.
WaveModel::WaveModel()
    : m_time(kWaveCapacity, 0.0f)
{
    for (auto &v : m_values)
        v.assign(kWaveCapacity, 0.0f);
}

namespace {
// The last min(count, capacity) values of an array.
void copyTail(std::vector<float> &into, const float *from, unsigned count)
{
    // Example with capacity 60000: count 70000 gives keep 60000 and copies elements 10000 to
    // 69999, the newest ones; count 0 copies nothing and leaves the old contents in place.
    const unsigned keep = std::min<unsigned>(count, kWaveCapacity);
    std::copy(from + (count - keep), from + count, into.begin());
}
} // namespace

void WaveModel::setTimeData(const float *times, unsigned count)
{
    copyTail(m_time, times, count);
    // Only the time array sets the count; channel data never changes it, so every channel is read
    // with the length of the last time array.
    m_count = int(std::min<unsigned>(count, kWaveCapacity));
}

void WaveModel::setChannelData(const float *values, unsigned count, int channel, const QString &name)
{
    if (!valid(channel))
        return;
    copyTail(m_values[size_t(channel - 1)], values, count);
    m_names[size_t(channel - 1)] = name;
    // Channel 3 sets the bit of value 4; the bit stays until clearAll, so a channel once filled
    // keeps counting as having data.
    m_dataMask |= 1u << (channel - 1);
}

QString WaveModel::channelName(int channel) const
{
    return valid(channel) ? m_names[size_t(channel - 1)] : QString();
}

void WaveModel::setChannelName(int channel, const QString &name)
{
    if (valid(channel))
        m_names[size_t(channel - 1)] = name;
}

bool WaveModel::isDrawn(int channel) const
{
    const unsigned bit = 1u << (channel - 1);
    // A channel is drawn only when it has received data and its visible bit is on; both masks use
    // the same bit for the same channel.
    return valid(channel) && (m_dataMask & bit) && (m_visibleMask & bit);
}

double WaveModel::sampleInterval() const
{
    // With fewer than two samples there is no step to measure; the 0 returned makes msPerPixel
    // return 0 and keeps drag steps from moving the window.
    if (m_count <= 1)
        return 0.0;
    // A lost frame leaves a longer step between two frames; a frame holds at
    // least eight samples, so of two steps in a row one is the interval.
    const double first = double(m_time[1]) - double(m_time[0]);
    // Example: times 0, 1, 3 give steps 1 and 2, so the interval is 1; with only two samples the
    // single step is used.
    return m_count > 2 ? std::min(first, double(m_time[2]) - double(m_time[1])) : first;
}

void WaveModel::followLatest()
{
    if (m_count <= 1)
        return;
    // The right edge sits on the newest sample and the span covers 10 divisions of pointsPerDiv
    // intervals: interval 0.5 with 200 points gives 1000, so an end of 5000 gives a start of 4000.
    m_window.end = m_time[size_t(m_count - 1)];
    m_window.start = m_window.end - sampleInterval() * m_window.pointsPerDiv * 10;
    // Without a zoom on the stack the restore point simply becomes the new window.
    if (m_timeStack.empty()) {
        m_originalWindow = m_window;
        return;
    }
    // While a zoom is shown, the restore point keeps the time base from
    // before it and only moves along with the samples.
    m_originalWindow.end = m_window.end;
    m_originalWindow.start = m_window.end - sampleInterval() * m_originalWindow.pointsPerDiv * 10;
}

void WaveModel::startAtFirstSample()
{
    if (m_count <= 1)
        return;
    // The span is kept, so only the left edge moves; the restore point is overwritten whether or
    // not a zoom is on the stack.
    const double span = m_window.end - m_window.start;
    m_window.start = m_time[0];
    m_window.end = m_window.start + span;
    m_originalWindow = m_window;
}

void WaveModel::clearAll()
{
    for (auto &v : m_values)
        std::fill(v.begin(), v.end(), 0.0f);
    // Ranges and the restore point go back to zero; the live window keeps its pointsPerDiv while
    // the restore point falls back to the default 200, and the visible mask is left as it was.
    m_scales = {};
    m_originalScales = {};
    m_window.start = m_window.end = 0;
    m_originalWindow = TimeWindow{};
    // The time buffer is not zeroed; a count of 0 is what marks it empty.
    m_count = 0;
    for (auto &n : m_names)
        n.clear();
    m_dataMask = 0;
    m_timeStack.clear();
    for (auto &s : m_channelStacks)
        s.clear();
}

void WaveModel::applyZeroRule(ChannelScale &s)
{
    // The zero line always stays inside the plot.
    if (s.bottom > 0) {
        s.top -= s.bottom;
        s.bottom = 0;
    } else if (s.top < 0) {
        s.bottom -= s.top;
        s.top = 0;
    }
}

void WaveModel::saveOriginalScale(int channel)
{
    // A zoom is a look at the picture, not a new scale: the restore point
    // keeps the scale from before it (samples keep arriving meanwhile).
    if (valid(channel) && m_timeStack.empty())
        m_originalScales[size_t(channel - 1)] = m_scales[size_t(channel - 1)];
}

void WaveModel::setChannelRange(int channel, double bottom, double top)
{
    if (!valid(channel))
        return;
    ChannelScale &s = m_scales[size_t(channel - 1)];
    s.bottom = bottom;
    s.top = top;
    // The stored range may differ from the arguments: asking for 10..50 stores 0..40.
    applyZeroRule(s);
}

bool WaveModel::channelRange(int channel, double *bottom, double *top) const
{
    // Both pointers are written in either case, so neither may be null; an invalid channel reads
    // as 0..0.
    if (!valid(channel)) {
        *bottom = *top = 0;
        return false;
    }
    *bottom = m_scales[size_t(channel - 1)].bottom;
    *top = m_scales[size_t(channel - 1)].top;
    return true;
}

ChannelScale WaveModel::channelScale(int channel) const
{
    return valid(channel) ? m_scales[size_t(channel - 1)] : ChannelScale{};
}

void WaveModel::setChannelPerDiv(int channel, double value)
{
    if (valid(channel))
        m_scales[size_t(channel - 1)].perDiv = value;
}

void WaveModel::changeChannelPerDiv(double value, int channel)
{
    if (!valid(channel))
        return;
    ChannelScale &s = m_scales[size_t(channel - 1)];
    // From a zero scale there is nothing to stretch: take the new value only.
    if (s.perDiv != 0) {
        // The range scales about zero by the ratio of new to old: perDiv 10 to 20 turns -20..40
        // into -40..80.
        const double ratio = value / s.perDiv;
        s.top *= ratio;
        s.bottom *= ratio;
        applyZeroRule(s);
    }
    s.perDiv = value;
}

double WaveModel::channelPerDiv(int channel) const
{
    return valid(channel) ? m_scales[size_t(channel - 1)].perDiv : 0.0;
}

void WaveModel::shiftChannel(double value, int channel)
{
    if (!valid(channel))
        return;
    ChannelScale &s = m_scales[size_t(channel - 1)];
    s.top += value;
    s.bottom += value;
    // Because zero must stay inside, a shift can be undone: 0..40 shifted by +5 gives 5..45, which
    // the zero rule pulls back to 0..40.
    applyZeroRule(s);
}

void WaveModel::changePointsPerDiv(int n)
{
    const double dt = sampleInterval();
    // Signed: a larger n widens the window on both sides.
    const long long d = (static_cast<long long>(m_window.pointsPerDiv) - n) * 10 / 2;
    double start = m_window.start + double(d) * dt;
    double end = m_window.end - double(d) * dt;
    const double first = m_count ? m_time[0] : 0.0;
    const double last = m_count ? m_time[size_t(m_count - 1)] : 0.0;
    bool placed = false;
    // A window inside the data is kept; one that runs past the last sample is moved back by the
    // overshoot if its start then stays at or after the first; any other case, including a window
    // wider than the data, is set to begin at the first sample with its span unchanged.
    if (start >= first) {
        if (end <= last) {
            placed = true;
        } else {
            const double over = end - last;
            if (start - over >= first) {
                start -= over;
                end -= over;
                placed = true;
            }
        }
    }
    if (!placed) {
        end = first + (end - start);
        start = first;
    }
    m_window.start = start;
    m_window.end = end;
    m_window.pointsPerDiv = unsigned(std::max(n, 0));
}

void WaveModel::setWindow(double start, double end)
{
    m_window.start = start;
    m_window.end = end;
}

void WaveModel::restoreOriginalView()
{
    // Both stacks are emptied, so zoomDepth drops to 0 and the next followLatest again updates the
    // restore point itself.
    m_scales = m_originalScales;
    m_window = m_originalWindow;
    m_timeStack.clear();
    for (auto &s : m_channelStacks)
        s.clear();
}

void WaveModel::setClientSize(const QSize &size)
{
    m_w = size.width();
    m_h = size.height();
    // Time offsets count from the plot's left edge and value offsets from its top; the first pair
    // sits 12 pixels in and the second 12 before the far edge, as m_w - 76 is plotWidth() - 12 and
    // m_h - 70 is plotHeight() - 12.
    m_timeOffsets = {12, m_w - 76};
    m_valueOffsets = {12, m_h - 70};
}

void WaveModel::parentResized(const QSize &size)
{
    m_w = size.width();
    m_h = size.height();
    // Here the second cursors go to the far edge itself, plotWidth() and plotHeight(), and the
    // first ones keep their offsets.
    m_timeOffsets[1] = m_w - 64;
    m_valueOffsets[1] = m_h - 58;
}

double WaveModel::msPerPixel() const
{
    // Time per pixel comes from the points per division, not from window.end - window.start:
    // interval 0.5, 200 points and a 1000-pixel plot give 1000 / 1000 = 1 per pixel.
    return plotWidth() > 0 ? sampleInterval() * m_window.pointsPerDiv * 10 / plotWidth() : 0.0;
}

double WaveModel::unitsPerPixel(int channel) const
{
    if (!valid(channel) || plotHeight() <= 0)
        return 0.0;
    const ChannelScale &s = m_scales[size_t(channel - 1)];
    // Example: a range of 0..40 on a 400-pixel plot gives 0.1 units per pixel.
    return (s.top - s.bottom) / plotHeight();
}

QPoint WaveModel::toPixel(double t, double v, int channel, double scale) const
{
    const double mpp = msPerPixel();
    const double upp = unitsPerPixel(channel);
    // Truncation toward zero; a zero scale puts everything on the edge.
    const double x = mpp != 0 ? std::trunc((t - m_window.start) / mpp * scale) : 0;
    const double y = upp != 0 ? std::trunc((channelScale(channel).top - v) / upp * scale) : 0;
    // Points far outside the plot are clamped to a million pixels either way so the int conversion
    // stays in range; the 32 and 33 added last are the plot's left and top edges. With scale 1, a
    // t five units past the window start at 0.1 per pixel gives x = 50 + 32 = 82.
    const double far = 1.0e6 * scale;
    const auto clampInt = [far](double d) { return int(std::clamp(d, -far, far)); };
    return QPoint(clampInt(x) + int(std::lround(32 * scale)), clampInt(y) + int(std::lround(33 * scale)));
}

int WaveModel::nearestIndex(double t) const
{
    int i = 0;
    // The scan stops at the first time above t, which is the crossing when times ascend; it runs
    // from the first sample each call.
    while (i < m_count && !(double(m_time[size_t(i)]) > t))
        ++i;
    // A t at or beyond the last sample maps to the last index, and an empty model to 0.
    if (i >= m_count)
        return m_count > 0 ? m_count - 1 : 0;
    // The closer neighbour wins and a tie goes to the later one: times 0, 2, 4 with t 1 give index
    // 1, with t 0.9 give index 0.
    if (i > 0 && double(m_time[size_t(i)]) - t > t - double(m_time[size_t(i - 1)]))
        return i - 1;
    return i;
}

WaveModel::CurveRange WaveModel::curveRange() const
{
    CurveRange r;
    r.first = nearestIndex(m_window.start);
    r.last = nearestIndex(m_window.end);
    // Above 200 points per division only every step-th sample is drawn: 1000 points give step 5,
    // 450 give 2.
    r.step = m_window.pointsPerDiv <= 200 ? 1 : int(m_window.pointsPerDiv / 200);
    return r;
}

bool Triangle::contains(const QPoint &p) const
{
    // On the same side of all three edges (edges included).
    const auto side = [&p](const QPoint &u, const QPoint &v) {
        // Cross product of edge u to v with u to p; its sign tells which side p is on, and the
        // 64-bit product keeps large coordinates from overflowing. Both signs are accepted, so the
        // winding of a, b, c does not matter.
        return qint64(v.x() - u.x()) * (p.y() - u.y()) - qint64(v.y() - u.y()) * (p.x() - u.x());
    };
    const qint64 s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

Triangle WaveModel::timeHandle(int i) const
{
    const int a = m_timeOffsets[size_t(i)];
    // A downward-pointing triangle 24 pixels wide hanging from the plot's top edge at y 33,
    // centred on the cursor's x at 32 + offset.
    return {QPoint(a + 20, 33), QPoint(a + 44, 33), QPoint(a + 32, 53)};
}

Triangle WaveModel::valueHandle(int i) const
{
    const int b = m_valueOffsets[size_t(i)];
    // A left-pointing triangle 24 pixels tall from the plot's right edge at m_w - 32, centred on
    // the cursor's y at 33 + offset.
    return {QPoint(m_w - 32, b + 21), QPoint(m_w - 32, b + 45), QPoint(m_w - 52, b + 33)};
}

int WaveModel::handleAt(const QPoint &p) const
{
    int grabbed = 0;
    // Later matches overwrite earlier ones, so value handles win over time handles and the second
    // of a pair over the first.
    for (int i = 0; i < 2; ++i)
        if (timeHandle(i).contains(p))
            grabbed = i + 1;
    for (int i = 0; i < 2; ++i)
        if (valueHandle(i).contains(p))
            grabbed = i + 3;
    return grabbed;
}

void WaveModel::moveCursor(int grabbed, const QPoint &p)
{
    if (grabbed == 1 || grabbed == 2) {
        // Offsets are relative to the plot's left edge and clamped to 0..plotWidth(); a pointer at
        // x 20 gives -12, stored as 0.
        int offset = p.x() - 32;
        if (offset < 1)
            offset = 0;
        if (offset >= plotWidth())
            offset = plotWidth();
        m_timeOffsets[size_t(grabbed - 1)] = offset;
    } else if (grabbed == 3 || grabbed == 4) {
        int offset = p.y() - 33;
        if (offset < 1)
            offset = 0;
        if (offset >= plotHeight())
            offset = plotHeight();
        m_valueOffsets[size_t(grabbed - 3)] = offset;
    }
}

double WaveModel::timeCursorTime(int i) const
{
    // Example: offset 100 at 0.1 per pixel with the window starting at 4000 reads 4010; with no
    // channel visible it reads 0.
    return m_visibleMask ? m_timeOffsets[size_t(i)] * msPerPixel() + m_window.start : 0.0;
}

double WaveModel::valueCursorValue(int i) const
{
    // The channel's own visible bit decides, for every channel alike.
    const int c = m_valueChannel;
    if (!valid(c) || !(m_visibleMask & (1u << (c - 1))))
        return 0.0;
    // A value channel of 0 means none is chosen and reads 0 above; otherwise the value falls from
    // the range top as the offset grows: top 40, offset 100, 0.1 units per pixel gives 30.
    return channelScale(c).top - m_valueOffsets[size_t(i)] * unitsPerPixel(c);
}

std::vector<int> WaveModel::dragStep(int mode, const QPoint &p, const QPoint &q)
{
    std::vector<int> moved;
    // Mode 1 drags the time window, mode 2 the vertical ranges; any other mode changes nothing and
    // returns an empty list.
    if (mode == 1) {
        const double dt = sampleInterval();
        const int diff = p.x() - q.x();
        // The move is a whole number of sample intervals, truncated toward zero: with interval 0.5
        // and 0.1 per pixel, a 12-pixel step gives 2.4 intervals, so d = 1.0. A positive diff,
        // pointer moving left, moves the window later; an interval of 0 moves nothing.
        double d = dt != 0 ? dt * std::trunc(diff * msPerPixel() / dt) : 0.0;
        // Less than a sample still moves by one, in the drag's direction.
        if (d == 0 && diff > 0)
            d = dt;
        else if (d == 0 && diff < 0)
            d = -dt;
        m_window.start += d;
        m_window.end += d;
    } else if (mode == 2) {
        // Every channel that has data moves, visible or not; a q.y greater than p.y raises both
        // bounds, which draws the curve lower.
        for (int c = 1; c <= 4; ++c) {
            if (!(m_dataMask & (1u << (c - 1))))
                continue;
            const double amount = (q.y() - p.y()) * unitsPerPixel(c);
            ChannelScale &s = m_scales[size_t(c - 1)];
            s.top += amount;
            s.bottom += amount;
            applyZeroRule(s);
            moved.push_back(c);
        }
    }
    return moved;
}

void WaveModel::zoomIn(const QRect &rectIn)
{
    const QRect rect = rectIn.normalized();
    // The window is always pushed, but a channel's range only when it is non-empty, so channel
    // stacks can be shorter than the time stack; zoomOut pops each on its own.
    m_timeStack.push_back(m_window);
    for (int c = 0; c < 4; ++c)
        if (m_scales[size_t(c)].top - m_scales[size_t(c)].bottom > 0)
            m_channelStacks[size_t(c)].push_back(m_scales[size_t(c)]);
    const double start = m_window.start;
    const double end = m_window.end;
    const double pw = std::max(plotWidth(), 1);
    const double ph = std::max(plotHeight(), 1);
    // The rectangle's x, taken from the plot's left edge, picks a fraction of the window: window
    // 0..1000 on a 1000-pixel plot with left 132 and right 332 becomes 100..300.
    m_window.start = start + (end - start) * (rect.left() - 32) / pw;
    m_window.end = start + (end - start) * (rect.right() - 32) / pw;
    const double dt = sampleInterval();
    // Points per division over 10 divisions: a span of 200 at interval 0.5 gives 20 per division,
    // and any zero interval gives 0.
    const double ppd = dt != 0 ? std::trunc((m_window.end - m_window.start) / 10 / dt) : 0;
    // Fewer than 5 points per division is widened to 5, that is 50 intervals from the new start.
    if (ppd < 5) {
        m_window.pointsPerDiv = 5;
        m_window.end = m_window.start + dt * 5 * 10;
    } else {
        m_window.pointsPerDiv = unsigned(std::min(ppd, 4.0e9));
    }
    for (ChannelScale &s : m_scales) {
        if (s.top - s.bottom <= 8)
            continue;
        const double top = s.top;
        const double span = s.top - s.bottom;
        // Vertical fractions run down from the range top: 0..40 on a 400-pixel plot with rect y
        // 133..233 gives 30 down to 20, then perDiv trunc(10 / 8) = 1 over 8 divisions; ranges of
        // 8 units or less were skipped above.
        s.top = top - span * (rect.top() - 33) / ph;
        s.bottom = top - span * (rect.bottom() - 33) / ph;
        s.perDiv = std::trunc((s.top - s.bottom) / 8);
        // A range under 8 units would give perDiv 0, so it is widened to 8 units above its new
        // bottom.
        if (s.perDiv < 1) {
            s.perDiv = 1;
            s.top = s.bottom + 8;
        }
    }
}

void WaveModel::zoomOut()
{
    if (!m_timeStack.empty()) {
        m_window = m_timeStack.back();
        m_timeStack.pop_back();
    }
    // Every channel alike: the last record it pushed comes back.
    for (int c = 0; c < 4; ++c) {
        auto &stack = m_channelStacks[size_t(c)];
        if (!stack.empty()) {
            m_scales[size_t(c)] = stack.back();
            stack.pop_back();
        }
    }
}

QRect WaveModel::readoutRect(const QPoint &p, int channels) const
{
    int left = p.x();
    // The box is 130 pixels wide, starts 18 below the pointer and takes 13 pixels per channel
    // line.
    int right = p.x() + 130;
    int top = p.y() + 18;
    int bottom = top + 13 * channels;
    const int plotRight = m_w - 32;
    const int plotBottom = m_h - 25;
    // Past the right edge the box collapses to zero width at that edge; readoutBox then grows it
    // leftward from there.
    if (right > plotRight)
        left = right = plotRight;
    if (bottom > plotBottom) {
        // Past the bottom it is moved up so its height is kept.
        bottom = plotBottom;
        top = bottom - 13 * channels;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect WaveModel::readoutBox(const QRect &rect, const QString &text)
{
    int longest = 0;
    QString noFeeds = text;
    // Line feeds are dropped and carriage returns split, so readoutText lines come apart; the
    // final separator leaves an empty last entry of length 0, and only the first four entries
    // count.
    noFeeds.remove(QLatin1Char('\n'));
    const QStringList lines = noFeeds.split(QLatin1Char('\r'));
    for (int i = 0; i < std::min<qsizetype>(lines.size(), 4); ++i)
        longest = std::max<int>(longest, int(lines[i].size()));
    int left = rect.left();
    int right = rect.right();
    // A zero-width rectangle from readoutRect grows leftward from its right edge, any other
    // rightward from its left edge; "L1:(1200,35)" has 12 characters, giving 84 pixels plus the
    // 5-pixel margin.
    if (left == right)
        left = right - 7 * longest;
    else
        right = left + 7 * longest;
    return QRect(QPoint(left, rect.top()), QPoint(right + 5, rect.bottom() + 4));
}

QString WaveModel::readoutText(double time) const
{
    QString text;
    if (m_count == 0)
        return text;
    const int i = nearestIndex(time);
    for (int c = 1; c <= 4; ++c)
        if (isDrawn(c))
            text += QString::asprintf("L%d:(%.0f,%.0f)\r\n", c, double(m_time[size_t(i)]),
                                      double(m_values[size_t(c - 1)][size_t(i)]));
    return text;
}

} // namespace dr420
