#pragma once

#include "monitor/MonitorPoll.h"
#include "monitor/MonitorRunner.h"

#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>
#include <mutex>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace dr420 {

class CTrendPlot;

// "Monitor": the drive's values live. A table of every watched value (its
// value with its unit, min, max and mean since the start or Reset, the age
// of the value, or why it could not be read), trends of up to eight of them,
// and a CSV log. Polling steps aside for the oscilloscope, for the editor's
// runs and while the port is closed, and says so.
class CMonitorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxTrends = 8;
    enum Column { Number, Name, Value, Min, Max, Mean, Age, ColumnCount };

    explicit CMonitorView(QWidget *parent = nullptr);
    ~CMonitorView() override;

    // The port as the main window knows it.
    void setLinkOpen(bool open);
    // Watches these too (the editor's "Add to Monitor"), and keeps the choice.
    void addNumbers(const QStringList &numbers);
    // Stops watching the ticked rows' values, and keeps the choice.
    void removeTicked();
    QStringList watched() const;
    // True while rounds go out: the main window's link watch adds nothing then.
    bool polling() const;
    QString stateText() const;

    QTableWidget *table() const { return m_table; }
    CTrendPlot *plot() const { return m_plot; }
    MonitorRunner *runner() const { return m_runner.get(); }
    // Takes what the runner read since the last call (the timer does this).
    void refresh();

signals:
    void linkLost();

private:
    struct Round {
        qint64 ms;
        QDateTime when;
        std::vector<float> values; // NaN: not read
        std::vector<MonitorValue> read; // for the log
    };
    void watch(const QStringList &numbers);
    void updateTrends();
    void toggleRecording();
    void stopRecording();
    // Ends the log as it is and says so when it is incomplete.
    void finishRecording();
    void keepChoice();
    int tickedCount() const;

    std::unique_ptr<MonitorRunner> m_runner;
    QStringList m_numbers; // watched, in the table's order
    QStringList m_choice;  // asked for, numbers this database lacks included
    bool m_choiceWritable = true;
    bool m_linkOpen = false;
    QTimer m_timer;
    QLabel *m_state = nullptr;
    QComboBox *m_interval = nullptr;
    QComboBox *m_span = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_record = nullptr;
    QPushButton *m_remove = nullptr;
    QTableWidget *m_table = nullptr;
    CTrendPlot *m_plot = nullptr;
    // Filled by the runner's thread, taken by the GUI's.
    std::mutex m_pendingLock;
    std::deque<Round> m_pending;
    // The history of every watched value, by round.
    std::vector<qint64> m_historyMs;
    std::vector<std::vector<float>> m_history;
    MonitorLog m_log;
    bool m_recording = false;
    bool m_lostSaid = false;
};

} // namespace dr420
