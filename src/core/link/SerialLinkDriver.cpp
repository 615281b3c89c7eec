#include "SerialLinkDriver.h"

#include "ComPortMap.h"
#include "LinkTrace.h"
#include "Protocol.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace dr420 {

using namespace protocol;

namespace {
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

SerialLinkDriver::SerialLinkDriver() = default;

SerialLinkDriver::~SerialLinkDriver()
{
    close();
}

int SerialLinkDriver::answerTimeoutMs(int frameBytes) const
{
    return kAnswerTimeoutMs + int(std::ceil(1000.0 * wireSeconds(frameBytes, m_port.baud(), m_port.stopBits())));
}

int SerialLinkDriver::open(int port, int baud, int /*parity*/, int /*dataBits*/, int stopCode)
{
    // Parity and data bits are fixed by the interface: none and 8.
    if (!m_deviceOverride.isEmpty())
        return openDevice(m_deviceOverride, baud, stopCode);
    const QString device = ComPortMap::resolve(port);
    if (device.isEmpty()) {
        if (const QString problem = ComPortMap::problem(); !problem.isEmpty()) {
            std::lock_guard<std::mutex> tx(m_tx);
            std::lock_guard<std::mutex> rx(m_rx);
            closeLocked();
            m_openError = problem;
            return 0;
        }
    }
    return openDevice(device, baud, stopCode);
}

int SerialLinkDriver::openDevice(const QString &device, int baud, int stopCode)
{
    std::lock_guard<std::mutex> tx(m_tx);
    std::lock_guard<std::mutex> rx(m_rx);
    // The same drive opened again at once (the connection reopens the port
    // at the rate it just switched the drive to) has been answering: its
    // first late answer costs a second try, not the parameter.
    const bool stillTrusted = device == m_lastAnsweredDevice && steadyMs() - m_lastAnswerMs < kLateAnswerWaitMs;
    closeLocked();
    m_openError.clear();
    const int stopBits = stopCode == 2 ? 2 : 1;
    if (!m_port.open(device, baud, stopBits)) {
        m_openError = m_port.error();
        return 0;
    }
    m_trusted = stillTrusted;
    m_rtu.reset();
    return 1;
}

QString SerialLinkDriver::device() const
{
    std::lock_guard<std::mutex> tx(m_tx);
    return m_port.isOpen() ? m_port.device() : QString();
}

QString SerialLinkDriver::lastOpenError() const
{
    std::lock_guard<std::mutex> tx(m_tx);
    return m_openError;
}

void SerialLinkDriver::close()
{
    std::lock_guard<std::mutex> tx(m_tx);
    std::lock_guard<std::mutex> rx(m_rx);
    closeLocked();
}

void SerialLinkDriver::closeLocked()
{
    m_port.close();
    m_samples.clear();
    m_sequenceKnown = false;
    m_streaming = false;
    m_guardPending = false;
    m_trusted = false;
    m_silentGuards = 0;
    m_rtu.reset();
}

bool SerialLinkDriver::deviceGone()
{
    std::lock_guard<std::mutex> rx(m_rx);
    return m_port.isOpen() && m_port.isGone();
}

namespace {

bool holdsCommandAnswer(QByteArray bytes)
{
    CommandFrame frame;
    return takeCommandFrame(bytes, kResponseSync, &frame);
}

// What the traffic monitor says of a frame.
QString commandName(uint8_t code, const Data4 &d)
{
    const uint16_t address = uint16_t(d[0] | (d[1] << 8));
    switch (code) {
    case kCmdReadRegister:
        return QStringLiteral("read ") + registerName(address);
    case kCmdWriteRegister:
        return QStringLiteral("write %1 = %2").arg(registerName(address), hexWord(d[2] | (d[3] << 8)));
    case kCmdSetChannels:
        return QStringLiteral("set channels");
    case kCmdSetRate: // a baud code when connecting, the sampling interval for the scope
        return QStringLiteral("set rate (%1)").arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(d.data()), 4).toHex(' ').toUpper()));
    case kCmdStartSampling:
        return QStringLiteral("start sampling");
    case kCmdStopSampling:
        return QStringLiteral("stop sampling");
    default:
        return QStringLiteral("command %1").arg(code);
    }
}

QString commandAnswerName(uint8_t code, const CommandFrame &f)
{
    if (f.refused)
        return QStringLiteral("refusal, reason %1 (to command %2)").arg(f.data[0]).arg(f.code);
    if (f.code == kCmdReadRegister)
        return QStringLiteral("answer %1").arg(hexWord(f.data[0] | (f.data[1] << 8)));
    return QStringLiteral("answer to %1").arg(code == f.code ? commandName(code, f.data) : QStringLiteral("command %1").arg(f.code));
}

} // namespace

void SerialLinkDriver::dropStale()
{
    // Whatever waits now is stale: it cannot be the answer to the next request.
    if (linkTracing()) {
        QByteArray stale;
        m_port.read(stale, 0);
        if (!stale.isEmpty())
            linkTrace(false, stale, QStringLiteral("late or stray bytes"), QStringLiteral("dropped by the late-answer guard"),
                      true);
    }
    m_port.flushInput();
}

void SerialLinkDriver::noteAnswered()
{
    m_trusted = true;
    m_lastAnswerMs = steadyMs();
    m_lastAnsweredDevice = m_port.device();
}

void SerialLinkDriver::guardFrom(qint64 sentAtMs)
{
    m_guardPending = true;
    m_guardUntilMs = sentAtMs + kLateAnswerMs;
}

void SerialLinkDriver::noteTimeout(qint64 sentAtMs)
{
    if (m_trusted)
        guardFrom(sentAtMs);
}

void SerialLinkDriver::awaitLateAnswer()
{
    if (!m_guardPending)
        return;
    m_guardPending = false;
    // Whatever arrives now answers an old request: read it to see when it is
    // over, then it goes.
    QByteArray late;
    qint64 lastByteAt = 0;
    for (;;) {
        const qint64 now = steadyMs();
        if (!late.isEmpty() && now - lastByteAt >= kQuietAfterLateAnswerMs && holdsCommandAnswer(late))
            break;
        if (now >= m_guardUntilMs)
            break;
        const qsizetype before = late.size();
        const int slice = int(std::min<qint64>(m_guardUntilMs - now, kQuietAfterLateAnswerMs));
        if (!m_port.read(late, slice))
            return; // gone: the request fails on its own
        if (late.size() > before)
            lastByteAt = steadyMs();
        runLinkWaitHook(); // a progress dialog keeps painting
    }
    if (!late.isEmpty()) {
        linkTrace(false, late, QStringLiteral("late answer"), QStringLiteral("dropped by the late-answer guard"), true);
        m_silentGuards = 0;
    } else if (++m_silentGuards >= kSilentGuardsBeforeNoGuard) {
        m_trusted = false; // silent: fail fast from now on
        m_silentGuards = 0;
    }
}

int SerialLinkDriver::readRegister(uint8_t station, uint16_t address, uint32_t *value)
{
    RegisterRead r;
    readRegisters(station, address, 1, &r);
    if (r.status == Ok)
        *value = r.value;
    return r.status;
}

void SerialLinkDriver::readRegisters(uint8_t station, uint16_t first, int count, RegisterRead *out)
{
    std::lock_guard<std::mutex> tx(m_tx);
    std::lock_guard<std::mutex> rx(m_rx);
    std::vector<RtuMaster::Register> got(size_t(std::max(count, 0)));
    const int status = m_rtu.read(station, first, count, got.data());
    int refusal = 0;
    for (int i = 0; i < count; ++i) {
        out[i] = RegisterRead{got[size_t(i)].value, got[size_t(i)].status, got[size_t(i)].refusal};
        if (refusal == 0 && got[size_t(i)].status == Refused)
            refusal = got[size_t(i)].refusal;
    }
    note(status, refusal);
}

int SerialLinkDriver::writeRegister(uint8_t station, uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> tx(m_tx);
    std::lock_guard<std::mutex> rx(m_rx);
    int refusal = 0;
    const int status = m_rtu.write(station, address, value, &refusal);
    return note(status, refusal);
}

bool SerialLinkDriver::driveSilent()
{
    std::lock_guard<std::mutex> tx(m_tx);
    return m_rtu.gaveUp();
}

int SerialLinkDriver::command(uint8_t code, const uint8_t *data4, uint8_t *response4)
{
    std::lock_guard<std::mutex> tx(m_tx);
    if (!m_port.isOpen()) {
        note(NotOpen);
        return 0;
    }
    if (m_port.isGone()) {
        note(DeviceGone);
        return 0;
    }
    if (code == kCmdStopSampling && m_streaming.exchange(false)) {
        // The receive thread may be reading: send without waiting. The drive's
        // answer arrives in the stream, where the receiver passes over it.
        const Data4 data{data4[0], data4[1], data4[2], data4[3]};
        const QByteArray request = encodeRequest(code, data);
        if (!m_port.write(request))
            return 0;
        linkTrace(true, request, commandName(code, data), QStringLiteral("sent (its answer comes in the stream)"));
        return 1;
    }
    std::lock_guard<std::mutex> rx(m_rx);
    m_lastRefusal = 0;
    const int ok = exchange(code, data4, response4);
    note(ok ? Ok : m_port.isGone() ? DeviceGone : m_lastRefusal ? Refused : NoAnswer, m_lastRefusal);
    if (ok && code == kCmdStartSampling) {
        m_streaming = true;
        m_nextSequence = 0; // the drive numbers the frames of each stream from 0
        m_sequenceKnown = true;
    }
    if (code == kCmdStopSampling)
        m_streaming = false;
    return ok;
}

int SerialLinkDriver::exchange(uint8_t code, const uint8_t *data4, uint8_t *response4)
{
    // Answers name their register, so a late one is never taken for another;
    // the guard keeps requests from piling up on a drive that is busy.
    awaitLateAnswer();
    dropStale();
    m_samples.clear();
    const Data4 data{data4[0], data4[1], data4[2], data4[3]};
    const QByteArray request = encodeRequest(code, data);
    const qint64 sentAt = steadyMs();
    if (!m_port.write(request))
        return 0;
    const bool tracing = linkTracing();
    if (tracing)
        linkTrace(true, request, commandName(code, data), QStringLiteral("sent"));
    runLinkWaitHook(); // the answer waits in the device meanwhile
    // Register reads and writes can be repeated: after a time-out of a drive
    // that has been answering, the request goes once more and an answer to
    // either is taken while a late one can still come.
    const bool repeatable = code == kCmdReadRegister || code == kCmdWriteRegister;
    bool repeated = false;
    QByteArray in;
    QElapsedTimer waited;
    waited.start();
    const int answerMs = answerTimeoutMs(2 * kCommandFrameBytes);
    int timeoutMs = answerMs;
    for (;;) {
        const int left = timeoutMs - int(waited.elapsed());
        if (left <= 0) {
            if (repeatable && m_trusted && !repeated) {
                repeated = true;
                if (!m_port.write(request))
                    return 0;
                if (tracing) {
                    linkTrace(false, QByteArray(), QStringLiteral("no answer to ") + commandName(code, data),
                              QStringLiteral("time-out"), true);
                    linkTrace(true, request, commandName(code, data), QStringLiteral("sent again"));
                }
                timeoutMs += kLateAnswerWaitMs;
                continue;
            }
            if (tracing)
                linkTrace(false, in, QStringLiteral("no answer to ") + commandName(code, data),
                          in.isEmpty() ? QStringLiteral("time-out") : QStringLiteral("time-out; these bytes are no answer"),
                          true);
            if (repeated)
                m_trusted = false; // nothing for the whole wait: silent, fail fast from now on
            else
                noteTimeout(sentAt);
            return 0;
        }
        if (!m_port.read(in, std::min(left, kQuietAfterLateAnswerMs)))
            return 0;
        if (repeated)
            runLinkWaitHook();
        CommandFrame frame;
        for (;;) {
            const QByteArray before = tracing ? in : QByteArray();
            if (!takeCommandFrame(in, kResponseSync, &frame))
                break;
            const bool answers = answersRequest(code, data, frame);
            if (tracing) {
                const qsizetype end = before.size() - in.size();
                if (end > kCommandFrameBytes)
                    linkTrace(false, before.left(end - kCommandFrameBytes), QStringLiteral("not a frame (noise or bad CRC)"),
                              QStringLiteral("dropped"), true);
                linkTrace(false, before.mid(end - kCommandFrameBytes, kCommandFrameBytes), commandAnswerName(code, frame),
                          answers ? QStringLiteral("taken")
                                  : QStringLiteral("dropped by the late-answer guard (answers an earlier request)"),
                          !answers || frame.refused);
            }
            if (!answers) {
                // A late answer to an earlier request. The drive answers in
                // order and is answering again: this request's answer is next,
                // so it gets its full answer time from now, within the late
                // wait (a peer that sends nothing but old answers ends too).
                timeoutMs = std::max(timeoutMs, std::min(int(waited.elapsed()) + answerMs, answerMs + kLateAnswerWaitMs));
                continue;
            }
            // What follows the answer (the start of a sample stream) stays for the receiver.
            m_samples = in;
            noteAnswered();
            m_silentGuards = 0;
            if (frame.refused) {
                m_lastRefusal = std::max<int>(1, frame.data[0]);
                return 0;
            }
            if (response4)
                std::memcpy(response4, frame.data.data(), 4);
            return 1;
        }
    }
}

void SerialLinkDriver::pumpLocked()
{
    if (!m_port.isOpen() || m_port.isGone())
        return;
    m_port.read(m_samples, 0);
    // Answers inside the stream (to a stop sent while streaming) are no samples.
    CommandFrame frame;
    while (m_samples.size() >= kCommandFrameBytes && uint8_t(m_samples[0]) == kResponseSync &&
           decodeCommandFrame(m_samples.constData(), kResponseSync, &frame))
        m_samples.remove(0, kCommandFrameBytes);
}

int SerialLinkDriver::receiverBytesLocked() const
{
    // The receiver calls receive() once kSampleFrameBytes wait; our frames
    // are longer on the wire, so it is told that many only when a whole one
    // may be there.
    constexpr int beyondThreshold = protocol::kSampleFrameBytes - dr420::kSampleFrameBytes;
    return std::max(0, int(m_samples.size()) - beyondThreshold);
}

int SerialLinkDriver::bytesAvailable()
{
    std::lock_guard<std::mutex> rx(m_rx);
    pumpLocked();
    return receiverBytesLocked();
}

int SerialLinkDriver::missedFrames()
{
    std::lock_guard<std::mutex> rx(m_rx);
    return m_missedFrames;
}

int SerialLinkDriver::receive(uint8_t *data64, uint32_t *unread, int)
{
    std::lock_guard<std::mutex> rx(m_rx);
    pumpLocked();
    if (m_samples.size() < protocol::kSampleFrameBytes)
        return 0;
    if (isValidSampleFrame(m_samples.constData())) {
        const uint16_t sequence = sampleFrameSequence(m_samples.constData());
        m_missedFrames = m_sequenceKnown ? framesMissing(m_nextSequence, sequence) : 0;
        m_nextSequence = uint16_t(sequence + 1);
        m_sequenceKnown = true;
        std::memcpy(data64, m_samples.constData() + kSampleDataOffset, 64);
        m_samples.remove(0, protocol::kSampleFrameBytes);
        if (unread)
            *unread = uint32_t(receiverBytesLocked());
        traceSamples(1, 0, m_missedFrames);
        return 1;
    }
    const int skipped = resyncSkip(m_samples);
    m_samples.remove(0, skipped);
    traceSamples(0, skipped, 0);
    if (unread)
        *unread = uint32_t(receiverBytesLocked());
    return 0;
}

void SerialLinkDriver::traceSamples(int frames, int skipped, int missed)
{
    // Sample frames come hundreds a second: the monitor gets a count a second.
    if (!linkTracing())
        return;
    m_tracedFrames += frames;
    m_tracedSkipped += skipped;
    m_tracedMissed += missed;
    const qint64 now = steadyMs();
    if (m_tracedSince == 0)
        m_tracedSince = now;
    if (now - m_tracedSince < 1000)
        return;
    QString happened = QStringLiteral("taken");
    if (m_tracedMissed)
        happened += QStringLiteral("; %1 frame(s) lost (gaps in the frame numbers)").arg(m_tracedMissed);
    if (m_tracedSkipped)
        happened += QStringLiteral("; %1 bytes skipped to find the next frame").arg(m_tracedSkipped);
    linkTrace(false, QByteArray(), QStringLiteral("%1 sample frames in %2 ms").arg(m_tracedFrames).arg(now - m_tracedSince),
              happened, m_tracedSkipped > 0 || m_tracedMissed > 0);
    m_tracedFrames = 0;
    m_tracedSkipped = 0;
    m_tracedMissed = 0;
    m_tracedSince = now;
}

} // namespace dr420
