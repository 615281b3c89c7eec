/*
 * Emulates a drive on a pseudo-terminal for tests and benchmarks. start opens a pty pair and runs
 * a thread (run) that polls the master side and buffers the bytes heard at the drive's own rate.
 * It hands them either to the command-frame handler, which answers at once through sendAnswer and
 * send, or to the Modbus RTU handler, which checks CRC, station and t3.5 silence, queues requests
 * in an inbox and lets serveModbus write each answer as a timed job. Register values, write limits
 * and live monitoring values come from an optional parameter database; live values follow a
 * frequency that ramps with the run state. m_lock guards the maps, options, request log and stream
 * state that the public setters share with the drive thread.
 */
#include "DriveSimulator.h"

#include "link/Link.h"
#include "link/SerialPort.h"
#include "paramdb/ADOConn.h"
#include "paramdb/ParameterRules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace dr420::sim {

using namespace protocol;

// Picks one of four waveforms by (variable - 1) % 4, with t = sampleIndex * intervalMs in ms. For
// example, variable 2 at index 1500 and 2 ms gives (1500 * 2 / 2) % 2000 = 1500, and variable 3 at
// t = 1000 gives 1000 / 500 = 2, which is even, so 500. Variable 4 yields negative values as
// two's-complement words: at t = 500 it is -1000, returned as 64536.
uint16_t sampleValue(int variable, qint64 sampleIndex, int intervalMs)
{
    // Channel variable 0 means an unused channel, so it reads 0.
    if (variable <= 0)
        return 0;
    const double t = double(sampleIndex) * intervalMs; // ms
    switch ((variable - 1) % 4) {
    case 0: return uint16_t(std::lround(1000 + 1000 * std::sin(2 * M_PI * t / 1000.0)));
    case 1: return uint16_t((sampleIndex * intervalMs / 2) % 2000);
    case 2: return (qint64(t) / 500) % 2 ? 1500 : 500;
    default: return uint16_t(int16_t(std::lround(-1000 * std::sin(2 * M_PI * t / 2000.0))));
    }
}

namespace {
// Every time stamp here (arrivals, deadlines, ramps) is on this steady clock; send turns the
// values back into steady_clock time points for sleep_until, so they must share its epoch.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The ramp and live clocks start at construction. The database is loaded afterwards, so its rows
// may overwrite the register entry seeded just before.
DriveSimulator::DriveSimulator(SimOptions options)
    : m_options(std::move(options))
{
    m_baud = m_options.baud;
    m_runState = m_options.runState;
    m_liveStartNs = m_rampFromNs = nowNs();
    m_registers.insert(0x3000, m_runState);
    if (!m_options.database.isEmpty())
        loadDatabase(m_options.database);
}

DriveSimulator::~DriveSimulator()
{
    stop();
}

// Reads every row of the Parameter table under m_lock. Each row seeds m_registers with its parsed
// Value. Rows with RW != 0 mark their group as writable, and read-only rows become live
// candidates. If the database does not open, m_hasDatabase stays false and knownRegisterLocked
// then accepts any address.
void DriveSimulator::loadDatabase(const QString &path)
{
    ADOConn db(path);
    if (!db.Open())
        return;
    // A failed query also leaves m_hasDatabase false; the connection is still closed below.
    if (db.OpenRecordset(QStringLiteral("select * from Parameter"))) {
        std::lock_guard<std::mutex> g(m_lock);
        m_hasDatabase = true;
        QSet<QString> writableGroups;
        QList<QPair<QString, QPair<uint16_t, LiveRegister>>> monitoring; // group, register
        for (; !db.IsEOF(); db.MoveNext()) {
            const QString pno = db.Text(QStringLiteral("PNO"));
            const int sign = db.Boolean(QStringLiteral("Sign")) ? 1 : 0;
            const int zpoint = db.Integer(QStringLiteral("ZPoint"));
            const uint16_t address = PnoToAddress(pno);
            const QString group = db.Text(QStringLiteral("GroupNO"));
            if (db.Integer(QStringLiteral("RW")) != 0) {
                writableGroups.insert(group);
            } else {
                // What a value does follows its name; the database decides which are watched.
                const QString name = db.Text(QStringLiteral("Name")).toLower();
                LiveRegister live;
                // Clamped to 0..4 so the scale factor 10^zpoint in liveValueLocked is at most
                // 10000.
                live.zpoint = std::clamp(zpoint, 0, 4);
                live.isSigned = sign != 0;
                // The first match wins, so order matters: a name containing both "reference" and
                // "frequency" becomes Reference, and "bus voltage" is tested before plain
                // "voltage" so that it gets its own nominal value.
                if (name.contains(QLatin1String("reference")))
                    live.kind = LiveRegister::Reference;
                else if (name.contains(QLatin1String("frequency")))
                    live.kind = LiveRegister::Frequency;
                else if (name.contains(QLatin1String("speed")))
                    live.kind = LiveRegister::Speed;
                else if (name.contains(QLatin1String("state")))
                    live.kind = LiveRegister::Bits;
                else if (name.contains(QLatin1String("count")))
                    live.kind = LiveRegister::Counter;
                else if (name.startsWith(QLatin1String("ai")))
                    live = LiveRegister{LiveRegister::Wave, 5, true, live.zpoint, live.isSigned}; // 0..10 V inputs
                else if (name.contains(QLatin1String("bus voltage")))
                    live = LiveRegister{LiveRegister::Wave, 540, false, live.zpoint, live.isSigned};
                else if (name.contains(QLatin1String("voltage")))
                    live = LiveRegister{LiveRegister::Wave, 380, true, live.zpoint, live.isSigned};
                else if (name.contains(QLatin1String("current")))
                    live = LiveRegister{LiveRegister::Wave, 10, true, live.zpoint, live.isSigned};
                else if (name.contains(QLatin1String("power")))
                    live = LiveRegister{LiveRegister::Wave, 5, true, live.zpoint, live.isSigned};
                else if (name.contains(QLatin1String("torque")))
                    live = LiveRegister{LiveRegister::Wave, 80, true, live.zpoint, live.isSigned};
                // The group is kept so that candidates can be filtered after all rows are seen.
                monitoring.append({group, {address, live}});
            }
            // Live candidates are stored too; readRegisterLocked prefers their live value only
            // while m_options.live is set.
            m_registers.insert(address, ParseValueText(db.Text(QStringLiteral("Value")), sign, zpoint));
            // Literal limits of numeric parameters make out-of-range writes refusable.
            if (!db.Boolean(QStringLiteral("InputType")) && !db.Boolean(QStringLiteral("MinLmt")) &&
                !db.Boolean(QStringLiteral("MaxLmt"))) {
                // Parses a limit with the row's own sign and decimal places. For a signed
                // parameter the raw word is then read as int16, so that word 0xFFF6 compares as
                // -10 rather than 65526.
                const auto raw = [&](const QString &text) {
                    const uint16_t r = ParseValueText(text, sign, zpoint);
                    return sign ? int(int16_t(r)) : int(r);
                };
                m_limits.insert(address, {raw(db.Text(QStringLiteral("MinVal"))), raw(db.Text(QStringLiteral("MaxVal"))), sign != 0});
            }
        }
        // A monitoring register becomes live only if no parameter of its group is writable; the
        // others keep their stored value.
        for (const auto &m : monitoring)
            if (!writableGroups.contains(m.first))
                m_live.insert(m.second.first, m.second.second);
    }
    db.Close();
}

// On any failure, fail records the step and strerror(errno) in error and calls stop, which closes
// whatever was already opened. The thread starts only after both ends are open.
bool DriveSimulator::start(QString *error)
{
    const auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        stop();
        return false;
    };
    // The master is non-blocking so that run's read and writeAll never block; writeAll waits with
    // poll on EAGAIN.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open slave");
    // Raw mode passes bytes unaltered. The 9600 rate is only a starting point: the program under
    // test sets its own rate on the slave path, and ttyBaud reads it back from the master.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(m_slave, TCSANOW, &tio);
    // Cleared before the thread starts, so the loop in run does not exit at once after an earlier
    // stop.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

// The destructor calls this, so destroying a running simulator ends its thread before the
// descriptors close.
void DriveSimulator::stop()
{
    m_stop = true;
    closeTerminal();
}

// Unlike stop, m_unplug also makes run close both ends itself when its loop ends.
void DriveSimulator::unplug()
{
    m_unplug = true;
    closeTerminal();
}

// Arms an unplug on the count-th later request with this code. For example, unplugAt(65, 3) pulls
// the line at the third command 65.
void DriveSimulator::unplugAt(uint8_t code, int count)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_unplugSeen = 0;
    m_unplugCount = count;
    m_unplugCode = code;
}

// Called under m_lock by answerCommand and answerModbus. Only requests with the armed code are
// counted, and a count of 1 or less fires on the first one.
bool DriveSimulator::unplugDue(uint8_t code)
{
    if (m_unplugCode != code || ++m_unplugSeen < m_unplugCount)
        return false;
    m_unplug = true;
    return true;
}

// The thread is joined first so the descriptors are closed only once run no longer uses them.
// Setting both to -1 makes a second call, such as the destructor's after stop or after run has
// closed them on unplug, do nothing.
void DriveSimulator::closeTerminal()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

// Starts a new ramp from the present frequency, so the output does not jump. For example, 4 s
// after starting from 0 the drive is at 40 Hz; setting state 3 then ramps down from 40 Hz and
// reaches 0 after another 4 s.
void DriveSimulator::setRunState(uint16_t state)
{
    std::lock_guard<std::mutex> g(m_lock);
    const qint64 now = nowNs();
    m_rampFromHz = frequencyLocked(now);
    m_rampFromNs = now;
    m_runState = state;
}

namespace {
constexpr double kReferenceHz = 50;
constexpr double kRampHzPerSecond = 10;
} // namespace

// Linear ramp at 10 Hz/s from m_rampFromHz. Any run state other than 3 ramps up to at most 50 Hz,
// and state 3 ramps down to at least 0. The caller holds m_lock.
double DriveSimulator::frequencyLocked(qint64 now) const
{
    const double seconds = double(now - m_rampFromNs) / 1e9;
    if (m_runState != 3)
        return std::min(kReferenceHz, m_rampFromHz + kRampHzPerSecond * seconds);
    return std::max(0.0, m_rampFromHz - kRampHzPerSecond * seconds);
}

// Works out the value in plain units, then scales it by 10^zpoint, rounds it and clamps it to the
// int16 or uint16 range. For example, Speed at 25 Hz with zpoint 0 reads 750, and Frequency at
// 47.3 Hz with zpoint 1 reads 473.
uint16_t DriveSimulator::liveValueLocked(const LiveRegister &r, qint64 now) const
{
    const double seconds = double(now - m_liveStartNs) / 1e9;
    const double hz = frequencyLocked(now);
    double value = 0;
    switch (r.kind) {
    case LiveRegister::Frequency: value = hz; break;
    case LiveRegister::Reference: value = kReferenceHz; break;
    case LiveRegister::Speed: value = hz * 30; break; // a four-pole motor, in rpm
    case LiveRegister::Wave:
        // As the scope's waveforms: a sine on top of what the load draws.
        value = r.nominal * (r.followsRun ? hz / kReferenceHz : 1.0) * (1 + 0.05 * std::sin(2 * M_PI * seconds));
        break;
    // Bit 0 plus one of bits 1 to 4 that moves on each second: 3, 5, 9, 17, then 3 again. It reads
    // 0 while the frequency is 0.
    case LiveRegister::Bits: value = hz > 0 ? double(1 | (2 << (qint64(seconds) % 4))) : 0; break;
    // Tenths of a second since construction, wrapping at 65536.
    case LiveRegister::Counter: value = double(qint64(seconds * 10) % 65536); break;
    case LiveRegister::Other: value = hz > 0 ? 1 + 0.5 * std::sin(2 * M_PI * seconds / 5) : 0; break;
    }
    const double scaled = std::round(value * std::pow(10.0, r.zpoint));
    if (r.isSigned)
        return uint16_t(int16_t(std::clamp(scaled, -32768.0, 32767.0)));
    return uint16_t(std::clamp(scaled, 0.0, 65535.0));
}

// Order of precedence: the run state, then a live value (only when live values are on), then the
// stored map.
uint16_t DriveSimulator::readRegisterLocked(uint16_t address) const
{
    if (address == kRunStateRegister)
        return m_runState;
    if (m_options.live)
        if (const auto live = m_live.constFind(address); live != m_live.cend())
            return liveValueLocked(*live, nowNs());
    return m_registers.value(address, 0); // registers the drive does not know read 0
}

bool DriveSimulator::knownRegisterLocked(uint16_t address) const
{
    // Without a database every register reads (as 0); with one, only its own.
    return !m_hasDatabase || address == kRunStateRegister || m_registers.contains(address);
}

// The public accessors take m_lock; the Locked variants expect the caller to hold it already.
uint16_t DriveSimulator::registerValue(uint16_t address) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return readRegisterLocked(address);
}

// Looks only at the stored map, without readRegisterLocked's special case for the run-state
// register.
bool DriveSimulator::hasRegister(uint16_t address) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_registers.contains(address);
}

// Overwrites any earlier value. Defining the run-state register also sets m_runState directly,
// without starting a new ramp.
void DriveSimulator::defineRegister(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_registers.insert(address, value);
    if (address == kRunStateRegister)
        m_runState = value;
}

// Refuses any address that has no stored entry. Where a limit exists, the word is read as signed
// or unsigned per that limit: with limits -100..100, 0xFF9C (-100) passes and 0xFF9B (-101) is
// refused with kRefusedValue.
bool DriveSimulator::writeAllowedLocked(uint16_t address, uint16_t value, uint8_t *reason) const
{
    if (!m_registers.contains(address)) {
        *reason = kRefusedUnknownRegister;
        return false;
    }
    const auto limit = m_limits.constFind(address);
    if (limit != m_limits.cend()) {
        const int v = limit->isSigned ? int(int16_t(value)) : int(value);
        if (v < limit->low || v > limit->high) {
            *reason = kRefusedValue;
            return false;
        }
    }
    return true;
}

// Queued noise goes out only ahead of the next stream frame in streamIfDue, so it reaches the wire
// only while sampling streams.
void DriveSimulator::injectNoise(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pendingNoise += bytes;
}

void DriveSimulator::setLateAnswers(int every, int ms)
{
    setLateAnswers(every, QList<int>{ms});
}

// Resetting m_lateAnswers restarts the cycle at its first entry; lateMs gets that entry, or 0 for
// an empty list.
void DriveSimulator::setLateAnswers(int every, const QList<int> &msInTurn)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options.lateEvery = every;
    m_options.lateMs = msInTurn.value(0);
    m_options.lateMsCycle = msInTurn;
    m_lateAnswers = 0;
}

void DriveSimulator::setModbusProfile(const ModbusProfile &profile)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options.modbus = profile;
}

// Counts every answer; answerModbus also uses the count for doubling. With every = 3 and a cycle
// {10, 40}, answers 3, 6 and 9 are held back 10, 40 and 10 ms.
int DriveSimulator::lateMsLocked()
{
    ++m_answers;
    if (m_options.lateEvery <= 0 || m_answers % m_options.lateEvery != 0)
        return 0;
    const QList<int> &cycle = m_options.lateMsCycle;
    return cycle.isEmpty() ? m_options.lateMs : cycle[m_lateAnswers++ % cycle.size()];
}

// The lock is held only to pick the delay, so the setters are not blocked during the sleep.
void DriveSimulator::sendAnswer(const QByteArray &bytes, qint64 lineFreeNs)
{
    int lateMs = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        lateMs = lateMsLocked();
    }
    if (lateMs > 0) {
        // Busy: the drive hears nothing meanwhile, as a real one would not.
        m_holding = true;
        log(QStringLiteral("answer held back %1 ms").arg(lateMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    }
    // The sleep has already passed, so send's max(lineFreeNs, now) counts the answer's wire time
    // from after the delay.
    send(bytes, lineFreeNs);
    m_holding = false;
}

// Each is a period in stream frame numbers, applied in streamIfDue; 0 turns that fault off.
void DriveSimulator::setFaults(int noiseEvery, int corruptEvery, int dropEvery)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options.noiseEvery = noiseEvery;
    m_options.corruptEvery = corruptEvery;
    m_options.dropEvery = dropEvery;
}

// Returns a copy taken under the lock, so the caller can iterate it while the drive thread
// appends.
QList<DriveSimulator::Request> DriveSimulator::requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

int DriveSimulator::countRequests(uint8_t code) const
{
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (const Request &r : m_requests)
        n += r.code == code;
    return n;
}

void DriveSimulator::clearRequests()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.clear();
}

void DriveSimulator::log(const QString &line) const
{
    if (m_options.verbose)
        std::fprintf(stderr, "dr420-sim: %s\n", qUtf8Printable(line));
}

// Returns 0 when tcgetattr fails, so run treats the incoming bytes as heard at a wrong speed.
int DriveSimulator::ttyBaud() const
{
    // The master sees the settings the program gave the slave side.
    termios tio{};
    if (tcgetattr(m_master, &tio) != 0)
        return 0;
    return SerialPort::rateOfSpeed(cfgetospeed(&tio));
}

// Returns 0 without wire-time emulation, so send writes at once.
qint64 DriveSimulator::wireNs(int bytes) const
{
    return m_options.wireTime ? qint64(wireSeconds(bytes, m_baud, m_options.rs485 ? 2 : 1) * 1e9) : 0;
}

void DriveSimulator::send(const QByteArray &bytes, qint64 lineFreeNs)
{
    // The last byte leaves the wire its wire time after the line became free
    // (after the request came in, for an answer). Sleeping to an absolute
    // time keeps the oversleep of one frame out of the next.
    if (m_options.wireTime) {
        // A lineFreeNs of 0, as the stream passes, means the wire time counts from now.
        const qint64 done = std::max(lineFreeNs, nowNs()) + wireNs(int(bytes.size()));
        // Sleep most of it and spin the rest: a sleeping thread wakes late
        // by tens of microseconds, a fair part of a frame at 115200 bit/s.
        const qint64 spin = 200'000;
        // Wakes 200 µs before the deadline, then busy-waits for the rest.
        if (done - nowNs() > spin)
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(done - spin)));
        while (nowNs() < done)
            ;
    }
    writeAll(bytes);
}

// Partial writes resume where they stopped. On EAGAIN it waits up to 10 ms for room; any other
// error except EINTR abandons the rest. The loop also ends on stop or after 50 ms.
void DriveSimulator::writeAll(const QByteArray &bytes)
{
    // Nobody reading (the program closed the port): a wire would lose the
    // bytes, so give up after a moment instead of blocking the drive.
    const qint64 deadline = nowNs() + 50'000'000;
    qsizetype done = 0;
    while (done < bytes.size() && !m_stop && nowNs() < deadline) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

// Each pass chooses a poll timeout (20 ms, or shorter when a stream frame or Modbus job is due),
// reads up to 512 bytes, parses them, serves the Modbus queue and streams a frame if one is due.
void DriveSimulator::run()
{
    prctl(PR_SET_TIMERSLACK, 1UL); // wire-time emulation wants exact sleeps
    QByteArray rx;
    qint64 lastByteNs = 0;
    while (!m_stop && !m_unplug) {
        int waitMs = 20;
        if (m_streaming) {
            // The timeout is truncated to whole milliseconds, so poll may return up to 1 ms early;
            // streamIfDue checks the exact time.
            const qint64 due = (m_nextFrameNs - nowNs()) / 1000000;
            waitMs = int(std::clamp<qint64>(due, 0, 20));
        }
        if (m_options.rs485)
            waitMs = std::min(waitMs, modbusWaitMs());
        pollfd p{m_master, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready > 0 && (p.revents & POLLIN)) {
            char chunk[512];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0) {
                // A drive hears only noise at a speed other than its own.
                const int speed = ttyBaud();
                if (speed == m_baud && !m_silent) {
                    rx.append(chunk, n);
                    lastByteNs = nowNs();
                    // Arrival times per chunk let handleModbus tell when any buffered byte, or the
                    // one before them, came in.
                    m_arrivals.add(n, lastByteNs, rx.size());
                } else {
                    log(QStringLiteral("%1 byte(s) ignored (program at %2, drive at %3%4)")
                            .arg(n).arg(speed).arg(m_baud.load()).arg(m_silent ? QStringLiteral(", silent") : QString()));
                }
            }
        }
        if (!rx.isEmpty()) {
            if (m_options.rs485)
                handleModbus(rx);
            else
                handleCommands(rx);
            // A partial frame followed by silence is line noise.
            if (!rx.isEmpty() && nowNs() - lastByteNs > 50'000'000)
                rx.clear();
        }
        if (m_options.rs485) {
            serveModbus();
            m_scheduled = m_job.has_value() || !m_inbox.empty();
        }
        if (m_streaming && !m_silent)
            streamIfDue();
    }
    if (m_unplug) {
        // Gone now, also when pulled by unplugAt, not when the owner next looks.
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
    }
}

// Each request frame that takeCommandFrame takes out is answered before the next is looked at.
// heard adds one request frame's wire time to the time the bytes were taken, and the answer's own
// wire time is counted from there in send.
void DriveSimulator::handleCommands(QByteArray &rx)
{
    CommandFrame request;
    while (takeCommandFrame(rx, kRequestSync, &request)) {
        const qint64 heard = nowNs() + wireNs(kCommandFrameBytes);
        int newBaud = 0;
        const QByteArray answer = answerCommand(request, &newBaud);
        // An unplug armed for this code leaves the request unanswered.
        if (m_unplug)
            return;
        // A real drive answers at the old rate and then switches; on a
        // pseudo-terminal the rate of the answer does not matter, so the
        // switch is made first: whoever has the answer finds the new rate.
        if (newBaud) {
            m_baud = newBaud;
            log(QStringLiteral("now at %1 bit/s").arg(newBaud));
        }
        sendAnswer(answer, heard);
    }
    // Keeps the buffer bounded when no frame is found: only the last frame's worth of bytes is
    // kept.
    if (rx.size() > 4096)
        rx.remove(0, rx.size() - kCommandFrameBytes);
}

// Runs under m_lock. Address and value are little-endian: bytes 0 and 1, then bytes 2 and 3. Every
// request is logged, including refused and unknown ones.
QByteArray DriveSimulator::answerCommand(const CommandFrame &r, int *newBaud)
{
    std::lock_guard<std::mutex> g(m_lock);
    Request logged;
    logged.code = r.code;
    logged.data = r.data;
    logged.ttyBaud = m_baud;
    const uint16_t address = uint16_t(r.data[0] | (r.data[1] << 8));
    const uint16_t value = uint16_t(r.data[2] | (r.data[3] << 8));
    QByteArray answer;
    switch (r.code) {
    case 65: {
        logged.address = address;
        if (!knownRegisterLocked(address)) {
            answer = encodeRefusal(r.code, kRefusedUnknownRegister, address);
            break;
        }
        const uint16_t v = readRegisterLocked(address);
        // The answer carries the value low byte first, followed by the two address bytes of the
        // request.
        answer = encodeResponse(r.code, Data4{uint8_t(v & 0xFF), uint8_t(v >> 8), r.data[0], r.data[1]});
        break;
    }
    case 66: {
        logged.address = address;
        logged.value = value;
        uint8_t reason = 0;
        // A run-state write is always taken and does not start a new ramp. A write to an address
        // in ignoreWrites is acknowledged but not stored.
        if (address == kRunStateRegister) {
            m_runState = value;
        } else if (!writeAllowedLocked(address, value, &reason)) {
            answer = encodeRefusal(r.code, reason, address);
            break;
        } else if (!m_options.ignoreWrites.contains(address)) {
            m_registers.insert(address, value);
        }
        answer = encodeResponse(r.code, r.data);
        break;
    }
    case 50:
        // A nonzero first byte asks for a rate change through baudFromCode; a zero first byte sets
        // the sample interval to data[1] * 2 ms, so 1 gives 2 ms and 0 is refused.
        if (r.data[0] != 0) {
            const int rate = baudFromCode(r.data[0]);
            if (!rate || m_options.refuseBaudChange) {
                answer = encodeRefusal(r.code, kRefusedValue);
                break;
            }
            *newBaud = rate;
        } else {
            if (r.data[1] == 0) {
                answer = encodeRefusal(r.code, kRefusedValue);
                break;
            }
            // The interval and the channels (command 49) shape the next stream frames in
            // streamIfDue.
            m_intervalMs = r.data[1] * 2;
        }
        answer = encodeResponse(r.code, r.data);
        break;
    case 49:
        for (int i = 0; i < 4; ++i)
            m_channels[size_t(i)] = r.data[size_t(i)];
        answer = encodeResponse(r.code, r.data);
        break;
    case 51:
        // Restarting resets the sample index and frame number, so sample values and frame numbers
        // begin again at 0.
        m_sampleIndex = 0;
        m_frameNumber = 0;
        m_nextFrameNs = nowNs();
        m_streamStartNs = m_nextFrameNs;
        m_streaming = true;
        answer = encodeResponse(r.code, r.data);
        break;
    case 52:
        m_streaming = false;
        answer = encodeResponse(r.code, r.data);
        break;
    default:
        answer = encodeRefusal(r.code, kRefusedUnknownCommand);
        break;
    }
    m_requests.append(logged);
    // Its result is not needed here: handleCommands sees m_unplug and returns before answering.
    unplugDue(r.code);
    if (m_options.verbose)
        log(QStringLiteral("command %1 [%2 %3 %4 %5] -> %6")
            .arg(r.code)
            .arg(r.data[0]).arg(r.data[1]).arg(r.data[2]).arg(r.data[3])
            .arg(QString::fromLatin1(answer.toHex(' '))));
    return answer;
}

// m_total counts every byte ever buffered, and each chunk stores its end offset with its arrival
// time. Chunks ending at or before the byte just before the buffer are dropped: with 20 bytes in
// total and 8 buffered, oldest is 11, so a chunk ending at 11 goes and one ending at 12, which
// holds byte 11, stays.
void DriveSimulator::Arrivals::add(qsizetype bytes, qint64 ns, qsizetype buffered)
{
    m_total += bytes;
    m_chunks.emplace_back(m_total, ns);
    // Only the buffered bytes and the one before them are ever asked about.
    const qint64 oldest = m_total - buffered - 1;
    while (!m_chunks.empty() && m_chunks.front().first <= oldest)
        m_chunks.pop_front();
}

// index counts from the first buffered byte, and -1 is the byte before it. The result is the time
// of the first chunk ending after that byte, or 0 if no such byte was ever heard; with 20 in total
// and 8 buffered, index -1 is byte 11.
qint64 DriveSimulator::Arrivals::at(qsizetype index, qsizetype buffered) const
{
    const qint64 byte = m_total - buffered + index;
    if (byte < 0)
        return 0;
    for (const auto &[end, ns] : m_chunks)
        if (end > byte)
            return ns;
    return 0;
}

// 11 bits per byte. For example, 7 bytes at 19200 take 77 / 19200 s, about 4.01 ms, and half of
// that, about 2.005 ms, is the 3.5-character t3.5 used below.
qint64 DriveSimulator::lineNs(int bytes) const
{
    return qint64(bytes) * 11 * 1'000'000'000 / std::max(1, m_baud.load()); // 8-N-2
}

// Slides a byte at a time until the first 6 bytes match the CRC in bytes 6 and 7, low byte first;
// only 8-byte requests are recognised. The arrival times are taken before the bytes are removed,
// since at() measures from the buffer's current start.
void DriveSimulator::handleModbus(QByteArray &rx)
{
    bool strict = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        strict = m_options.modbus.strictTiming;
    }
    // Requests of functions 1 to 6 are 8 bytes: find one with a valid CRC.
    while (rx.size() >= 8) {
        const auto *b = reinterpret_cast<const uint8_t *>(rx.constData());
        if (crc16(b, 6) != uint16_t(b[6] | (b[7] << 8))) {
            rx.remove(0, 1);
            continue;
        }
        const qint64 firstByteNs = m_arrivals.at(0, rx.size());
        const qint64 lastByteNs = m_arrivals.at(7, rx.size());
        const qint64 byteBeforeNs = m_arrivals.at(-1, rx.size());
        const QByteArray request = rx.left(8);
        rx.remove(0, 8);
        // Requests for another station are consumed but get no answer.
        if (uint8_t(request[0]) != m_options.station)
            continue; // another drive's request
        if (strict) {
            // At rates above 19200 the silence is fixed at 1.75 ms instead of scaling with the
            // rate.
            const qint64 t35 = m_baud <= 19200 ? lineNs(7) / 2 : 1'750'000;
            // A pty hands bytes over as they are written: a request began
            // when its first byte came, and an answer ended when it was written
            // (with --wire-time, at the end of its wire time).
            const qint64 quiet = firstByteNs - std::max(byteBeforeNs, m_lineBusyNs);
            if (quiet < t35) {
                log(QStringLiteral("modbus %1 dropped: began %2 ms after the line was busy (t3.5 is %3 ms)")
                        .arg(QString::fromLatin1(request.toHex(' ')))
                        .arg(double(quiet) / 1e6, 0, 'f', 2)
                        .arg(double(t35) / 1e6, 0, 'f', 2));
                continue;
            }
        }
        // heardNs counts one request frame's wire time after the last byte came in; serveModbus
        // measures the answer delay from it.
        m_inbox.push_back({request, lastByteNs + wireNs(8)});
    }
}

// With no job, the loop waits the full 20 ms unless requests are queued. With a job, it waits
// until the job is due, truncated to whole milliseconds and clamped to 0..20.
int DriveSimulator::modbusWaitMs() const
{
    if (!m_job)
        return m_inbox.empty() ? 20 : 0;
    // Wakes up to a millisecond early; the loop polls the rest.
    return int(std::clamp<qint64>((m_job->dueNs - nowNs()) / 1'000'000, 0, 20));
}

// A job's due time is the end of its answer's wire time, because writeAll puts the whole answer on
// the pty at once.
void DriveSimulator::serveModbus()
{
    // One request at a time, in order: each answer time runs from when the
    // drive is free.
    while (!m_unplug) {
        if (m_job) {
            if (nowNs() < m_job->dueNs)
                return;
            // Stamped before the write: a drive thread held up after it
            // must not make the line look busy for longer.
            m_freeNs = nowNs();
            writeAll(m_job->answer);
            // handleModbus's strict check measures the next request's silence from here.
            m_lineBusyNs = m_freeNs;
            if (m_job->copyGapNs < 0) {
                m_job.reset();
            } else {
                // The copy is due copyGapNs plus its own wire time after this write; copyGapNs
                // becomes -1, so each answer is repeated at most once.
                m_job->dueNs = m_lineBusyNs + m_job->copyGapNs + wireNs(int(m_job->answer.size()));
                m_job->copyGapNs = -1;
            }
            continue;
        }
        if (m_inbox.empty())
            return;
        const Heard next = m_inbox.front();
        m_inbox.pop_front();
        qint64 delayNs = 0;
        qint64 copyGapNs = -1;
        const QByteArray answer = answerModbus(next.request, &delayNs, &copyGapNs);
        // An ignored request yields an empty answer and schedules nothing; the loop moves on to
        // the next request in the inbox. For example, a request heard at T with a 2 ms delay is
        // due at T + 2 ms plus the answer's wire time, or later if the previous answer ended after
        // T.
        if (!answer.isEmpty())
            m_job = Job{answer, std::max(next.heardNs, m_freeNs) + delayNs + wireNs(int(answer.size())), copyGapNs};
    }
}

// Logs every request under m_lock before deciding, so requests that are then ignored are counted
// too. Address and count or value are big-endian, as Modbus sends them.
QByteArray DriveSimulator::answerModbus(const QByteArray &request, qint64 *delayNs, qint64 *copyGapNs)
{
    const auto *b = reinterpret_cast<const uint8_t *>(request.constData());
    const uint8_t function = b[1];
    const uint16_t address = uint16_t((b[2] << 8) | b[3]);
    const uint16_t word = uint16_t((b[4] << 8) | b[5]);
    QByteArray answer;
    answer.append(char(b[0]));
    const auto exception = [&](uint8_t code) {
        answer.append(char(function | 0x80));
        answer.append(char(code));
    };
    const auto ignore = [&](const char *why) {
        log(QStringLiteral("modbus %1 -> no answer (%2)").arg(QString::fromLatin1(request.toHex(' ')), QLatin1String(why)));
        return QByteArray();
    };
    std::lock_guard<std::mutex> g(m_lock);
    const ModbusProfile &profile = m_options.modbus;
    Request logged;
    logged.modbus = true;
    logged.code = function;
    logged.address = address;
    logged.value = word;
    logged.ttyBaud = m_baud;
    m_requests.append(logged);
    if (unplugDue(function))
        return {};
    // With blockSilent, an oversized block gets no answer at all instead of exception 3.
    if (function == 3 && word > profile.maxBlock && profile.blockSilent)
        return ignore("block too long");
    if (function == 3) {
        bool known = true;
        for (uint16_t i = 0; i < word; ++i)
            known = known && knownRegisterLocked(uint16_t(address + i));
        // The count is checked before the addresses, so an oversized block of unknown registers
        // gets exception 3, not 2.
        if (word < 1 || word > profile.maxBlock) {
            exception(3);
        } else if (!known) {
            exception(2);
        } else {
            answer.append(char(function));
            answer.append(char(word * 2));
            for (uint16_t i = 0; i < word; ++i) {
                const uint16_t v = readRegisterLocked(uint16_t(address + i));
                answer.append(char(v >> 8));
                answer.append(char(v & 0xFF));
            }
        }
    } else if (function == 6) {
        uint8_t reason = 0;
        if (address == kRunStateRegister) {
            m_runState = word;
            answer = request.left(6);
        } else if (!writeAllowedLocked(address, word, &reason)) {
            // kRefusedValue maps to exception 3, and any other refusal to exception 2.
            exception(reason == kRefusedValue ? 3 : 2);
        } else {
            if (!m_options.ignoreWrites.contains(address))
                m_registers.insert(address, word);
            // The echo is the request's first 6 bytes; its CRC is computed again below.
            answer = request.left(6);
        }
    } else if (profile.only03And06) {
        return ignore("function ignored");
    } else {
        exception(1);
    }
    // The CRC is appended low byte first, as it is read in handleModbus.
    const uint16_t crc = crc16(reinterpret_cast<const uint8_t *>(answer.constData()), size_t(answer.size()));
    answer.append(char(crc & 0xFF));
    answer.append(char(crc >> 8));
    if (m_options.verbose)
        log(QStringLiteral("modbus %1 -> %2").arg(QString::fromLatin1(request.toHex(' ')), QString::fromLatin1(answer.toHex(' '))));
    const auto uniformNs = [this](int lowMs, int highMs) {
        return std::uniform_int_distribution<qint64>(qint64(lowMs) * 1'000'000, qint64(std::max(lowMs, highMs)) * 1'000'000)(m_random);
    };
    // lateMsLocked increments m_answers before the doubling test, so the test counts this answer
    // too: with doubleEvery 2, every second answer is sent twice.
    const int lateMs = lateMsLocked();
    if (lateMs > 0)
        log(QStringLiteral("answer held back %1 ms").arg(lateMs));
    *delayNs = uniformNs(profile.answerMinMs, profile.answerMaxMs) + qint64(lateMs) * 1'000'000;
    if (profile.doubleMinMs >= 0 && m_answers % std::max(1, profile.doubleEvery) == 0)
        *copyGapNs = uniformNs(profile.doubleMinMs, profile.doubleMaxMs);
    return answer;
}

// Decides under the lock and sends outside it. A frame holds sets = 64 / (2n) sample sets for n
// active channels and repeats every sets * interval ms. For example, 4 channels at 2 ms give 8
// sets and a 16 ms period, while 3 channels give 10 sets, leaving 4 of the 64 bytes at zero.
void DriveSimulator::streamIfDue()
{
    QByteArray frame;
    QByteArray noise;
    bool drop = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const qint64 now = nowNs();
        if (now < m_nextFrameNs)
            return;
        // While streamStopsAfterMs has passed, the schedule is not advanced and no frame is sent.
        if (m_options.streamStopsAfterMs >= 0 && now - m_streamStartNs >= qint64(m_options.streamStopsAfterMs) * 1000000)
            return; // the stream died; commands are still answered
        int n = 0;
        for (uint8_t c : m_channels)
            n += c != 0;
        // An interval below 2 ms, including 0 before any command 50, is treated as 2 ms.
        const int interval = std::max(2, m_intervalMs.load());
        const int sets = n ? 64 / (2 * n) : 0;
        const qint64 period = qint64(std::max(1, sets)) * interval * 1000000;
        // Far behind (a stalled machine): do not burst to catch up.
        m_nextFrameNs = now - m_nextFrameNs > 1000000000 ? now + period : m_nextFrameNs + period;
        // With no channels, the schedule still advances, but nothing is sent.
        if (n == 0)
            return;
        uint8_t data[64] = {};
        int at = 0;
        for (int s = 0; s < sets; ++s, ++m_sampleIndex)
            for (uint8_t variable : m_channels)
                if (variable) {
                    const uint16_t v = sampleValue(variable, m_sampleIndex, interval);
                    data[at++] = uint8_t(v & 0xFF);
                    data[at++] = uint8_t(v >> 8);
                }
        // A dropped frame keeps its number: the receiver sees the gap.
        frame = encodeSampleFrame(data, uint16_t(m_frameNumber));
        ++m_frameNumber;
        const SimOptions &o = m_options;
        // Faults are counted on the frame number after the increment. With corruptEvery 5, the
        // frames encoded with numbers 4, 9 and so on have one byte altered after encoding.
        if (o.corruptEvery && m_frameNumber % o.corruptEvery == 0)
            frame[10] = char(frame[10] ^ 0x5A);
        drop = o.dropEvery && m_frameNumber % o.dropEvery == 0;
        if (o.noiseEvery && m_frameNumber % o.noiseEvery == 0)
            noise = QByteArray("\x13\x37\xA5", 3);
        noise += m_pendingNoise;
        m_pendingNoise.clear();
    }
    // The noise goes out first, so with wire time it delays the frame. A lineFreeNs of 0 counts
    // each wire time from now.
    if (!noise.isEmpty())
        send(noise, 0);
    if (!drop) {
        send(frame, 0);
        // Dropped frames are not counted as sent, so a receiver's decoded count can be compared
        // with this.
        ++m_framesSent;
    }
}

} // namespace dr420::sim
