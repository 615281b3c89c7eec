/*
 * Two side panes that work through one CWaveView, which must outlive them. The trigger pane turns
 * its controls into TriggerSettings, pushes them to the view on every change, and rewrites two
 * status labels from the view's run, capture and recorder state. It does so on the view's signals
 * and on a quarter-second timer. The measurements pane, on the same interval and only while
 * visible, has the view recompute its measurements and copies them into a four-by-six table. It
 * emits widthWanted whenever the table needs more width than it has ever asked for.
 */
#include "ScopeToolsPane.h"

#include "WaveView.h"
#include "wave/WaveWnd.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QScrollBar>
#include <algorithm>

namespace dr420 {

namespace {
// Measurements change with every picture: four times a second is what an eye reads.
constexpr int kRefreshMs = 250;

// Six significant digits: 1234.5678 shows as 1234.57, or as 1234,57 in a locale with a decimal
// comma.
QString number(double v)
{
    // The user's decimal mark on screen (files use the C locale), but no
    // thousands separators: a figure is read, compared and copied whole.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'g', 6);
}
} // namespace

CTriggerPane::CTriggerPane(CWaveView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("triggerPane"));
    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("triggerMode"));
    // settings casts the current index straight to TriggerSettings::Mode, so this order must
    // follow that enum.
    m_mode->addItems({QStringLiteral("Off (free run)"), QStringLiteral("Normal"), QStringLiteral("Single")});
    m_source = new QComboBox;
    m_source->setObjectName(QStringLiteral("triggerSource"));
    // Indices 0..3 stand for channels 1..4; settings adds 1.
    for (int k = 1; k <= 4; ++k)
        m_source->addItem(QStringLiteral("Channel %1").arg(k));
    m_edge = new QComboBox;
    m_edge->setObjectName(QStringLiteral("triggerEdge"));
    // Rising comes first: settings reads index 0 as rising.
    m_edge->addItems({QStringLiteral("Rising"), QStringLiteral("Falling")});
    m_level = new QDoubleSpinBox;
    m_level->setObjectName(QStringLiteral("triggerLevel"));
    m_level->setRange(-1e6, 1e6);
    m_level->setDecimals(2);
    m_level->setValue(1000);
    m_pre = new QSpinBox;
    m_pre->setObjectName(QStringLiteral("pretrigger"));
    m_pre->setRange(0, 90);
    m_pre->setSuffix(QStringLiteral(" %"));
    m_pre->setValue(20);
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("triggerState"));
    m_recording = new QLabel;
    m_recording->setObjectName(QStringLiteral("recordingState"));
    m_recording->setWordWrap(true);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Trigger:"), m_mode);
    form->addRow(QStringLiteral("Source:"), m_source);
    form->addRow(QStringLiteral("Edge:"), m_edge);
    form->addRow(QStringLiteral("Level:"), m_level);
    form->addRow(QStringLiteral("Pre-trigger:"), m_pre);
    form->addRow(m_state);
    form->addRow(QStringLiteral("Recording:"), m_recording);
    // Any control change sends the whole settings again, so the view always holds what the
    // controls show.
    for (QComboBox *c : {m_mode, m_source, m_edge})
        connect(c, &QComboBox::currentIndexChanged, this, &CTriggerPane::apply);
    connect(m_level, &QDoubleSpinBox::valueChanged, this, &CTriggerPane::apply);
    connect(m_pre, &QSpinBox::valueChanged, this, &CTriggerPane::apply);
    // The labels follow the view's own signals; the timer below covers the recorder's counts,
    // which grow without one.
    connect(view, &CWaveView::captureShown, this, &CTriggerPane::showState);
    connect(view, &CWaveView::recordingChanged, this, &CTriggerPane::showState);
    connect(view, &CWaveView::commandStateChanged, this, &CTriggerPane::showState);
    // The recording's row count and size grow while it runs.
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &CTriggerPane::showState);
    m_refresh.start();
    // Sends the controls' first values to the view at once and fills both labels.
    apply();
}

TriggerSettings CTriggerPane::settings() const
{
    TriggerSettings t;
    t.mode = TriggerSettings::Mode(m_mode->currentIndex());
    t.channel = m_source->currentIndex() + 1;
    t.rising = m_edge->currentIndex() == 0;
    t.level = m_level->value();
    t.pretrigger = m_pre->value();
    return t;
}

void CTriggerPane::apply()
{
    m_view->setTriggerSettings(settings());
    showState();
}

void CTriggerPane::showState()
{
    QString state;
    // Checked in order: off, then not running with nothing captured, then a capture with a trigger
    // mark, e.g. "Capture 3 shown, triggered at 12.5 ms; armed again." while running, else armed
    // and waiting.
    if (settings().mode == TriggerSettings::Off)
        state = QStringLiteral("Free run.");
    else if (!m_view->isRunning() && m_view->capturesShown() == 0)
        state = QStringLiteral("Applies from the next Run.");
    else if (m_view->wave()->triggerMark())
        state = QStringLiteral("Capture %1 shown, triggered at %2 ms%3.")
                    .arg(m_view->capturesShown())
                    .arg(number(*m_view->wave()->triggerMark()))
                    .arg(m_view->isRunning() ? QStringLiteral("; armed again") : QString());
    else
        state = QStringLiteral("Armed: waiting for the trigger.");
    m_state->setText(state);
    const Recorder &r = m_view->recorder();
    // A path armed for the next Run comes first, then an open recorder with live counts (size in
    // whole KB: 5000 bytes show 4 KB), then a failed one with its error, then a closed one that
    // had a path, else off.
    if (!m_view->armedRecording().isEmpty())
        m_recording->setText(QStringLiteral("%1: starts with Run").arg(QFileInfo(m_view->armedRecording()).fileName()));
    else if (r.isOpen())
        m_recording->setText(QStringLiteral("%1\n%2 rows, %3 KB, %4 frames refused, %5 lost")
                                 .arg(QFileInfo(r.path()).fileName(), QString::number(r.rows()),
                                      QString::number(r.bytes() / 1024), QString::number(r.refused()),
                                      QString::number(r.lost())));
    else if (r.failed())
        m_recording->setText(QStringLiteral("%1 incomplete: %2 after %3 rows, %4 frames refused, %5 lost")
                                 .arg(QFileInfo(r.path()).fileName(), r.error(), QString::number(r.rows()),
                                      QString::number(r.refused()), QString::number(r.lost())));
    else if (!r.path().isEmpty())
        m_recording->setText(QStringLiteral("%1 closed: %2 rows, %3 frames refused, %4 lost")
                                 .arg(QFileInfo(r.path()).fileName(), QString::number(r.rows()),
                                      QString::number(r.refused()), QString::number(r.lost())));
    else
        m_recording->setText(QStringLiteral("off"));
}

CMeasurementsPane::CMeasurementsPane(CWaveView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("measurementsPane"));
    // Rows are channels 1..4; the columns' order matches the values array in refresh.
    m_table = new QTableWidget(4, 6);
    m_table->setObjectName(QStringLiteral("measurements"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Mean"),
                                        QStringLiteral("RMS"), QStringLiteral("P-P"), QStringLiteral("Freq (Hz)")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns as wide as their figures, never wrapped; a narrow pane scrolls.
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideNone);
    // Each column is as wide as its figures; the last one takes any width left over.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_cursors = new QLabel;
    m_cursors->setObjectName(QStringLiteral("cursorDelta"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(m_cursors);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &CMeasurementsPane::refresh);
    m_refresh.start();
    refresh();
}

QSize CMeasurementsPane::sizeHint() const
{
    // From the contents, not from the header's current lengths: those follow
    // only when the table lays itself out again.
    int columns = 0;
    // Each column takes the wider of its header and its cells; the cast reaches sizeHintForColumn
    // through QAbstractItemView, where it is public.
    for (int c = 0; c < m_table->columnCount(); ++c)
        columns += std::max(m_table->horizontalHeader()->sectionSizeHint(c), static_cast<const QAbstractItemView *>(m_table)->sizeHintForColumn(c));
    int rowNames = 0;
    for (int r = 0; r < m_table->rowCount(); ++r)
        rowNames = std::max(rowNames, m_table->verticalHeader()->sectionSizeHint(r));
    // Row header, columns, the frame on both sides, a vertical scroll bar and 24 pixels more;
    // never below the widget's own hint.
    const int width = std::max(rowNames, m_table->verticalHeader()->width()) + columns + 2 * m_table->frameWidth() +
                      m_table->verticalScrollBar()->sizeHint().width() + 24;
    return {std::max(width, QWidget::sizeHint().width()), QWidget::sizeHint().height()};
}

void CMeasurementsPane::refresh()
{
    // The view's measurement work is skipped too; the frame calls refresh again when the dock is
    // shown.
    if (!isVisible())
        return; // nothing is computed for a hidden pane
    m_view->updateMeasurements();
    const auto &all = m_view->measurements();
    for (int k = 0; k < 4; ++k) {
        // The view's measurements must hold at least four entries, one per channel.
        const ChannelMeasurement &m = all[size_t(k)];
        const QString name = m_view->wave()->model().channelName(k + 1);
        // An unnamed channel is labelled L1..L4.
        m_table->setVerticalHeaderItem(k, new QTableWidgetItem(name.isEmpty() ? QStringLiteral("L%1").arg(k + 1) : name));
        const double values[6] = {m.min, m.max, m.mean, m.rms, m.peakToPeak, m.frequencyHz};
        for (int c = 0; c < 6; ++c) {
            // A channel with no samples shows empty cells; a frequency of 0 shows "-" instead of a
            // figure.
            const QString text = m.samples == 0 ? QString() : (c == 5 && m.frequencyHz == 0) ? QStringLiteral("-")
                                                                                             : number(values[c]);
            // Items are made on the first refresh and only updated after that.
            if (QTableWidgetItem *item = m_table->item(k, c))
                item->setText(text);
            else
                m_table->setItem(k, c, new QTableWidgetItem(text));
        }
    }
    // Only a width above every earlier one is emitted: hints of 300, 280 and 320 emit 300 and 320,
    // so the pane never asks to shrink.
    if (const int wanted = sizeHint().width(); wanted > m_widestHint) {
        m_widestHint = wanted;
        emit widthWanted(wanted);
    }
    const double dt = m_view->cursorDeltaMs();
    // Δt is in ms, so its frequency is 1000/Δt: 4 ms gives 250 Hz; a Δt of 0 or less means no
    // cursors to measure.
    m_cursors->setText(dt > 0 ? QStringLiteral("Time cursors: Δt = %1 ms, 1/Δt = %2 Hz").arg(number(dt), number(1000.0 / dt))
                              : QStringLiteral("Time cursors hidden: over the visible window"));
}

} // namespace dr420
