/*
 * Shows the monitor panel: a table of watched parameters with value, min, max, mean and age, a
 * trend plot of the ticked rows and an optional CSV recording. A MonitorRunner reads the values;
 * its round sink queues each round in m_pending under m_pendingLock, and refresh, five times a
 * second, swaps that queue out, appends each round to the shared time axis m_historyMs and the
 * per-row float vectors in m_history that the plot reads through pointers, writes it to the log
 * while recording, and redraws the table from the runner's snapshot. watch rebuilds runner,
 * history and table for a new list of numbers; addNumbers and removeTicked change that list and
 * save it through keepChoice. m_recording is read by the sink under the same lock, so rounds carry
 * their full values only while a log is open.
 */
#include "MonitorView.h"

#include "TrendPlot.h"
#include "common/DialogService.h"
#include "monitor/MonitorChoice.h"
#include "paramdb/ParameterRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace dr420 {
namespace {
// A trend's colour comes from its position among the ticked rows, not from its row.
const QColor kTrendColours[CMonitorView::kMaxTrends] = {QColor(255, 255, 0), QColor(0, 255, 0),   QColor(255, 80, 80),
                                                       QColor(0, 200, 255), QColor(255, 0, 255), QColor(255, 160, 0),
                                                       QColor(200, 200, 200), QColor(120, 120, 255)};
// An interval of 0 is handed to the runner as "as fast as the link allows".
const struct {
    const char *text;
    int ms;
} kIntervals[] = {{"As fast as the link allows", 0}, {"100 ms", 100}, {"200 ms", 200}, {"500 ms", 500},
                  {"1 s", 1000},  {"2 s", 2000},  {"5 s", 5000},  {"10 s", 10000}, {"30 s", 30000}, {"60 s", 60000}};
// A span of 0 ("All") is handed to the plot as it stands.
const struct {
    const char *text;
    qint64 ms;
} kSpans[] = {{"Last minute", 60000}, {"Last 10 minutes", 600000}, {"All", 0}};

// Stopped falls through to the same text as any value the switch does not return for.
QString stateWords(MonitorRunner::State s)
{
    switch (s) {
    case MonitorRunner::State::Polling: return QStringLiteral("Reading the drive");
    case MonitorRunner::State::WaitingForRun: return QStringLiteral("Waiting: a read or write run has the link");
    case MonitorRunner::State::PausedSampling: return QStringLiteral("Paused while the oscilloscope samples");
    case MonitorRunner::State::PausedClosed: return QStringLiteral("Paused: the port is closed");
    case MonitorRunner::State::LinkLost: return QStringLiteral("The link is lost: no value is read");
    case MonitorRunner::State::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

// Decimals are zpoint clamped to 0-4: figure(12.345, 2) gives "12.35", a zpoint of 6 gives four
// decimals and a negative one none.
QString figure(double v, int zpoint)
{
    return QString::number(v, 'f', std::clamp(zpoint, 0, 4));
}
} // namespace

CMonitorView::CMonitorView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("monitorView"));
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("monitorState"));
    m_interval = new QComboBox;
    m_interval->setObjectName(QStringLiteral("monitorInterval"));
    for (const auto &i : kIntervals)
        m_interval->addItem(QLatin1String(i.text), i.ms);
    m_span = new QComboBox;
    m_span->setObjectName(QStringLiteral("monitorSpan"));
    for (const auto &s : kSpans)
        m_span->addItem(QLatin1String(s.text), s.ms);
    m_reset = new QPushButton(QStringLiteral("Reset"));
    m_reset->setObjectName(QStringLiteral("monitorReset"));
    m_reset->setToolTip(QStringLiteral("Start min, max and mean again"));
    m_record = new QPushButton(QStringLiteral("Record..."));
    m_record->setObjectName(QStringLiteral("monitorRecord"));
    m_record->setCheckable(true);
    m_remove = new QPushButton(QStringLiteral("Remove Ticked"));
    m_remove->setObjectName(QStringLiteral("monitorRemove"));
    m_interval->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_span->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Interval:")));
    bar->addWidget(m_interval);
    bar->addWidget(new QLabel(QStringLiteral("Trend:")));
    bar->addWidget(m_span);
    bar->addWidget(m_reset);
    bar->addWidget(m_remove);
    bar->addWidget(m_record);
    bar->addStretch(1);

    m_table = new QTableWidget(0, ColumnCount);
    m_table->setObjectName(QStringLiteral("monitorTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Number"), QStringLiteral("Name"), QStringLiteral("Value"),
                                        QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Mean"),
                                        QStringLiteral("Age")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_plot = new CTrendPlot;
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(m_table);
    split->addWidget(m_plot);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    QFont stateFont = m_state->font();
    stateFont.setBold(true);
    m_state->setFont(stateFont);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_state);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    // A changed interval reaches the running runner at once; a runner made later by watch starts
    // with the interval shown.
    connect(m_interval, &QComboBox::currentIndexChanged, this, [this] {
        if (m_runner)
            m_runner->setInterval(m_interval->currentData().toInt());
    });
    connect(m_span, &QComboBox::currentIndexChanged, this, [this] { m_plot->setSpanMs(m_span->currentData().toLongLong()); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_runner)
            m_runner->resetFigures();
    });
    connect(m_record, &QPushButton::clicked, this, &CMonitorView::toggleRecording);
    connect(m_remove, &QPushButton::clicked, this, &CMonitorView::removeTicked);
    // The handler is for the user's ticks: refresh and watch block the table's signals while they
    // set texts and check states.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() != Number)
            return;
        // At most eight trends: a ninth tick is taken back.
        if (item->checkState() == Qt::Checked && tickedCount() > kMaxTrends) {
            const QSignalBlocker quiet(m_table);
            item->setCheckState(Qt::Unchecked);
            showMessage(QStringLiteral("At most %1 values can be drawn as trends.").arg(kMaxTrends));
        }
        updateTrends();
    });
    // Each timeout drains the queued rounds and redraws the table.
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &CMonitorView::refresh);

    QString problem;
    // The defaults come from a fresh ParameterTable, so they are numbers this database knows.
    const QStringList defaults = defaultMonitorNumbers(ParameterTable());
    watch(loadMonitorChoice(defaults, &problem));
    // A file that could not be read is left as it is: nothing is saved over it.
    m_choiceWritable = problem.isEmpty();
    if (!problem.isEmpty())
        showMessage(problem + QStringLiteral(" The monitor watches its default values."), QString(), MessageIcon::Warning);
    else if (m_numbers.isEmpty() && !defaults.isEmpty())
        watch(defaults); // none of the kept numbers is in this database
    m_timer.start();
}

CMonitorView::~CMonitorView()
{
    // The runner is stopped first so no round arrives after the final refresh in stopRecording.
    if (m_runner)
        m_runner->stop();
    if (m_recording)
        stopRecording(); // what was read goes into the file, which is finished
}

void CMonitorView::stopRecording()
{
    // Drains m_pending so the rounds already read are written before the log is closed.
    refresh(); // rounds read up to now are the log's too
    finishRecording();
}

void CMonitorView::finishRecording()
{
    {
        // Under the lock so the sink stops attaching full values from its next round.
        std::lock_guard<std::mutex> g(m_pendingLock);
        m_recording = false;
    }
    // A failed write is reported here too, since refresh finishes the recording on it; the message
    // names the rows written.
    if (!m_log.close())
        showMessage(QStringLiteral("The monitor log is incomplete: %1 after %2 rows.").arg(m_log.error()).arg(m_log.rows()),
                    QString(), MessageIcon::Warning);
    m_record->setChecked(false);
    m_record->setText(QStringLiteral("Record..."));
}

void CMonitorView::watch(const QStringList &numbers)
{
    // The old runner is stopped before it is replaced, so its sink no longer queues rounds shaped
    // for the old list.
    if (m_runner)
        m_runner->stop();
    // A log's columns are the values watched when it began.
    if (m_recording) {
        stopRecording();
        showMessage(QStringLiteral("The recording was finished: the watched values changed."), QString(),
                    MessageIcon::Information);
    }
    m_choice = numbers;
    QStringList refused;
    // refused collects the numbers the runner will not watch; m_numbers lists only the accepted
    // ones, in row order, while m_choice keeps every number asked for.
    m_runner = std::make_unique<MonitorRunner>(numbers, &refused);
    m_numbers.clear();
    for (const MonitorValue &v : m_runner->snapshot().values)
        m_numbers << v.record.PNO;
    m_runner->setLinkOpen(m_linkOpen);
    // Each round keeps one float per watched value, NaN when the value is not live; the full
    // values are copied only while recording.
    m_runner->setRoundSink([this](qint64 ms, const QDateTime &when, const std::vector<MonitorValue> &values) {
        Round r{ms, when, {}, {}};
        r.values.reserve(values.size());
        for (const MonitorValue &v : values)
            r.values.push_back(v.live() ? float(v.number()) : std::numeric_limits<float>::quiet_NaN());
        std::lock_guard<std::mutex> g(m_pendingLock);
        if (m_recording)
            r.read = values;
        m_pending.push_back(std::move(r));
    });
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        // Rounds queued by the old runner are dropped, as their values belong to the old rows.
        m_pending.clear();
    }
    m_historyMs.clear();
    // One history vector per row, all sharing m_historyMs as time axis.
    m_history.assign(m_numbers.size(), {});
    // Keeps the tick handler from running while the rows and their check states are set.
    const QSignalBlocker quiet(m_table);
    m_table->setRowCount(int(m_numbers.size()));
    const auto values = m_runner->snapshot().values;
    for (int row = 0; row < int(values.size()); ++row) {
        auto *number = new QTableWidgetItem(values[size_t(row)].record.PNO);
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // The first two rows are drawn as trends from the start.
        number->setCheckState(row < 2 ? Qt::Checked : Qt::Unchecked); // the first two drawn from the start
        m_table->setItem(row, Number, number);
        m_table->setItem(row, Name, new QTableWidgetItem(values[size_t(row)].record.Name));
        for (int c = Value; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, c, item);
        }
    }
    if (!refused.isEmpty())
        showMessage(QStringLiteral("Not watched:\n%1").arg(refused.join(QLatin1Char('\n'))), QString(), MessageIcon::Warning);
    updateTrends();
    // Started only once the table and trends are ready; refresh then shows the first state.
    m_runner->start(m_interval->currentData().toInt());
    refresh();
}

void CMonitorView::setLinkOpen(bool open)
{
    m_linkOpen = open;
    // Cleared on open so a later loss is signalled again.
    if (open)
        m_lostSaid = false;
    if (m_runner)
        m_runner->setLinkOpen(open);
    refresh();
}

void CMonitorView::addNumbers(const QStringList &numbers)
{
    QStringList all = m_choice;
    // Numbers are trimmed and ones already chosen are skipped; an unchanged list returns early, so
    // the runner is not restarted and a recording goes on.
    for (const QString &n : numbers)
        if (!all.contains(n.trimmed()))
            all << n.trimmed();
    if (all == m_choice)
        return;
    watch(all);
    keepChoice();
}

void CMonitorView::keepChoice()
{
    // The whole choice, numbers this database lacks included: another
    // database may have them.
    if (!m_choiceWritable)
        return;
    if (!saveMonitorChoice(m_choice))
        showMessage(QStringLiteral("The monitor's values could not be kept in %1.").arg(monitorChoicePath()), QString(),
                    MessageIcon::Warning);
}

void CMonitorView::removeTicked()
{
    QStringList gone;
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, Number)->checkState() == Qt::Checked)
            gone << m_numbers.value(row);
    QStringList keep = m_choice;
    for (const QString &n : gone)
        keep.removeAll(n);
    // Nothing ticked, or every watched row ticked, leaves the list unchanged.
    if (gone.isEmpty() || gone.size() == m_numbers.size())
        return; // the monitor always watches something
    watch(keep);
    keepChoice();
}

QStringList CMonitorView::watched() const
{
    return m_numbers;
}

bool CMonitorView::polling() const
{
    return m_runner && m_runner->state() == MonitorRunner::State::Polling;
}

QString CMonitorView::stateText() const
{
    return m_state->text();
}

int CMonitorView::tickedCount() const
{
    int n = 0;
    for (int row = 0; row < m_table->rowCount(); ++row)
        n += m_table->item(row, Number)->checkState() == Qt::Checked;
    return n;
}

void CMonitorView::updateTrends()
{
    std::vector<CTrendPlot::Series> series;
    // The series hold pointers into m_historyMs and m_history, so they are rebuilt here each time
    // watch reassigns m_history.
    for (int row = 0; row < m_table->rowCount() && row < int(m_history.size()); ++row) {
        if (m_table->item(row, Number)->checkState() != Qt::Checked)
            continue;
        // Colours follow the order of ticked rows: ticked rows 0 and 3 get the first two colours.
        const QColor colour = kTrendColours[series.size() % kMaxTrends];
        m_table->item(row, Number)->setForeground(colour.darker(150));
        series.push_back({m_numbers[row] + QLatin1Char(' ') + m_table->item(row, Name)->text(), colour, &m_historyMs,
                          &m_history[size_t(row)]});
    }
    // Rows not ticked lose the colour a tick gave them.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, Number)->checkState() != Qt::Checked)
            m_table->item(row, Number)->setData(Qt::ForegroundRole, QVariant());
    m_plot->setSeries(std::move(series));
}

void CMonitorView::toggleRecording()
{
    if (m_recording) {
        stopRecording();
        return;
    }
    // A click on a checkable button checks it, so it is unchecked again until the log is open.
    m_record->setChecked(false);
    DialogService::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Record Monitor Values");
    request.defaultExtension = QStringLiteral("csv");
    request.filter = QStringLiteral("CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||");
    const QString path = dialogs().chooseFile(this, request);
    if (path.isEmpty())
        return;
    QString error;
    // The log's columns are the values watched now; watch ends the recording when they change.
    if (!m_log.open(path, m_runner->snapshot().values, &error)) {
        showMessage(QStringLiteral("%1 could not be written: %2").arg(path, error), QString(), MessageIcon::Warning);
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        m_recording = true;
    }
    m_record->setChecked(true);
    m_record->setText(QStringLiteral("Stop Recording"));
}

void CMonitorView::refresh()
{
    if (!m_runner)
        return;
    std::deque<Round> rounds;
    bool recording = false;
    {
        // Only the swap and the flag read are done under the lock, so the sink waits as briefly as
        // possible.
        std::lock_guard<std::mutex> g(m_pendingLock);
        rounds.swap(m_pending);
        recording = m_recording;
    }
    // An hour at the fastest rate is some 200 000 rounds: beyond this many,
    // the oldest tenth goes, so that a panel left open for days stays small.
    constexpr size_t kMaxRounds = 400000;
    // With 399 990 points kept and 20 rounds arriving, drop is 40 000 + 20 = 40 020, leaving 359
    // 970, and 359 990 once the rounds are appended.
    if (m_historyMs.size() + rounds.size() > kMaxRounds) {
        const auto drop = std::ptrdiff_t(kMaxRounds / 10 + rounds.size());
        m_historyMs.erase(m_historyMs.begin(), m_historyMs.begin() + std::min<std::ptrdiff_t>(drop, std::ptrdiff_t(m_historyMs.size())));
        for (auto &h : m_history)
            h.erase(h.begin(), h.begin() + std::min<std::ptrdiff_t>(drop, std::ptrdiff_t(h.size())));
    }
    for (Round &r : rounds) {
        m_historyMs.push_back(r.ms);
        // Bounded by both sizes, so a round with fewer values than rows adds to the first rows
        // only.
        for (size_t i = 0; i < m_history.size() && i < r.values.size(); ++i)
            m_history[i].push_back(r.values[i]);
        // Rounds queued before recording began carry no full values and are skipped; after a
        // failed write the rest of the rounds are not written.
        if (recording && !r.read.empty() && !m_log.write(r.ms, r.when, r.read)) {
            finishRecording(); // the write's failure is said once, as a failed close
            recording = false;
        }
    }
    const MonitorRunner::Snapshot s = m_runner->snapshot();
    QString state = stateWords(s.state);
    // Reads m_recording anew, as finishRecording above may have ended the recording in this call.
    if (m_recording)
        state += QStringLiteral(" - recording (%1 rows)").arg(m_log.rows());
    m_state->setText(state);
    const bool live = s.state == MonitorRunner::State::Polling || s.state == MonitorRunner::State::WaitingForRun;
    const qint64 now = m_runner->elapsedMs();
    const QSignalBlocker quiet(m_table);
    for (int row = 0; row < int(s.values.size()) && row < m_table->rowCount(); ++row) {
        const MonitorValue &v = s.values[size_t(row)];
        QString value;
        // The value shows when read and ok, with its unit; a failed read, or one never made while
        // the port is not closed, shows the reply's description in brackets; a value never read
        // with the port closed shows nothing.
        if (v.last.ok() && v.readAtMs >= 0)
            value = v.text() + (v.record.Unit.isEmpty() ? QString() : QLatin1Char(' ') + v.record.Unit);
        else if (v.readAtMs >= 0 || v.last.status != LinkStatus::NotOpen)
            value = QStringLiteral("(%1)").arg(describeReply(v.last));
        m_table->item(row, Value)->setText(value);
        // Paused or lost: what is there is old, and looks it.
        m_table->item(row, Value)->setForeground(live && v.live() ? palette().color(QPalette::Text) : QColor(Qt::gray));
        m_table->item(row, Min)->setText(v.count ? figure(v.min, v.record.ZPoint) : QString());
        m_table->item(row, Max)->setText(v.count ? figure(v.max, v.record.ZPoint) : QString());
        // The mean gets one decimal more than min and max.
        m_table->item(row, Mean)->setText(v.count ? figure(v.mean(), v.record.ZPoint + 1) : QString());
        // With now 12 500 ms and the value read at 10 000 ms the age reads "2.5 s".
        m_table->item(row, Age)->setText(v.readAtMs >= 0 ? QStringLiteral("%1 s").arg(double(now - v.readAtMs) / 1000.0, 0, 'f', 1)
                                                         : QString());
    }
    // The plot repaints only when new points came.
    if (!rounds.empty())
        m_plot->update();
    // linkLost is emitted once per loss; setLinkOpen(true) allows the next one.
    if (s.state == MonitorRunner::State::LinkLost && !m_lostSaid) {
        m_lostSaid = true;
        emit linkLost();
    }
}

} // namespace dr420
