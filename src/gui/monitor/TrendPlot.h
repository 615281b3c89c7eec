#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

namespace dr420 {

// Values over time, each scaled to its own range within the visible span.
// Painted in device pixels, one column at a time: the lowest and highest
// value of the samples in a column, so that an hour costs what a minute does
// per pixel. A failed read is a gap, never joined across.
class CTrendPlot : public QWidget
{
    Q_OBJECT
public:
    // The history stays the owner's: the plot only reads it, on the GUI
    // thread, so an hour of samples is never copied for a repaint.
    struct Series {
        QString name;
        QColor colour;
        const std::vector<qint64> *ms = nullptr;
        const std::vector<float> *values = nullptr; // NaN: not read
    };

    explicit CTrendPlot(QWidget *parent = nullptr);

    // 0: everything recorded.
    void setSpanMs(qint64 spanMs);
    qint64 spanMs() const { return m_spanMs; }
    void setSeries(std::vector<Series> series);
    const std::vector<Series> &series() const { return m_series; }
    // The time shown at the cursor, or -1 when there is none.
    qint64 cursorMs() const { return m_cursorMs; }
    void setCursorMs(qint64 ms);
    // The visible span's ends, in ms of the series' clock.
    qint64 firstVisibleMs() const;
    qint64 lastMs() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    qint64 msAtX(double x) const;
    std::vector<Series> m_series;
    QImage m_layer; // the traces, in device pixels
    qint64 m_spanMs = 60000;
    qint64 m_cursorMs = -1;
};

} // namespace dr420
