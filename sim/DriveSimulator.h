#pragma once

#include "link/Protocol.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace dr420::sim {

// RS485 firmware less kind than the textbook; each alone or together.
struct ModbusProfile {
    bool only03And06 = false;  // other functions get no answer at all, not exception 01
    // A request counts only when it began t3.5 after the line was last busy
    // (a byte heard, or the end of the drive's own answer); others are dropped.
    bool strictTiming = false;
    int answerMinMs = 0;       // time before every answer, uniform in [min, max]
    int answerMaxMs = 0;
    int doubleMinMs = -1;      // the answer again, byte for byte, this long after it ended (negative: never)
    int doubleMaxMs = -1;
    int doubleEvery = 1;       // ... for every n-th answer only
    int maxBlock = 125;        // 0x03 reads of more registers are refused (exception 03)
    bool blockSilent = false;  // ... or get no answer
};

struct SimOptions {
    int baud = 115200;      // the drive's current RS232 rate
    bool rs485 = false;     // Modbus RTU instead of the command protocol
    int station = 1;        // RS485 station (slave address)
    uint16_t runState = 3;  // register 0x3000: 3 stopped, anything else running
    QString database;       // parameter database whose values the registers start with
    bool wireTime = false;  // take bytes x 10 / baud for every frame on the wire
    bool verbose = false;   // log requests on standard error
    bool refuseBaudChange = false;
    // Faults of the sample stream, each every n-th frame (0: never).
    int noiseEvery = 0;
    int corruptEvery = 0;
    int dropEvery = 0;
    // Every n-th answer (either protocol) leaves lateMs late (0: never): a
    // drive busy with an EEPROM write or a long bus.
    int lateEvery = 0;
    int lateMs = 0;
    QList<int> lateMsCycle; // when given, the late answers take these in turn instead of lateMs
    // The stream goes quiet after this long of streaming, the port stays
    // open (negative: never).
    int streamStopsAfterMs = -1;
    // Writes to these registers are acknowledged but not kept.
    QList<uint16_t> ignoreWrites;
    // The monitoring registers (every parameter of a group whose parameters
    // are all read-only, from the database) follow the run state: the
    // frequency ramps to 50 Hz while running and back to 0 when stopped,
    // currents, voltages, power and torque follow it with a ripple, terminal
    // states change every second while running, a count counts tenths of
    // seconds since the start; stopped, they settle.
    bool live = false;
    ModbusProfile modbus;
};

// The recognisable waveform of drive variable `variable` (1-based; 0 is off):
// (variable-1) % 4 chooses sine, ramp, square or a signed sine.
uint16_t sampleValue(int variable, qint64 sampleIndex, int intervalMs);

// A DR420 drive on a pseudo-terminal. The program opens slavePath() like any
// serial device. Everything runs on one thread of the simulator's own; the
// accessors are safe from any thread.
class DriveSimulator
{
public:
    struct Request {
        bool modbus = false;
        uint8_t code = 0; // command code, or Modbus function
        protocol::Data4 data{};
        uint16_t address = 0;
        uint16_t value = 0;
        int ttyBaud = 0;
    };

    explicit DriveSimulator(SimOptions options = {});
    ~DriveSimulator();
    DriveSimulator(const DriveSimulator &) = delete;
    DriveSimulator &operator=(const DriveSimulator &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    QString slavePath() const { return m_slavePath; }

    int driveBaud() const { return m_baud.load(); }
    void setRunState(uint16_t state);
    uint16_t registerValue(uint16_t address) const;
    bool hasRegister(uint16_t address) const;
    // Defines a register (writes to undefined registers are refused).
    void defineRegister(uint16_t address, uint16_t value);
    void setSilent(bool silent) { m_silent = silent; }
    // Pulls the cable: the pseudo-terminal goes away for good.
    void unplug();
    // Pulls it on the simulator's own thread as the count-th request of
    // `code` arrives, unanswered: half-way through a transfer at a known
    // point, however late the test's thread gets to run.
    void unplugAt(uint8_t code, int count);
    void injectNoise(const QByteArray &bytes);
    void setFaults(int noiseEvery, int corruptEvery, int dropEvery);
    void setLateAnswers(int every, int ms);
    void setLateAnswers(int every, const QList<int> &msInTurn);
    void setModbusProfile(const ModbusProfile &profile);

    QList<Request> requests() const;
    int countRequests(uint8_t code) const;
    void clearRequests();
    // An answer held back (late) or scheduled and not yet written.
    bool owesAnswer() const { return m_holding.load() || m_scheduled.load(); }
    bool streaming() const { return m_streaming.load(); }
    int framesSent() const { return m_framesSent.load(); }
    int intervalMs() const { return m_intervalMs.load(); }

private:
    void run();
    bool unplugDue(uint8_t code); // called with m_lock held
    void closeTerminal(); // ends the thread, then closes both sides
    void handleCommands(QByteArray &rx);
    void handleModbus(QByteArray &rx);
    void serveModbus();
    int modbusWaitMs() const;
    QByteArray answerModbus(const QByteArray &request, qint64 *delayNs, qint64 *copyGapNs);
    int lateMsLocked(); // counts an answer
    void writeAll(const QByteArray &bytes);
    qint64 lineNs(int bytes) const;
    QByteArray answerCommand(const protocol::CommandFrame &request, int *newBaud);
    void streamIfDue();
    void send(const QByteArray &bytes, qint64 lineFreeNs);
    void sendAnswer(const QByteArray &bytes, qint64 lineFreeNs);
    bool knownRegisterLocked(uint16_t address) const;
    qint64 wireNs(int bytes) const;
    int ttyBaud() const;
    void loadDatabase(const QString &path);
    void log(const QString &line) const;
    uint16_t readRegisterLocked(uint16_t address) const;
    bool writeAllowedLocked(uint16_t address, uint16_t value, uint8_t *reason) const;

    SimOptions m_options;
    int m_master = -1;
    int m_slave = -1; // kept open so the master never reads EIO between the program's opens
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_unplug{false};
    std::atomic<int> m_baud{115200};
    std::atomic<bool> m_holding{false};   // RS232: a late answer is being held back
    std::atomic<bool> m_scheduled{false}; // RS485: a request heard or an answer due

    // When the bytes of the receive buffer came, chunk by chunk as read: RTU
    // frames are told apart by the silence around them.
    class Arrivals
    {
    public:
        void add(qsizetype bytes, qint64 ns, qsizetype buffered);
        // When buffered byte `index` came; -1: the last byte before them (0: none yet).
        qint64 at(qsizetype index, qsizetype buffered) const;

    private:
        std::deque<std::pair<qint64, qint64>> m_chunks; // (bytes received up to its end, ns)
        qint64 m_total = 0;
    };
    // RS485 answers are scheduled, not slept for, so that the drive keeps
    // hearing (and timing) the line while it is busy. The drive's thread only.
    struct Heard {
        QByteArray request;
        qint64 heardNs;
    };
    struct Job {
        QByteArray answer;
        qint64 dueNs;      // when it is written
        qint64 copyGapNs;  // from its end to the copy's start (negative: no copy)
    };
    Arrivals m_arrivals;
    std::deque<Heard> m_inbox;
    std::optional<Job> m_job;
    qint64 m_freeNs = 0;     // the last answer written
    qint64 m_lineBusyNs = 0; // ... and off the wire
    std::mt19937 m_random{std::random_device{}()};

    mutable std::mutex m_lock; // guards everything below
    QHash<uint16_t, uint16_t> m_registers;
    struct LiveRegister {
        enum Kind { Frequency, Reference, Speed, Wave, Bits, Counter, Other } kind = Other;
        double nominal = 0; // at 50 Hz (Wave), or always (Bus voltage)
        bool followsRun = true;
        int zpoint = 0;
        bool isSigned = false;
    };
    QHash<uint16_t, LiveRegister> m_live;
    qint64 m_liveStartNs = 0;
    qint64 m_rampFromNs = 0; // the last change of the run state
    double m_rampFromHz = 0; // ... and the frequency then
    double frequencyLocked(qint64 now) const;
    uint16_t liveValueLocked(const LiveRegister &r, qint64 now) const;
    struct Limits {
        int low;
        int high;
        bool isSigned;
    };
    QHash<uint16_t, Limits> m_limits;
    uint16_t m_runState = 3;
    int m_unplugCode = -1; // unplugAt's request code, its count and how many came
    int m_unplugCount = 0;
    int m_unplugSeen = 0;
    QList<Request> m_requests;
    QByteArray m_pendingNoise;
    std::array<uint8_t, 4> m_channels{};
    std::atomic<int> m_intervalMs{2};
    std::atomic<bool> m_streaming{false};
    qint64 m_sampleIndex = 0;
    qint64 m_nextFrameNs = 0;
    qint64 m_streamStartNs = 0;
    bool m_hasDatabase = false;
    int m_answers = 0;
    int m_lateAnswers = 0;
    int m_frameNumber = 0;
    std::atomic<int> m_framesSent{0};
};

} // namespace dr420::sim
