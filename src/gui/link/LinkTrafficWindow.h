#pragma once

#include "link/LinkTrace.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace dr420 {

// "Link Traffic": every frame on the link, live, as dr420-cli --trace prints
// it. It listens only while open; what it keeps is bounded (the last 100 000
// frames), and the link hands each frame over under a short lock, so the
// traffic does not slow down.
class LinkTrafficWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LinkTrafficWindow(QWidget *parent = nullptr);
    ~LinkTrafficWindow() override;

    QPlainTextEdit *lines() const { return m_lines; }
    QPushButton *pauseButton() const { return m_pause; }
    QCheckBox *errorsOnly() const { return m_errorsOnly; }
    // Shows what arrived since the last look (the window does so 5 times a second).
    void refresh();
    // Saves what the list shows as text; false (and a message) when it could not.
    bool save();
    void clear();
    // Within the available area of `owner`'s screen, over its lower right.
    void placeOver(const QWidget *owner);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void listen(bool on);
    void rebuild();
    bool shown(const TraceEntry &entry) const;

    LinkTraceRing m_ring;
    quint64 m_next = 0; // sequence number of the first entry not yet looked at
    QTimer m_timer;
    QPlainTextEdit *m_lines = nullptr;
    QPushButton *m_pause = nullptr;
    QCheckBox *m_errorsOnly = nullptr;
    QLabel *m_count = nullptr;
    bool m_listening = false;
};

} // namespace dr420
