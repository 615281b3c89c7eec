/*
 * Shows every frame on the link in a tool window. While the window is shown, listen(true) hands
 * the link a trace sink, a ring of up to 100000 entries, and a 200 ms timer pulls the entries
 * added since m_next into the text view. Closing or destroying the window detaches the sink and
 * stops the timer. Pause only stops the pulling, and m_next marks where to resume. "Errors only"
 * rebuilds the view from the ring, Clear empties both the ring and the view, and Save writes the
 * view's text to a chosen file.
 */
#include "LinkTrafficWindow.h"

#include "common/DialogService.h"
#include "common/Messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dr420 {

namespace {
constexpr int kRefreshMs = 200;
// The ring and the view share this limit, so a rebuild from the ring never holds more lines than
// the view keeps.
constexpr int kMaxLines = 100000;
} // namespace

LinkTrafficWindow::LinkTrafficWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool) // above its main window, never lost behind it
    , m_ring(kMaxLines)
{
    setObjectName(QStringLiteral("linkTrafficWindow"));
    setWindowTitle(QStringLiteral("Link Traffic"));
    // Closing only hides the window, so the ring and the view are still there the next time it is
    // shown.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_pause = new QPushButton(QStringLiteral("&Pause"), this);
    m_pause->setCheckable(true);
    auto *clearButton = new QPushButton(QStringLiteral("&Clear"), this);
    m_errorsOnly = new QCheckBox(QStringLiteral("&Errors only"), this);
    auto *saveButton = new QPushButton(QStringLiteral("&Save..."), this);
    m_count = new QLabel(this);
    bar->addWidget(m_pause);
    bar->addWidget(clearButton);
    bar->addWidget(m_errorsOnly);
    bar->addWidget(saveButton);
    bar->addStretch(1);
    bar->addWidget(m_count);
    layout->addLayout(bar);
    m_lines = new QPlainTextEdit(this);
    m_lines->setReadOnly(true);
    m_lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_lines->setMaximumBlockCount(kMaxLines);
    m_lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_lines->setPlaceholderText(
        QStringLiteral("ms    TX/RX  bytes  what  what happened to it: every frame on the link, once there is traffic"));
    layout->addWidget(m_lines, 1);
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 30);

    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
        // On resume, whatever came in during the pause is shown at once.
        if (!paused)
            refresh();
    });
    connect(clearButton, &QPushButton::clicked, this, &LinkTrafficWindow::clear);
    connect(m_errorsOnly, &QCheckBox::toggled, this, &LinkTrafficWindow::rebuild);
    connect(saveButton, &QPushButton::clicked, this, &LinkTrafficWindow::save);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &LinkTrafficWindow::refresh);
}

LinkTrafficWindow::~LinkTrafficWindow()
{
    listen(false);
}

void LinkTrafficWindow::listen(bool on)
{
    // Repeated shows or closes neither register the sink twice nor restart the timer.
    if (on == m_listening)
        return;
    m_listening = on;
    setLinkTraceSink(on ? &m_ring : nullptr);
    on ? m_timer.start() : m_timer.stop();
}

void LinkTrafficWindow::placeOver(const QWidget *owner)
{
    const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Room for the window manager's frame around it (title bar above).
    constexpr int kSide = 8;
    constexpr int kTitle = 40;
    const QRect area = screen->availableGeometry();
    // Leaves room for the frame: a 1920x1040 available area allows at most 1904x992.
    const QSize size = this->size().boundedTo(area.size() - QSize(2 * kSide, kTitle + kSide));
    resize(size);
    // The lower right of the main window, where it hides least of the lists.
    const QRect over = owner ? owner->frameGeometry() : area;
    // The max keeps the clamp's upper bound at or above its lower bound when the window is wider
    // than the screen's area, as std::clamp requires.
    const int x = std::clamp(over.right() - size.width() - 3 * kSide, area.left() + kSide,
                             std::max(area.left() + kSide, area.right() - size.width() - kSide));
    const int y = std::clamp(over.bottom() - size.height() - kTitle - 4 * kSide, area.top(),
                             std::max(area.top(), area.bottom() - size.height() - kTitle - kSide));
    move(x, y);
}

void LinkTrafficWindow::showEvent(QShowEvent *event)
{
    listen(true);
    QWidget::showEvent(event);
}

void LinkTrafficWindow::closeEvent(QCloseEvent *event)
{
    // Closed, it costs the link nothing at all.
    listen(false);
    QWidget::closeEvent(event);
}

bool LinkTrafficWindow::shown(const TraceEntry &entry) const
{
    return !m_errorsOnly->isChecked() || entry.error;
}

void LinkTrafficWindow::refresh()
{
    if (m_pause->isChecked())
        return;
    quint64 next = m_next;
    // Returns the entries after m_next and writes the position to continue from into next.
    const std::deque<TraceEntry> fresh = m_ring.since(m_next, &next);
    m_next = next;
    QStringList text;
    for (const TraceEntry &e : fresh)
        if (shown(e))
            text << formatTraceEntry(e);
    if (!text.isEmpty())
        m_lines->appendPlainText(text.join(QLatin1Char('\n')));
    // An empty document still counts one block, so the count shows "0 lines" rather than 1.
    m_count->setText(QStringLiteral("%1 lines").arg(m_lines->blockCount() - (m_lines->document()->isEmpty() ? 1 : 0)));
}

void LinkTrafficWindow::rebuild()
{
    m_lines->clear();
    // Reading from zero sends all the ring holds through the current filter. Pause is unchecked
    // with its signals blocked, so refresh runs even while paused and the button's text stays as
    // it is.
    m_next = 0;
    const bool paused = m_pause->isChecked();
    m_pause->blockSignals(true);
    m_pause->setChecked(false);
    refresh();
    m_pause->setChecked(paused);
    m_pause->blockSignals(false);
}

void LinkTrafficWindow::clear()
{
    m_ring.clear();
    // The next refresh starts after everything traced so far.
    m_next = m_ring.total();
    m_lines->clear();
    m_count->setText(QStringLiteral("0 lines"));
}

bool LinkTrafficWindow::save()
{
    DialogService::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Save Link Traffic");
    request.defaultExtension = QStringLiteral("txt");
    request.filter = QStringLiteral("Text File(*.txt)|*.txt|All Files(*.*)|*.*||");
    QString text = m_lines->toPlainText();
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    return saveToChosenFile(this, request, text.toUtf8());
}

} // namespace dr420
