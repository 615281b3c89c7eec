/*
 * The oscilloscope view puts a CWaveWnd display above a panel of four channel groups and one
 * sampling group, and keeps the panel's numbers in m_fields between the widgets, the settings file
 * and the display's WaveModel. On construction it reads the channel list and saved settings, and
 * on destruction it saves them. Run hands the link to the drive and starts the engine. Decoded
 * samples go to the trigger and the recorder on the receive thread, while display hand-overs are
 * queued to the GUI thread, where takeSamples copies data into the model. Stop and a lost link
 * both end through endSampling, which stops the threads, closes any recording and re-enables the
 * controls.
 */
#include "WaveView.h"

#include "common/Messages.h"
#include "common/AppPaths.h"
#include "common/ShellRules.h"
#include "common/Wait.h"
#include "controls/ColourPicker.h"
#include "controls/SpinButtons.h"
#include "controls/XTipComboBox.h"
#include "link/Link.h"
#include "scope/SamplingState.h"
#include "scope/ScopeTools.h"
#include "scope/WaveSettings.h"
#include "common/DialogService.h"
#include "wave/WaveWnd.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QImage>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace dr420 {
namespace {

// The panel at its designed width; wider views spread the groups.
constexpr int kPanelHeight = 150;
// At the designed sizes the panel is 8 + 4 × (232 + 4) + 284 + 8 = 1244 pixels wide;
// layoutChildren starts from these values and recomputes the same sum with the widths actually
// needed.
constexpr int kGroupWidth = 232;
constexpr int kSamplingWidth = 284;
constexpr int kGroupGap = 4;
constexpr int kPanelBaseWidth = 8 + 4 * (kGroupWidth + kGroupGap) + kSamplingWidth + 8;

// Splits a packed colour value into its red, green and blue parts; toColorRef below packs them
// back, and no alpha is carried either way.
QColor fromColorRef(unsigned c)
{
    return QColor(colorRefRed(c), colorRefGreen(c), colorRefBlue(c));
}

unsigned toColorRef(const QColor &c)
{
    return colorRef(c.red(), c.green(), c.blue());
}

// Ten significant digits in the shortest form, so 0.1 shows as "0.1" and 60000 as "60000" rather
// than in exponent form.
QString numberText(double v)
{
    return QString::number(v, 'g', 10);
}

// Square 22-pixel buttons that take focus by Tab only, so a click on them leaves focus in the
// field being edited.
QPushButton *smallButton(const QString &text, const QString &name)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setFixedSize(22, 22);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Right-aligned fields of fixed width; the read-only ones (per division, points) change only
// through their plus and minus buttons.
QLineEdit *field(const QString &name, bool readOnly)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    e->setFixedWidth(58);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// Shared by stop and onLinkLost, so both report lost frames in the same words.
QString lostFramesText(int lost)
{
    return QStringLiteral("%1 sample frame(s) were lost on the way: the picture leaves their time empty.").arg(lost);
}
} // namespace

CWaveView::CWaveView(QWidget *parent)
    : QWidget(parent)
{
    // The order below matters: buildPanel creates the widgets that loadFiles fills, applyColours
    // reads the colour pickers that loadFiles has set, prepareDisplay gives the model its ranges
    // from the loaded fields, and showFields then writes those fields as text.
    setObjectName(QStringLiteral("waveView"));
    m_wave = new CWaveWnd(this);
    // The display stands in for the form's placeholder; its six pointer shapes.
    const Qt::CursorShape shapes[6] = {Qt::PointingHandCursor, Qt::ArrowCursor, Qt::OpenHandCursor,
                                       Qt::ClosedHandCursor,   Qt::CrossCursor, Qt::SizeAllCursor};
    // The display receives the shapes by index 0 to 5, in the order of the array.
    for (int i = 0; i < 6; ++i)
        m_wave->setCursorHandle(QCursor(shapes[i]), i);
    buildPanel();
    loadFiles();
    applyColours();
    prepareDisplay();
    showFields();
    // A zoom on the display changes its scales, so the panel takes them back, derives new ratios
    // from the new ranges and shows the results.
    connect(m_wave, &CWaveWnd::zoomStepped, this, [this] {
        refreshScalesFromDisplay();
        recomputeRatios();
        showFields();
    });
    connect(m_wave, &CWaveWnd::channelMoved, this, [this] { recomputeRatios(); });
    connect(m_wave, &CWaveWnd::rightClicked, this, &CWaveView::showContextMenu);
    // Starts at the designed panel width of 1244 pixels and a height of 600.
    resize(kPanelBaseWidth, 600);
}

// Stopping the threads first means nothing reads or fills the buffers while they are reset under
// the sample lock.
CWaveView::~CWaveView()
{
    // The worker threads end before anything they use goes away.
    m_engine.stopThreads();
    {
        std::lock_guard<std::mutex> g(m_engine.sampleLock());
        m_engine.buffers().reset();
    }
    saveSettings();
    // If the view goes while it still owns the link, the drive is told to stop and the link is
    // released.
    if (samplingActive()) {
        stopDriveSampling();
        samplingActive() = false;
    }
}

bool CWaveView::isRunning() const
{
    return m_engine.isRunning();
}

// --- panel -------------------------------------------------------------------

void CWaveView::buildPanel()
{
    // The panel is laid out by hand in layoutChildren: the scroll area, the strip and the groups
    // get their geometry there rather than from a layout.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("channelPanel"));
    // The channel groups scroll sideways when the view is too narrow for
    // them (docked panes beside it, a small window, a large scale); the
    // sampling group stays in view at the right.
    m_channelScroll = new QScrollArea(m_panel);
    m_channelScroll->setObjectName(QStringLiteral("channelScroll"));
    m_channelScroll->setFrameShape(QFrame::NoFrame);
    m_channelScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_channelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The strip is not resized to fit the scroll area; layoutChildren sizes it itself, so a strip
    // wider than the area produces a scroll bar.
    m_channelScroll->setWidgetResizable(false);
    m_channelStrip = new QWidget;
    m_channelStrip->setObjectName(QStringLiteral("channelStrip"));
    m_channelScroll->setWidget(m_channelStrip);
    // k runs from 1 to 4 for names and display channels, while m_channels is indexed from 0, hence
    // k - 1.
    for (int k = 1; k <= 4; ++k) {
        ChannelControls &c = m_channels[size_t(k - 1)];
        c.group = new QGroupBox(QStringLiteral("Channel%1").arg(k), m_channelStrip);
        c.group->setObjectName(QStringLiteral("channelGroup%1").arg(k));
        c.curve = new CXTipComboBox;
        c.curve->setObjectName(QStringLiteral("curve%1").arg(k));
        c.colour = new CColourPicker;
        c.colour->setObjectName(QStringLiteral("colour%1").arg(k));
        c.perDiv = field(QStringLiteral("perDiv%1").arg(k), true);
        c.plus = smallButton(QStringLiteral("+"), QStringLiteral("perDivPlus%1").arg(k));
        c.minus = smallButton(QStringLiteral("-"), QStringLiteral("perDivMinus%1").arg(k));
        c.shift = field(QStringLiteral("shift%1").arg(k), false);
        c.shiftSpin = new CSpinButtons;
        c.shiftSpin->setObjectName(QStringLiteral("shiftSpin%1").arg(k));

        auto *grid = new QGridLayout(c.group);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setVerticalSpacing(4);
        grid->setHorizontalSpacing(4);
        grid->addWidget(new QLabel(QStringLiteral("Curve%1:").arg(k)), 0, 0);
        grid->addWidget(c.curve, 0, 1, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("Color:")), 1, 0);
        grid->addWidget(c.colour, 1, 1, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("Per Division:")), 2, 0);
        grid->addWidget(c.perDiv, 2, 1);
        grid->addWidget(c.plus, 2, 2);
        grid->addWidget(c.minus, 2, 3);
        grid->addWidget(new QLabel(QStringLiteral("Shift:")), 3, 0);
        grid->addWidget(c.shift, 3, 1);
        grid->addWidget(c.shiftSpin, 3, 2);
        grid->setColumnStretch(1, 1);

        // Choosing another curve only renames the display channel; the choice is sent to the drive
        // at the next Run.
        connect(c.curve, &QComboBox::currentIndexChanged, this, [this, k] { curveChanged(k); });
        // Any picker change reapplies all four colours and the background, not only this
        // channel's.
        connect(c.colour, &CColourPicker::colourChosen, this, &CWaveView::applyColours);
        connect(c.plus, &QPushButton::clicked, this, [this, k] { perDivStep(k, true); });
        connect(c.minus, &QPushButton::clicked, this, [this, k] { perDivStep(k, false); });
        // Up moves the curve up: the range moves down.
        connect(c.shiftSpin, &CSpinButtons::stepped, this, [this, k](int d) { shiftStep(k, -d); });
    }

    SamplingControls &s = m_sampling;
    s.group = new QGroupBox(QStringLiteral("Data Sampling Option"), m_panel);
    s.group->setObjectName(QStringLiteral("samplingGroup"));
    s.width = new QComboBox;
    s.width->setObjectName(QStringLiteral("lineWidth"));
    // Items "1" to "5"; index i stands for a line width of i + 1 pixels.
    for (int w = 1; w <= 5; ++w)
        s.width->addItem(QString::number(w));
    s.interval = field(QStringLiteral("interval"), false);
    s.intervalSpin = new CSpinButtons;
    s.intervalSpin->setObjectName(QStringLiteral("intervalSpin"));
    s.points = field(QStringLiteral("points"), true);
    s.plus = smallButton(QStringLiteral("+"), QStringLiteral("pointsPlus"));
    s.minus = smallButton(QStringLiteral("-"), QStringLiteral("pointsMinus"));
    auto *grid = new QGridLayout(s.group);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel(QStringLiteral("Line Width (Pixels):")), 0, 0);
    grid->addWidget(s.width, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Sampling Interval(ms):")), 1, 0);
    grid->addWidget(s.interval, 1, 1);
    grid->addWidget(s.intervalSpin, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("X-Axis Points Per Grid:")), 2, 0);
    grid->addWidget(s.points, 2, 1);
    grid->addWidget(s.plus, 2, 2);
    grid->addWidget(s.minus, 2, 3);
    grid->setRowStretch(3, 1);
    // An empty combo reports index -1, which is treated as the first entry (1 pixel).
    connect(s.width, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_fields.widthIndex = std::max(index, 0);
        m_wave->setLineWidth(m_fields.widthIndex + 1);
    });
    connect(s.intervalSpin, &CSpinButtons::stepped, this, &CWaveView::intervalStep);
    connect(s.plus, &QPushButton::clicked, this, [this] { pointsStep(true); });
    connect(s.minus, &QPushButton::clicked, this, [this] { pointsStep(false); });
}

void CWaveView::loadFiles()
{
    QStringList notes;
    QString problem;
    // A missing or unreadable channel list leaves every curve combo empty; the debug log always
    // names the file, and a message is shown only when a reason was returned.
    if (!loadChannelList(appFilePath(AppFile::ChannelSet), &m_channelList, &notes, &problem)) {
        qDebug().noquote() << "File could not be opened:\n" + appFilePath(AppFile::ChannelSet);
        if (!problem.isEmpty())
            showMessage(problem + QStringLiteral(" No channel can be chosen."), QString(), MessageIcon::Warning);
    }
    for (const QString &note : notes)
        qDebug().noquote() << note;
    const QStringList choices = channelChoices(m_channelList);
    // Signals are blocked so that filling the combos does not call curveChanged before the display
    // has been prepared.
    for (ChannelControls &c : m_channels) {
        const QSignalBlocker block(c.curve);
        c.curve->clear();
        c.curve->addItems(choices);
        c.curve->setCurrentIndex(choices.isEmpty() ? -1 : 0);
    }
    QString settingsProblem;
    const WaveSettings s = WaveSettings::load(appFilePath(AppFile::WaveSettings), &settingsProblem);
    if (!settingsProblem.isEmpty())
        showMessage(settingsProblem + QStringLiteral(" The oscilloscope starts with its default settings."), QString(),
                    MessageIcon::Warning);
    Fields &f = m_fields;
    f.colours = s.colours;
    f.back = s.back;
    // Values that fail the checks below leave the defaults already held in m_fields for that
    // channel.
    for (int k = 0; k < 4; ++k) {
        // An index beyond the list leaves the choice empty: that channel is off.
        const int index = s.choices[size_t(k)];
        m_channels[size_t(k)].curve->setCurrentIndex(index >= 0 && index < int(choices.size()) ? index : -1);
        // A hand-written file may hold anything: a ratio must not be positive
        // (zero line inside the range, 0 on its top edge) and a scale finite,
        // or the range is unusable.
        const double perDiv = s.perDiv[size_t(k)];
        const double ratio = s.ratio[size_t(k)];
        if (std::isfinite(perDiv) && perDiv >= 0)
            f.perDiv[size_t(k)] = perDiv;
        if (std::isfinite(ratio) && ratio <= 0)
            f.ratio[size_t(k)] = ratio;
        // The shift step is always a fifth of the scale: 10 per division gives a step of 2.
        f.shiftStep[size_t(k)] = f.perDiv[size_t(k)] / 5;
    }
    f.pointsPerDiv = s.pointsPerDiv;
    f.interval = float(s.interval);
    // Stored widths outside 1 to 5 are clamped: 0 becomes index 0 (1 pixel) and 7 becomes index 4
    // (5 pixels).
    f.widthIndex = std::clamp(s.width - 1, 0, 4);
    {
        const QSignalBlocker block(m_sampling.width);
        m_sampling.width->setCurrentIndex(f.widthIndex);
    }
    // The pickers are set from the file here; applyColours, run next by the constructor, pushes
    // them to the display.
    for (int k = 0; k < 4; ++k)
        m_channels[size_t(k)].colour->setColour(fromColorRef(f.colours[size_t(k)]));
}

// Writes the widgets' current colours and choices, so a choice of -1 (empty combo) is stored as -1
// and read back by loadFiles as an empty channel.
void CWaveView::saveSettings()
{
    WaveSettings s;
    const Fields &f = m_fields;
    for (int k = 0; k < 4; ++k) {
        s.colours[size_t(k)] = toColorRef(m_channels[size_t(k)].colour->colour());
        s.choices[size_t(k)] = m_channels[size_t(k)].curve->currentIndex();
        s.perDiv[size_t(k)] = f.perDiv[size_t(k)];
        s.ratio[size_t(k)] = f.ratio[size_t(k)];
    }
    s.back = f.back;
    s.pointsPerDiv = f.pointsPerDiv;
    s.interval = f.interval;
    s.width = m_sampling.width->currentIndex() + 1;
    if (!s.save(appFilePath(AppFile::WaveSettings)))
        showMessage(QStringLiteral("The oscilloscope settings could not be saved to %1.").arg(appFilePath(AppFile::WaveSettings)));
}

// Picker colours become the source of truth here: m_fields.colours follows them before the display
// is told.
void CWaveView::applyColours()
{
    for (int k = 1; k <= 4; ++k) {
        const QColor c = m_channels[size_t(k - 1)].colour->colour();
        m_fields.colours[size_t(k - 1)] = toColorRef(c);
        m_wave->setChannelColour(k, c);
    }
    m_wave->setPlotBackColour(fromColorRef(m_fields.back));
}

// clearAll empties the model, so calling this from run discards the previous picture before new
// samples arrive.
void CWaveView::prepareDisplay()
{
    {
        WaveModel &m = m_wave->model();
        m.clearAll();
        m.setPointsPerDiv(m_fields.pointsPerDiv);
        for (int k = 1; k <= 4; ++k) {
            double bottom = 0, top = 0;
            // Each channel's bottom and top come from its scale and stored zero-line ratio; the
            // model takes the range first and then the per-division value.
            rangeFromRatio(m_fields.perDiv[size_t(k - 1)], m_fields.ratio[size_t(k - 1)], &bottom, &top);
            m.setChannelRange(k, bottom, top);
            m.setChannelPerDiv(k, m_fields.perDiv[size_t(k - 1)]);
        }
    }
    m_wave->setLineWidth(m_fields.widthIndex + 1);
}

// All fields are checked first and m_fields is changed only if every one passes, so a refused
// field leaves every value as it was. The first bad field gets a message, focus and selection.
bool CWaveView::readPanel()
{
    // ranged false skips the bounds, so low and high are unused for the shift fields.
    const auto number = [](QLineEdit *e, double low, double high, double *out, bool ranged) {
        bool ok = false;
        const double v = e->text().trimmed().toDouble(&ok);
        QString problem;
        if (!ok)
            problem = QStringLiteral("Please enter a number.");
        else if (ranged && (v < low || v > high))
            problem = QStringLiteral("Please enter a number between %1 and %2.").arg(numberText(low), numberText(high));
        if (!problem.isEmpty()) {
            showMessage(problem, QString(), MessageIcon::Warning);
            e->setFocus();
            e->selectAll();
            return false;
        }
        *out = v;
        return true;
    };
    double interval = 0;
    std::array<double, 4> perDiv{}, shift{};
    double points = 0;
    for (int k = 0; k < 4; ++k) {
        // Per-division values may be 0 to 60000, and shift steps any number.
        if (!number(m_channels[size_t(k)].perDiv, 0, 60000, &perDiv[size_t(k)], true) ||
            !number(m_channels[size_t(k)].shift, 0, 0, &shift[size_t(k)], false))
            return false;
    }
    // Interval 2 to 2000 ms and 5 to 6000 points per division; the points value is truncated to an
    // int below.
    if (!number(m_sampling.interval, 2, 2000, &interval, true) ||
        !number(m_sampling.points, 5, 6000, &points, true))
        return false;
    m_fields.interval = float(interval);
    m_fields.perDiv = perDiv;
    // The shift field's number becomes the step that shiftStep multiplies by the spin count.
    m_fields.shiftStep = shift;
    m_fields.pointsPerDiv = int(points);
    m_fields.widthIndex = std::max(m_sampling.width->currentIndex(), 0);
    return true;
}

void CWaveView::showFields()
{
    for (int k = 0; k < 4; ++k) {
        m_channels[size_t(k)].perDiv->setText(numberText(m_fields.perDiv[size_t(k)]));
        // The shift step is shown rounded to a whole number, so readPanel later reads back that
        // rounded value into shiftStep.
        m_channels[size_t(k)].shift->setText(QString::asprintf("%.0f", m_fields.shiftStep[size_t(k)]));
    }
    m_sampling.interval->setText(numberText(m_fields.interval));
    m_sampling.points->setText(QString::number(m_fields.pointsPerDiv));
}

// Ratios are derived from the display's actual ranges, so a drag or shift on the display is what
// saveSettings stores.
void CWaveView::recomputeRatios()
{
    for (int k = 1; k <= 4; ++k) {
        double bottom = 0, top = 0;
        m_wave->model().channelRange(k, &bottom, &top);
        m_fields.ratio[size_t(k - 1)] = zeroLineRatio(bottom, top);
    }
}

void CWaveView::refreshScalesFromDisplay()
{
    const WaveModel &m = m_wave->model();
    // The display's points per division always replace the panel's; per-division values do so only
    // where the display holds one.
    m_fields.pointsPerDiv = m.pointsPerDiv();
    for (int k = 1; k <= 4; ++k) {
        // A channel the display has no scale for keeps the panel's value.
        if (m.channelPerDiv(k) > 0)
            m_fields.perDiv[size_t(k - 1)] = m.channelPerDiv(k);
        // Resets every shift step to a fifth of the scale, discarding any step typed into the
        // shift fields.
        m_fields.shiftStep[size_t(k - 1)] = m_fields.perDiv[size_t(k - 1)] / 5;
    }
}

// Steps from the display's current scale when it has one, so a zoom since the last refresh is
// taken into account.
void CWaveView::perDivStep(int k, bool up)
{
    double &a = m_fields.perDiv[size_t(k - 1)];
    {
        WaveModel &m = m_wave->model();
        if (m.channelPerDiv(k) > 0)
            a = m.channelPerDiv(k);
        if (up) {
            a = perDivisionPlus(a);
        } else {
            // An empty result means the bottom of the table has been reached; nothing changes and
            // nothing is redrawn.
            const std::optional<double> lower = perDivisionMinus(a);
            if (!lower)
                return;
            a = *lower;
        }
        m.changeChannelPerDiv(a, k);
    }
    // A new scale brings a new shift step: for example, a scale of 20 gives a step of 4.
    m_fields.shiftStep[size_t(k - 1)] = a / 5;
    showFields();
    m_wave->update();
}

void CWaveView::pointsStep(bool plus)
{
    std::optional<int> next;
    {
        WaveModel &m = m_wave->model();
        // With no samples the panel's own value is stepped, since the model's may not reflect the
        // panel yet.
        if (m.sampleCount() > 0)
            m_fields.pointsPerDiv = m.pointsPerDiv();
        next = plus ? pointsPlus(m_fields.pointsPerDiv) : pointsMinus(m_fields.pointsPerDiv);
        if (!next)
            return;
        m_fields.pointsPerDiv = *next;
        m.changePointsPerDiv(*next);
    }
    showFields();
    m_wave->update();
}

void CWaveView::shiftStep(int k, int steps)
{
    // The fields are read first so a step typed into the shift field is used; a refused field
    // cancels the shift.
    if (!readPanel())
        return;
    m_wave->shiftChannel(steps * m_fields.shiftStep[size_t(k - 1)], k); // tells us to recompute the ratios
}

void CWaveView::intervalStep(int steps)
{
    // Reads the field as typed, or falls back to the stored interval when it is not a number.
    bool ok = false;
    double v = m_sampling.interval->text().toDouble(&ok);
    if (!ok)
        v = m_fields.interval;
    // Each spin step is 2 ms: "5" stepped down gives 3, "1" stepped down gives -1, which becomes
    // 2. No upper bound is applied here; readPanel enforces 2000 at Run.
    v += 2.0 * steps;
    if (v <= 0)
        v = 2;
    m_fields.interval = float(v);
    m_sampling.interval->setText(numberText(v));
}

void CWaveView::curveChanged(int k)
{
    // Only the name reaches the display; the choice's index is read again by run.
    const QString name = choiceName(m_channels[size_t(k - 1)].curve->currentText());
    {
        m_wave->model().setChannelName(k, name);
    }
    m_wave->update();
}

int CWaveView::choiceIndex(int k) const
{
    // An empty combo (-1) counts as choice 0.
    return std::max(m_channels[size_t(k - 1)].curve->currentIndex(), 0);
}

// --- sampling ------------------------------------------------------------------

void CWaveView::run()
{
    ScopeRunSettings settings;
    // Each LinkSettings() call reads the link settings separately for the baud rate and the RS-485
    // flag.
    settings.baud = LinkSettings().baudRate;
    settings.rs485 = LinkSettings().rs485;
    QString refusal;
    // Over RS-485 the run never starts: check fills the refusal text, which is shown before
    // returning.
    if (settings.rs485) {
        ScopeRun::check(settings, &refusal);
        showMessage(refusal, QString(), MessageIcon::None);
        return;
    }
    // A run already acquiring ignores a second Run.
    if (m_engine.isAcquiring())
        return;
    if (!readPanel())
        return;
    settings.interval = m_fields.interval;
    for (int k = 1; k <= 4; ++k) {
        settings.choices[size_t(k - 1)] = choiceIndex(k);
        // The signed flag follows the index actually sent, so an empty combo is treated like
        // choice 0.
        settings.isSigned[size_t(k - 1)] = isSignedChoice(m_channelList, choiceIndex(k)); // the entry sampled
        m_names[size_t(k - 1)] = choiceName(m_channels[size_t(k - 1)].curve->currentText());
    }
    IntervalSetting rounded{};
    // From here on the link is the oscilloscope's: who gives way (the
    // monitor) asks under the link lock, and a request of its in flight is
    // waited for, so none meets the drive's set-up commands or its stream.
    samplingActive() = true;
    { const std::lock_guard<std::mutex> inFlight(linkLock()); }
    // On any outcome other than Started the link goes back to the monitor at once.
    const ScopeRun::Outcome outcome = m_run.startDrive(settings, &refusal, &rounded);
    if (outcome != ScopeRun::Outcome::Started)
        samplingActive() = false;
    if (outcome == ScopeRun::Outcome::IntervalTooLong) {
        showMessage(refusal, QString(), MessageIcon::Warning);
        m_sampling.interval->setFocus();
        m_sampling.interval->selectAll();
        return;
    }
    // For every outcome except IntervalTooLong, the interval the drive settled on replaces the
    // typed one and is shown.
    m_fields.interval = rounded.interval;
    showFields();
    if (outcome == ScopeRun::Outcome::Bandwidth)
        showMessage(refusal, QString(), MessageIcon::None);
    if (outcome != ScopeRun::Outcome::Started)
        return; // a drive that refused has said so itself
    // The mask records which channels were chosen; takeSamples and startRecording use it to pick
    // the columns.
    const unsigned mask = channelMask(settings.choices);
    emit titleChanged(QStringLiteral("Oscilloscope"));
    m_mask = mask;
    prepareDisplay();
    // The trigger and the recorder see every decoded sample, on the receive thread.
    armTrigger();
    m_engine.setSampleSink([this](const std::vector<SampleSet> &sets, int refused, int lost) {
        {
            // The trigger lock is held while feeding, so armTrigger cannot swap the trigger out in
            // the middle of a batch.
            std::lock_guard<std::mutex> g(m_triggerLock);
            if (m_trigger)
                m_trigger->feed(sets);
        }
        m_recorder.feed(sets, refused, lost);
    });
    // The display thread only asks; the copy happens here, where painting is.
    m_run.startEngine([this](const AcquisitionBuffers &) {
        // exchange coalesces hand-overs: while one queued call is pending, further requests from
        // the display thread queue nothing, so a slow GUI sees one copy per turn of its event
        // loop.
        if (!m_handoverPending.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The flag is cleared before copying, so a request arriving during takeSamples
                    // queues the next call.
                    m_handoverPending = false;
                    // A request that arrives after Stop must not overwrite a file opened since.
                    if (m_engine.isRunning())
                        takeSamples();
                },
                Qt::QueuedConnection);
    }, [this](const QString &reason) {
        // The reason is copied into the queued lambda, and onLinkLost runs on the GUI thread.
        QMetaObject::invokeMethod(this, [this, reason] { onLinkLost(reason); }, Qt::QueuedConnection);
    });
    samplingActive() = true;
    // While sampling, the channel choices and interval cannot change, since the drive was set up
    // with them; endSampling enables them again.
    for (ChannelControls &c : m_channels)
        c.curve->setEnabled(false);
    m_sampling.interval->setEnabled(false);
    m_sampling.intervalSpin->setEnabled(false);
    if (!m_armedRecording.isEmpty()) { // armed before Run: it starts with the run
        // The armed path is cleared before opening, so a failed start does not stay armed for the
        // next Run.
        const QString path = std::exchange(m_armedRecording, QString());
        QString error;
        if (!startRecording(path, &error))
            showMessage(QStringLiteral("Cannot record to %1: %2").arg(path, error));
    }
    emit commandStateChanged();
}

void CWaveView::setTriggerSettings(const TriggerSettings &settings)
{
    // While stopped the settings are only stored, and run arms them; while running the new trigger
    // takes effect at once.
    m_triggerSettings = settings;
    if (m_engine.isRunning())
        armTrigger();
}

void CWaveView::armTrigger()
{
    std::shared_ptr<Trigger> next;
    if (m_triggerSettings.mode != TriggerSettings::Off) {
        TriggerSettings t = m_triggerSettings;
        // The trigger's window is the ten divisions the display shows: 50 points per division
        // gives 500 samples.
        t.window = m_fields.pointsPerDiv * 10; // the display's window
        // The new trigger is built outside the lock; only the swap is done under it.
        next = std::make_shared<Trigger>(t);
    }
    {
        std::lock_guard<std::mutex> g(m_triggerLock);
        m_trigger = std::move(next);
    }
    // Any trigger mark on the display is cleared, and the capture count restarts.
    m_capturesShown = 0;
    m_wave->setTriggerMark(std::nullopt);
}

// Returns a shared copy, so the GUI can take captures outside the lock while the receive thread
// goes on feeding.
std::shared_ptr<Trigger> CWaveView::currentTrigger() const
{
    std::lock_guard<std::mutex> g(m_triggerLock);
    return m_trigger;
}

void CWaveView::takeSamples()
{
    // A recording whose writer failed is closed before the picture changes.
    checkRecording();
    if (const std::shared_ptr<Trigger> trigger = currentTrigger()) {
        // Triggered: the display shows captures only and holds the last one.
        std::optional<TriggerCapture> capture = trigger->take();
        // With no new capture the display keeps the last one and nothing is emitted.
        if (!capture)
            return;
        {
            takeCapture(m_wave->model(), *capture, m_mask, m_names);
        }
        ++m_capturesShown;
        m_wave->setTriggerMark(capture->triggerTime());
        updateMeasurements();
        emit captureShown(capture->triggerTime());
        emit pictureChanged();
        // Single: after its capture the run is over, as Stop would end it.
        if (!trigger->armed() && m_engine.isRunning())
            QMetaObject::invokeMethod(this, &CWaveView::stop, Qt::QueuedConnection);
        return;
    }
    {
        // The untriggered path copies the live buffers under the sample lock that the engine also
        // holds while filling them.
        std::lock_guard<std::mutex> samples(m_engine.sampleLock());
        takeAcquisition(m_wave->model(), m_engine.buffers(), m_mask, m_names);
    }
    m_wave->update();
    updateMeasurements();
    emit pictureChanged();
}

double CWaveView::cursorDeltaMs() const
{
    const WaveModel &m = m_wave->model();
    // Gives 0 while the time cursors are hidden, otherwise their distance regardless of order.
    return m.timeCursorsShown() ? std::abs(m.timeCursorTime(1) - m.timeCursorTime(0)) : 0.0;
}

void CWaveView::updateMeasurements()
{
    const WaveModel &m = m_wave->model();
    // Every measurement is reset first, so an empty model or a channel not drawn leaves an empty
    // entry.
    m_measurements = {};
    if (m.sampleCount() == 0)
        return;
    // Between the time cursors when they are shown, else the visible window.
    int first = 0, last = 0;
    if (m.timeCursorsShown()) {
        first = m.nearestIndex(std::min(m.timeCursorTime(0), m.timeCursorTime(1)));
        last = m.nearestIndex(std::max(m.timeCursorTime(0), m.timeCursorTime(1)));
    } else {
        const WaveModel::CurveRange r = m.curveRange();
        first = r.first;
        last = r.last;
    }
    // The clamps keep both indices inside the samples and first ≤ last: a window of -5 to 150 over
    // 100 samples becomes 0 to 99.
    first = std::clamp(first, 0, m.sampleCount() - 1);
    last = std::clamp(last, first, m.sampleCount() - 1);
    for (int k = 1; k <= 4; ++k)
        if (m.isDrawn(k))
            m_measurements[size_t(k - 1)] = measure(m.times().data(), m.values(k).data(), first, last);
}

// Columns are the channels that hold data by dataMask bit 0 to 3, in channel order, with the
// header time_ms followed by their names.
bool CWaveView::exportCsv(const QString &path, bool visibleOnly, QString *error) const
{
    QByteArray out = "time_ms";
    QList<int> columns;
    int first = 0, last = -1;
    {
        const WaveModel &m = m_wave->model();
        for (int k = 1; k <= 4; ++k)
            if ((m.dataMask() >> (k - 1)) & 1u) {
                columns << k;
                out += ',' + m.channelName(k).toUtf8();
            }
        out += '\n';
        // An empty model keeps first 0 and last -1, so the file holds the header line only.
        if (m.sampleCount() > 0) {
            last = m.sampleCount() - 1;
            if (visibleOnly) {
                const WaveModel::CurveRange r = m.curveRange();
                first = std::clamp(r.first, 0, last);
                last = std::clamp(r.last, first, last);
            }
        }
        for (int i = first; i <= last; ++i) {
            out += csvNumber(m.times()[size_t(i)]);
            for (int k : columns)
                out += ',' + csvNumber(m.values(k)[size_t(i)]);
            out += '\n';
        }
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed or short write leaves any earlier
    // file as it was; error is optional.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool CWaveView::exportPng(const QString &path) const
{
    // The same replace-on-commit save for the rendered picture; failure is reported only by the
    // return value.
    const QImage picture = m_wave->render();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

bool CWaveView::startRecording(const QString &path, QString *error)
{
    // Outside a run the recording cannot open; run starts armed recordings itself once the engine
    // is going.
    if (!m_engine.isRunning()) {
        if (error)
            *error = QStringLiteral("Recording starts while the oscilloscope runs.");
        return false;
    }
    QList<int> columns;
    QStringList names;
    for (int k = 1; k <= 4; ++k)
        if ((m_mask >> (k - 1)) & 1u && m_names[size_t(k - 1)] != kNullChannel) {
            columns << k;
            names << m_names[size_t(k - 1)];
        }
    const bool ok = m_recorder.open(path, columns, names, error);
    // recordingChanged is emitted whether or not the file opened, so listeners see the result
    // either way.
    m_recording = ok;
    emit recordingChanged();
    return ok;
}

void CWaveView::stopRecording()
{
    // Stopping also drops a recording armed for the next Run, with its own change notice.
    if (!m_armedRecording.isEmpty()) {
        m_armedRecording.clear();
        emit recordingChanged();
    }
    if (!m_recording)
        return;
    m_recording = false;
    m_recorder.close();
    emit recordingChanged();
    // A writer failure is reported after closing, with the error, the row count reached and the
    // file's path.
    if (m_recorder.failed())
        showMessage(QStringLiteral("The recording is incomplete: %1 after %2 rows.\n%3")
                        .arg(m_recorder.error(), QString::number(m_recorder.rows()), m_recorder.path()),
                    QString(), MessageIcon::Warning);
}

void CWaveView::checkRecording()
{
    // The writer thread stopped on a refused write (a full disk): the
    // recording ends now, and says so, while sampling goes on.
    if (m_recording && m_recorder.failed())
        stopRecording();
}

void CWaveView::stop()
{
    // Read before stopping, since endSampling stops the engine and isRunning would then be false.
    const bool wasRunning = m_engine.isRunning();
    // The drive is told to stop, given 10 ms, and only then are the threads stopped.
    stopDriveSampling();
    waitMs(nullptr, 10);
    endSampling();
    // The final copy shows what arrived up to the end of the run; a Stop while idle skips it.
    if (wasRunning)
        takeSamples(); // the last picture stays, complete
    // Both counters are taken, which presumably resets them, so the next run starts from zero.
    const int failures = m_engine.takeFailures();
    const int lost = m_engine.takeLostFrames();
    // One message, not two in a row: the refused count, bare as before, then the lost frames.
    QStringList told;
    if (failures > 0)
        told << QString::number(failures);
    if (lost > 0)
        told << lostFramesText(lost);
    if (!told.isEmpty())
        showMessage(told.join(QLatin1Char('\n')), QString(), MessageIcon::None);
    emit commandStateChanged();
}

// Runs queued on the GUI thread from the engine's link-lost callback, so it can arrive after the
// run it belonged to has ended.
void CWaveView::onLinkLost(const QString &reason)
{
    // A Stop or a new Run may have come first.
    if (!m_engine.isRunning() || m_engine.isAcquiring())
        return;
    if (!samplingActive()) {
        // The engineer closed the port meanwhile: nothing was lost.
        endSampling();
        takeSamples();
        m_engine.takeFailures();
        m_engine.takeLostFrames();
        emit commandStateChanged();
        return;
    }
    // A drive still present is sent the stop command in case it only went quiet; a device that is
    // gone gets none.
    if (!LinkDeviceGone())
        stopDriveSampling(); // a drive that only went quiet may still hear it
    endSampling();
    takeSamples();
    const int failures = m_engine.takeFailures();
    const int lost = m_engine.takeLostFrames();
    // The message joins the reason, the refused and lost counts when non-zero, and a note that the
    // last picture remains.
    QString text = ScopeRun::lostMessage(reason);
    if (failures > 0)
        text += QStringLiteral("\n%1 sample frame(s) were refused before.").arg(failures);
    if (lost > 0)
        text += QLatin1Char('\n') + lostFramesText(lost);
    text += QStringLiteral("\nThe port is closed; the last picture is kept and can be saved.");
    emit linkLost();
    emit commandStateChanged();
    showMessage(text, QString(), MessageIcon::Warning);
}

void CWaveView::endSampling()
{
    // Threads stop before the recording closes, so no sample is fed to a closed recorder.
    m_engine.stopThreads();
    stopRecording(); // the run is over: the file is closed
    for (ChannelControls &c : m_channels)
        c.curve->setEnabled(true);
    m_sampling.interval->setEnabled(true);
    m_sampling.intervalSpin->setEnabled(true);
    // Clearing samplingActive hands the link back to its other users.
    samplingActive() = false;
}

// --- files ---------------------------------------------------------------------

void CWaveView::openTrace()
{
    // Loading while running would mix file data with live samples in the same model.
    if (isRunning()) {
        showMessage(QStringLiteral("Stop the oscilloscope before opening a wave file."));
        return;
    }
    DialogService::FileRequest request;
    request.title = QStringLiteral("Open File");
    request.filter = QStringLiteral("Wave Files(*.wave)|*.wave|All Files(*.*)|*.*||");
    const QString path = dialogs().chooseFile(this, request);
    if (path.isEmpty())
        return;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // The extension must be exactly ".wave", including case; any other file is refused with a
    // message.
    if (dot < 0 || path.mid(dot) != QLatin1String(".wave")) {
        showMessage(QStringLiteral("Only wave files (*.wave) can be opened:\n%1").arg(path));
        return;
    }
    // A failed load leaves the display and panel unchanged.
    if (!m_wave->loadWaveFile(path))
        return;
    m_wave->setTriggerMark(std::nullopt); // a file has no trigger point
    emit titleChanged(path);
    std::array<QString, 4> names;
    {
        WaveModel &m = m_wave->model();
        // A short file gives count / 10 points per division: keep it within
        // what the panel takes, or Run and the shift spin refuse the field.
        m_fields.pointsPerDiv = std::clamp(m.pointsPerDiv(), 5, 6000);
        if (m_fields.pointsPerDiv != m.pointsPerDiv()) {
            m.setPointsPerDiv(m_fields.pointsPerDiv);
            m.followLatest();
        }
        // The panel's scales and ratios are applied to the loaded channels and saved as the file's
        // original scale, for originalSize to return to.
        for (int k = 1; k <= 4; ++k) {
            const double a = m_fields.perDiv[size_t(k - 1)];
            double bottom = 0, top = 0;
            rangeFromRatio(a, m_fields.ratio[size_t(k - 1)], &bottom, &top);
            m.setChannelPerDiv(k, a);
            m.setChannelRange(k, bottom, top);
            m.saveOriginalScale(k);
            names[size_t(k - 1)] = m.channelName(k);
        }
        // The file's interval is kept within the field's 2 to 2000 ms.
        m_fields.interval = std::clamp(float(m.sampleInterval()), 2.0f, 2000.0f); // one row has no interval
    }
    for (int k = 1; k <= 4; ++k) {
        const QString &name = names[size_t(k - 1)];
        int position = 0;
        // The combo text joins the name's position in the channel list with the name; a name not
        // in the list is looked up at position 0.
        for (size_t i = 0; i < m_channelList.size(); ++i)
            if (m_channelList[i].name == name) {
                position = int(i);
                break;
            }
        CXTipComboBox *combo = m_channels[size_t(k - 1)].curve;
        const int index = combo->findText(QStringLiteral("%1: %2").arg(position).arg(name));
        // The loaded names stay on the display even when the list lacks them.
        const QSignalBlocker block(combo);
        // Signals are blocked, so curveChanged does not replace the file's channel name on the
        // display with the combo's text. An unmatched name selects the first entry, or none in an
        // empty combo.
        combo->setCurrentIndex(index >= 0 ? index : (combo->count() ? 0 : -1));
    }
    // The loaded scales replace the panel's and are shown.
    refreshScalesFromDisplay();
    showFields();
    m_wave->setLineWidth(m_fields.widthIndex + 1);
    m_wave->update();
}

void CWaveView::saveTrace()
{
    DialogService::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Save");
    request.defaultExtension = QStringLiteral("wave");
    request.filter = QStringLiteral("Wave Files(*.wave)|*.wave|Bitmap Files(*.bmp)|*.bmp|All Files(*.*)|*.*||");
    const QString path = dialogs().chooseFile(this, request);
    if (path.isEmpty())
        return;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : path.mid(dot);
    // The extension chosen in the path decides the format; anything other than .bmp or .wave saves
    // nothing and says why.
    if (extension == QLatin1String(".bmp"))
        m_wave->saveBitmap(path);
    else if (extension == QLatin1String(".wave"))
        m_wave->saveWaveFile(path);
    else
        showMessage(QStringLiteral("Nothing was saved: the file name must end in .wave or .bmp:\n%1").arg(path));
}

// --- display commands ------------------------------------------------------------

void CWaveView::toggleTimeCursors()
{
    {
        WaveModel &m = m_wave->model();
        // Showing or hiding the time cursors also changes the range updateMeasurements uses the
        // next time it runs.
        m.showTimeCursors(!m.timeCursorsShown());
    }
    m_wave->update();
    emit commandStateChanged();
}

void CWaveView::toggleValueCursor(int channel)
{
    {
        WaveModel &m = m_wave->model();
        // Choosing the channel that already has the value cursor sets 0, which removes it.
        m.setValueCursorChannel(m.valueCursorChannel() == channel ? 0 : channel);
    }
    m_wave->update();
    emit commandStateChanged();
}

void CWaveView::originalSize()
{
    {
        WaveModel &m = m_wave->model();
        // With no samples there is no original view to return to.
        if (m.sampleCount() <= 0)
            return;
        m.restoreOriginalView();
        for (int k = 1; k <= 4; ++k)
            if (m.channelPerDiv(k) > 0)
                m.changeChannelPerDiv(perDivisionTable()[size_t(nearestIndex(m.channelPerDiv(k)))], k);
    }
    refreshScalesFromDisplay();
    showFields();
    m_wave->update();
}

void CWaveView::toggleTipMode()
{
    m_wave->setTipMode(!m_wave->tipMode());
    emit commandStateChanged();
}

void CWaveView::allowDrag(int mode)
{
    m_wave->setDragMode(mode);
    emit commandStateChanged();
}

void CWaveView::prohibitAction()
{
    m_wave->setDragMode(0);
    m_wave->setZoomMode(0);
    emit commandStateChanged();
}

void CWaveView::zoomMode(int mode)
{
    m_wave->setDragMode(0);
    m_wave->setZoomMode(mode);
    emit commandStateChanged();
}

void CWaveView::chooseBackground()
{
    // The colour dialog starts from black, not from the current background.
    QColor colour = Qt::black;
    if (!dialogs().chooseColour(this, colour))
        return;
    // The new background goes into the fields that saveSettings writes.
    m_fields.back = toColorRef(colour);
    m_wave->setPlotBackColour(colour);
}

void CWaveView::toggleChannel(int channel)
{
    // Channels outside 1 to 4 are ignored.
    if (channel < 1 || channel > 4)
        return;
    {
        WaveModel &m = m_wave->model();
        // Flips one visibility bit: channel 3 flips bit 0x4 and leaves the others.
        m.setVisibleMask(m.visibleMask() ^ (1u << (channel - 1)));
    }
    m_wave->update();
}

void CWaveView::showContextMenu(const QPoint &at)
{
    // A menu still open is closed first; WA_DeleteOnClose then deletes it.
    if (m_menu)
        m_menu->close();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("waveMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each entry calls the same slot as its command elsewhere; the four channel entries toggle
    // visibility with toggleChannel.
    m_menu->addAction(QStringLiteral("打开文件(*.wave)"), this, &CWaveView::openTrace);
    m_menu->addAction(QStringLiteral("保存文件(*.wave|*.bmp)"), this, &CWaveView::saveTrace);
    m_menu->addAction(QStringLiteral("启动(&Run)"), this, &CWaveView::run);
    m_menu->addAction(QStringLiteral("停止(&Stop)"), this, &CWaveView::stop);
    m_menu->addSeparator();
    for (int k = 1; k <= 4; ++k)
        m_menu->addAction(QStringLiteral("显示/隐藏通道%1").arg(k), this, [this, k] { toggleChannel(k); });
    // Not exec(): a menu that waits in its own loop would hold up the hand-over.
    m_menu->popup(m_wave->mapToGlobal(at));
}

// --- layout ----------------------------------------------------------------------

void CWaveView::requestFullScreen()
{
    emit fullScreenRequested();
}

void CWaveView::setPanelShown(bool shown)
{
    // Hiding the panel gives the whole view to the display at the next layout.
    m_panel->setVisible(shown);
    layoutChildren();
}

void CWaveView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void CWaveView::layoutChildren()
{
    // With the panel hidden the display takes the whole rectangle, including the 8-pixel right
    // margin kept otherwise.
    if (m_panel->isHidden()) {
        m_wave->setGeometry(rect());
        return;
    }
    // The designed sizes, or what the groups need with a larger font.
    int groupNeeds = 0;
    int panelHeight = kPanelHeight;
    for (const ChannelControls &c : m_channels) {
        // Every group's needs are measured, so a larger font raises the width and height for all
        // groups together.
        groupNeeds = std::max(groupNeeds, c.group->minimumSizeHint().width());
        panelHeight = std::max(panelHeight, c.group->minimumSizeHint().height() + 6);
    }
    const int samplingWidth = std::max(kSamplingWidth, m_sampling.group->minimumSizeHint().width());
    panelHeight = std::max(panelHeight, m_sampling.group->minimumSizeHint().height() + 6);
    // Narrower than designed: the channel groups give up width down to what
    // they need; narrower still, they scroll beside the sampling group.
    const int room = (width() - 16 - samplingWidth) / 4 - kGroupGap;
    // The designed or needed width if it fits the room, otherwise the room, but never below what a
    // group needs. Needing 200 at a width of 1000: 232 exceeds 171, so room wins, then max(200,
    // 171) gives 200.
    const int groupWidth = std::max(groupNeeds, std::max(kGroupWidth, groupNeeds) > room ? room : std::max(kGroupWidth, groupNeeds));
    const int baseWidth = 8 + 4 * (groupWidth + kGroupGap) + samplingWidth + 8;
    // Continuing the example, a base of 8 + 4 × 204 + 284 + 8 = 1116 exceeds 1000, so the channel
    // groups scroll.
    const bool scrolls = width() < baseWidth;
    const int groupsHeight = panelHeight - 6;
    // Adds the scroll bar's height so the bar does not cover the groups.
    if (scrolls)
        panelHeight += m_channelScroll->horizontalScrollBar()->sizeHint().height();
    const int panelTop = std::max(0, height() - panelHeight);
    // The display ends 2 pixels above the panel and leaves 8 pixels on the right.
    m_wave->setGeometry(0, 0, std::max(0, width() - 8), std::max(0, panelTop - 2));
    m_panel->setGeometry(0, panelTop, width(), panelHeight);
    // Wider than needed: the groups spread by quarters of the extra width.
    const int quarter = std::max(0, width() - baseWidth) / 4;
    const int stripWidth = 8 + 4 * (groupWidth + kGroupGap + quarter);
    // When scrolling, the sampling group is pinned 8 pixels from the right edge and the scroll
    // area ends one gap before it: 708 and 704 in the 1000-pixel example.
    const int samplingLeft = scrolls ? std::max(0, width() - 8 - samplingWidth) : stripWidth;
    m_channelStrip->resize(stripWidth, groupsHeight + 6);
    m_channelScroll->setGeometry(0, 0, scrolls ? std::max(0, samplingLeft - kGroupGap) : stripWidth, panelHeight);
    for (int i = 0; i < 4; ++i)
        m_channels[size_t(i)].group->setGeometry(8 + i * (groupWidth + kGroupGap + quarter), 2, groupWidth, groupsHeight);
    m_sampling.group->setGeometry(samplingLeft, 2, samplingWidth, groupsHeight);
}

} // namespace dr420
