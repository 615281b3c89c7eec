#include "RtuMaster.h"

#include "Link.h"
#include "LinkTrace.h"
#include "Protocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sys/prctl.h>

namespace dr420 {

using namespace protocol;

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Length of a frame that may start at `b` (`n` bytes there): 0 when none of
// a known function can start here, -1 when more bytes must come to tell.
int frameLength(const uint8_t *b, qsizetype n)
{
    if (n < 2)
        return -1;
    if (b[0] == 0 || b[0] > 247)
        return 0; // no station answers as 0 (broadcast) or above 247
    const uint8_t f = b[1];
    if (f & 0x80)
        return (f & 0x7F) >= 1 && (f & 0x7F) <= 0x18 ? 5 : 0;
    switch (f) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        if (n < 3)
            return -1;
        return b[2] ? 5 + b[2] : 0;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 8;
    default:
        return 0;
    }
}

uint8_t byteAt(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

} // namespace

RtuMaster::RtuMaster(SerialPort &port)
    : m_port(&port)
{
}

void RtuMaster::reset()
{
    *this = RtuMaster(*m_port);
}

// --- timing -----------------------------------------------------------------

qint64 RtuMaster::wireUs(int bytes) const
{
    return qint64(std::ceil(1e6 * wireSeconds(bytes, m_port->baud(), m_port->stopBits())));
}

qint64 RtuMaster::t35Us() const
{
    // 3.5 characters; above 19200 bit/s the fixed 1.75 ms the serial line
    // recommendation gives, since a UART's timer cannot resolve less.
    if (m_port->baud() > 19200 || m_port->baud() <= 0)
        return 1750;
    return qint64(std::ceil(3.5 * (9 + m_port->stopBits()) * 1e6 / m_port->baud()));
}

qint64 RtuMaster::rtoUs() const
{
    if (!m_haveRtt)
        return qint64(kInitialAnswerMs) * 1000;
    const qint64 rto = m_srttUs + std::max<qint64>(1000, 4 * m_rttvarUs);
    return std::clamp<qint64>(rto, qint64(kMinAnswerMs) * 1000, qint64(kMaxAnswerMs) * 1000);
}

qint64 RtuMaster::answerWaitUs(const Request &request) const
{
    const qint64 wire = wireUs(int(request.frame.size()) + request.answerBytes);
    if (m_trusted)
        return wire + rtoUs();
    // Not answering (yet): the first request after opening gets a generous
    // wait, later ones a short try, so that a dead line fails fast.
    if (m_untrustedTries == 0)
        return wire + std::max(rtoUs(), qint64(kInitialAnswerMs) * 1000);
    return wire + std::min(rtoUs(), qint64(kSilentTryMs) * 1000);
}

// --- requests and their answers ---------------------------------------------

RtuMaster::Request RtuMaster::request(uint8_t station, uint8_t function, uint16_t address, uint16_t word)
{
    Request r;
    const uint8_t pdu[6] = {station, function, uint8_t(address >> 8), uint8_t(address & 0xFF), uint8_t(word >> 8),
                            uint8_t(word & 0xFF)};
    r.frame = withCrc(pdu, 6);
    r.station = station;
    r.function = function;
    r.address = address;
    return r;
}

RtuMaster::Request RtuMaster::readRequest(uint8_t station, uint16_t first, int count)
{
    Request r = request(station, 0x03, first, uint16_t(count));
    r.count = count;
    r.answerBytes = 5 + 2 * count;
    return r;
}

RtuMaster::Request RtuMaster::writeRequest(uint8_t station, uint16_t address, uint16_t value)
{
    Request r = request(station, 0x06, address, value);
    r.value = value;
    r.answerBytes = 8; // the echo
    return r;
}

RtuMaster::Fit RtuMaster::fit(const Request &request, const QByteArray &frame)
{
    if (frame.size() < 5 || byteAt(frame, 0) != request.station)
        return Fit::None;
    if (frame.size() == 5 && byteAt(frame, 1) == (request.function | 0x80))
        return Fit::Refusal;
    if (request.function == 0x03)
        return frame.size() == request.answerBytes && byteAt(frame, 1) == 0x03 && byteAt(frame, 2) == 2 * request.count
                   ? Fit::Answer
                   : Fit::None;
    return frame == request.frame ? Fit::Answer : Fit::None; // a write is answered by its echo
}

bool RtuMaster::confusable(const Request &a, const Request &b)
{
    if (a.frame == b.frame)
        return false; // the same request: either answer is the one wanted
    return a.station == b.station && a.function == 0x03 && b.function == 0x03 && a.count == b.count;
}

QString RtuMaster::describe(const Request &request) const
{
    if (request.function == 0x06)
        return QStringLiteral("write %1 = %2").arg(registerName(request.address), hexWord(request.value));
    if (request.count == 1)
        return QStringLiteral("read %1").arg(registerName(request.address));
    return QStringLiteral("read %1 registers from %2").arg(request.count).arg(registerName(request.address));
}

namespace {
QString describeFrame(const QByteArray &frame)
{
    const uint8_t station = uint8_t(frame[0]);
    const uint8_t function = uint8_t(frame[1]);
    if (function & 0x80)
        return QStringLiteral("station %1: exception %2").arg(station).arg(uint8_t(frame[2]), 2, 10, QLatin1Char('0'));
    if (function == 0x03 && frame.size() == 7)
        return QStringLiteral("station %1: answer %2").arg(station).arg(hexWord(uint16_t((uint8_t(frame[3]) << 8) | uint8_t(frame[4]))));
    if (function == 0x03)
        return QStringLiteral("station %1: answer, %2 registers").arg(station).arg(uint8_t(frame[2]) / 2);
    if (function == 0x06)
        return QStringLiteral("station %1: write echoed").arg(station);
    return QStringLiteral("station %1: function 0x%2").arg(station).arg(function, 2, 16, QLatin1Char('0'));
}
} // namespace

// --- the line -----------------------------------------------------------------

bool RtuMaster::pull(qint64 waitUs)
{
    QByteArray got;
    if (!m_port->readUs(got, std::max<qint64>(0, waitUs)))
        return false;
    if (!got.isEmpty()) {
        m_in += got;
        m_inParts.push_back(int(got.size()));
        m_lineBusyUs = nowUs();
    }
    return true;
}

bool RtuMaster::nextFrame(QByteArray *frame, std::vector<int> *parts, bool flush)
{
    const auto *b = reinterpret_cast<const uint8_t *>(m_in.constData());
    const qsizetype n = m_in.size();
    qsizetype partial = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const int length = frameLength(b + i, n - i);
        if (length == 0)
            continue;
        if (length < 0 || i + length > n) {
            if (partial < 0)
                partial = i;
            continue;
        }
        if (!crcMatches(m_in.constData() + i, length))
            continue;
        if (i > 0)
            dropNoise(i);
        *frame = m_in.left(length);
        *parts = takeParts(length);
        m_in.remove(0, length);
        return true;
    }
    // No whole frame: what cannot begin one is noise now; the rest is noise
    // too once the line has fallen silent.
    const qsizetype noise = flush || partial < 0 ? n : partial;
    if (noise > 0)
        dropNoise(noise);
    return false;
}

std::vector<int> RtuMaster::takeParts(qsizetype bytes)
{
    std::vector<int> parts;
    while (bytes > 0 && !m_inParts.empty()) {
        const int take = int(std::min<qsizetype>(bytes, m_inParts.front()));
        parts.push_back(take);
        bytes -= take;
        if (take == m_inParts.front())
            m_inParts.erase(m_inParts.begin());
        else
            m_inParts.front() -= take;
    }
    return parts;
}

void RtuMaster::dropNoise(qsizetype bytes)
{
    const QByteArray noise = m_in.left(bytes);
    const std::vector<int> parts = takeParts(bytes);
    m_in.remove(0, bytes);
    m_listenNext = true; // something is wrong on the line: look for copies again
    if (linkTracing())
        linkTrace(false, noise, QStringLiteral("noise (%1 bytes, no frame)").arg(noise.size()), QStringLiteral("dropped"),
                  true);
}

void RtuMaster::traceFrame(const QByteArray &frame, const std::vector<int> &parts, const QString &what,
                           const QString &fate, bool error)
{
    if (!linkTracing())
        return;
    if (parts.size() <= 1) {
        linkTrace(false, frame, what, fate, error);
        return;
    }
    int at = 0;
    const int count = int(parts.size());
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = frame.mid(at, parts[size_t(i)]);
        at += parts[size_t(i)];
        if (i + 1 < count)
            linkTrace(false, bytes, QStringLiteral("part %1 of %2 of a frame").arg(i + 1).arg(count),
                      QStringLiteral("held: the rest follows"));
        else
            linkTrace(false, bytes, QStringLiteral("part %1 of %2: %3").arg(i + 1).arg(count).arg(what), fate, error);
    }
}

void RtuMaster::passOver(const QByteArray &frame, const std::vector<int> &parts, const Request *waiting)
{
    const qint64 now = nowUs();
    dropExpired();
    for (Outstanding &o : m_outstanding) {
        if (fit(o.request, frame) != Fit::None) {
            ++o.answers;
            traceFrame(frame, parts, describeFrame(frame) + QStringLiteral(" (late, to ") + describe(o.request) + QLatin1Char(')'),
                       QStringLiteral("dropped by the late-answer guard"), true);
            return;
        }
    }
    for (auto t = m_taken.rbegin(); t != m_taken.rend() && now - t->endUs < kCopyHorizonUs; ++t) {
        if (t->frame == frame) {
            // Only the copy of the last answer, inside the quiet window a
            // drive known to send copies gets, is where a copy belongs.
            // Anywhere else it shows copies that may have passed for answers
            // (and moved the answers after them along) within the horizon.
            if (!(m_doubles && t == m_taken.rbegin() && now < m_quietUntilUs))
                markDirty(now - kCopyHorizonUs);
            noteCopy(now - t->endUs);
            traceFrame(frame, parts,
                       describeFrame(frame) + QStringLiteral(" (a copy of the answer %1 ms before)").arg((now - t->endUs) / 1000),
                       QStringLiteral("doubled: dropped"), true);
            return;
        }
    }
    m_listenNext = true;
    const uint8_t function = byteAt(frame, 1) & 0x7F;
    if ((function == 0x03 || function == 0x06) && byteAt(frame, 0) == m_station) {
        // An answer of ours nobody is owed: something passed for another's.
        // Answers get a quiet window from now, as from a drive that sends copies.
        markDirty(now - kCopyHorizonUs);
        m_doubles = true;
    }
    const bool ours = waiting ? byteAt(frame, 0) == waiting->station : true;
    QString fate = QStringLiteral("dropped");
    if (!ours)
        fate = QStringLiteral("dropped: not the station asked");
    else if (waiting)
        fate = QStringLiteral("dropped: not the answer to ") + describe(*waiting);
    traceFrame(frame, parts, describeFrame(frame), fate, true);
}

void RtuMaster::markDirty(qint64 sinceUs)
{
    // Answers taken after this were taken with it seen: only earlier ones are in doubt.
    m_dirtySinceUs = m_dirtySinceUs ? std::min(m_dirtySinceUs, sinceUs) : std::max<qint64>(1, sinceUs);
    m_dirtyUntilUs = nowUs();
}

void RtuMaster::noteCopy(qint64 delayUs)
{
    m_doubles = true;
    m_copyDelayUs = std::max(m_copyDelayUs, delayUs);
}

qint64 RtuMaster::doubleQuietUs() const
{
    return std::min<qint64>(qint64(kMaxAnswerMs) * 1000,
                            std::max<qint64>(qint64(kDoubleQuietMinMs) * 1000, 2 * m_copyDelayUs + 10000));
}

void RtuMaster::noteTaken(const QByteArray &frame, qint64 sentUs, bool firstTry, int requestBytes)
{
    const qint64 now = nowUs();
    if (firstTry) {
        // The drive's own answer time, without the frames' wire time; only
        // from requests sent once, whose answer is known to be to that send.
        const qint64 sample = std::max<qint64>(0, now - sentUs - wireUs(requestBytes + int(frame.size())));
        if (!m_haveRtt) {
            m_srttUs = sample;
            m_rttvarUs = sample / 2;
            m_haveRtt = true;
        } else {
            m_rttvarUs = (3 * m_rttvarUs + std::abs(m_srttUs - sample)) / 4;
            m_srttUs = (7 * m_srttUs + sample) / 8;
        }
    }
    m_trusted = true;
    m_gaveUp = false;
    m_untrustedTries = 0;
    m_firstUnansweredUs = 0;
    m_taken.push_back({frame, now});
    while (m_taken.size() > 16)
        m_taken.pop_front();
    // A copy of this answer must not meet the next request: after the first
    // answer (and after anything odd) listen long enough to catch one; from
    // a drive known to send copies, every answer gets its quiet window.
    if (m_doubles)
        m_quietUntilUs = std::max(m_quietUntilUs, now + doubleQuietUs());
    else if (m_listenNext)
        m_quietUntilUs = std::max(m_quietUntilUs, now + qint64(kDoubleListenMs) * 1000);
    m_listenNext = false;
}

bool RtuMaster::awaitSilence(qint64 untilUs, qint64 quietUs, bool quietWindow)
{
    // A silence of 1.75 ms is timed by sleeping: the default 50 us of timer
    // slack on every wake-up would be a fair part of it.
    thread_local const bool exactSleeps = prctl(PR_SET_TIMERSLACK, 1UL) == 0;
    (void)exactSleeps;
    for (;;) {
        QByteArray frame;
        std::vector<int> parts;
        while (nextFrame(&frame, &parts, false))
            passOver(frame, parts, nullptr);
        const qint64 now = nowUs();
        const qint64 ready =
            std::max(m_lineBusyUs + std::max(t35Us(), quietUs), quietWindow ? m_quietUntilUs : 0);
        if (now >= ready) {
            while (nextFrame(&frame, &parts, true))
                passOver(frame, parts, nullptr);
            return true;
        }
        if (now >= untilUs)
            return false;
        if (!pull(std::min<qint64>(ready - now, 20000)))
            return false;
        if (ready - now > 5000)
            runLinkWaitHook(); // a long quiet window: the progress dialog keeps painting
    }
}

void RtuMaster::dropExpired()
{
    const qint64 now = nowUs();
    m_outstanding.erase(std::remove_if(m_outstanding.begin(), m_outstanding.end(),
                                       [now](const Outstanding &o) { return o.answers >= o.sends || now >= o.untilUs; }),
                        m_outstanding.end());
}

RtuMaster::Outstanding *RtuMaster::owedRefusal(const Request &request)
{
    // An exception says nothing of the request it refuses but its function.
    dropExpired();
    for (Outstanding &o : m_outstanding)
        if (o.request.frame != request.frame && o.request.station == request.station &&
            o.request.function == request.function)
            return &o;
    return nullptr;
}

RtuMaster::Outstanding *RtuMaster::owedTo(const Request &request)
{
    dropExpired();
    for (Outstanding &o : m_outstanding)
        if (confusable(o.request, request))
            return &o;
    return nullptr;
}

RtuMaster::Outstanding &RtuMaster::entryFor(const Request &request)
{
    for (Outstanding &o : m_outstanding)
        if (o.request.frame == request.frame)
            return o;
    while (m_outstanding.size() >= 16)
        m_outstanding.pop_front();
    m_outstanding.push_back({request, 0, 0, 0});
    return m_outstanding.back();
}

void RtuMaster::absorbPending()
{
    if (!pull(0))
        return;
    QByteArray frame;
    std::vector<int> parts;
    while (nextFrame(&frame, &parts, false))
        passOver(frame, parts, nullptr);
}

int RtuMaster::clearOwed(const Request &request)
{
    absorbPending();
    Outstanding *owed = owedTo(request);
    if (!owed)
        return Ok;
    if (!m_trusted) {
        // Not answering now, and owing an answer that would pass for this
        // request's: ask the owed request again instead. The drive answers
        // in order, so once it answers that, whatever else it still owes
        // comes within an answer time.
        const Request fence = owed->request;
        QByteArray ignored;
        const int status = transact(fence, &ignored, false);
        if (status != Ok && status != Refused)
            return status;
        const qint64 soon = nowUs() + rtoUs();
        for (Outstanding &o : m_outstanding)
            o.untilUs = std::min(o.untilUs, soon);
    }
    // An answering drive owes it soon (the second send of a request that
    // timed out): wait for it, or until it can no longer come.
    while (const Outstanding *o = owedTo(request)) {
        const qint64 now = nowUs();
        if (!pull(std::min<qint64>(o->untilUs - now, 20000)))
            return DeviceGone;
        QByteArray frame;
        std::vector<int> parts;
        while (nextFrame(&frame, &parts, false))
            passOver(frame, parts, nullptr);
        runLinkWaitHook();
    }
    return Ok;
}

bool RtuMaster::send(const Request &request, bool again)
{
    m_station = request.station;
    if (!m_port->write(request.frame))
        return false;
    const qint64 now = nowUs();
    m_lineBusyUs = now + wireUs(int(request.frame.size()));
    if (request.function == 0x03)
        m_lastCount = request.count;
    Outstanding &owed = entryFor(request);
    ++owed.sends;
    owed.untilUs = std::max(owed.untilUs, now + answerWaitUs(request) + qint64(kLateWaitMs) * 1000);
    if (linkTracing())
        linkTrace(true, request.frame, describe(request),
                  QStringLiteral("%1 (answer time-out %2 ms)")
                      .arg(again ? QStringLiteral("sent again") : QStringLiteral("sent"))
                      .arg((answerWaitUs(request) + 999) / 1000));
    return true;
}

int RtuMaster::transact(const Request &request, QByteArray *answer, bool mayRetry)
{
    if (!m_port->isOpen())
        return NotOpen;
    if (m_port->isGone())
        return DeviceGone;
    const auto failed = [this] { return m_port->isGone() ? DeviceGone : NoAnswer; };
    if (clearOwed(request) != Ok) {
        linkTrace(false, QByteArray(), QStringLiteral("not sent: ") + describe(request),
                  QStringLiteral("an answer of its shape is still owed to another request"), true);
        return failed();
    }
    const qint64 start = nowUs();
    if (!awaitSilence(start + qint64(kLateWaitMs) * 1000)) {
        if (!m_port->isGone())
            linkTrace(false, QByteArray(), QStringLiteral("the line never fell silent before ") + describe(request),
                      QStringLiteral("not sent"), true);
        return failed();
    }
    if (!send(request, false))
        return failed();
    qint64 sentUs = nowUs();
    const qint64 firstSentUs = sentUs;
    if (m_firstUnansweredUs == 0)
        m_firstUnansweredUs = firstSentUs;
    // Given up this long after the first request that went unanswered, so
    // that a silent drive ends a run in time whatever was tried meanwhile.
    const qint64 lateUntil = m_firstUnansweredUs + qint64(kLateWaitMs) * 1000;
    const bool trusted = m_trusted;
    bool retried = false;
    qint64 deadline = sentUs + answerWaitUs(request);
    runLinkWaitHook(); // the answer waits in the device meanwhile
    for (;;) {
        QByteArray frame;
        std::vector<int> parts;
        while (nextFrame(&frame, &parts, false)) {
            const Fit got = fit(request, frame);
            if (got == Fit::None) {
                passOver(frame, parts, &request);
                continue;
            }
            if (Outstanding *owner = got == Fit::Refusal ? owedRefusal(request) : owedTo(request)) {
                // It may as well be the late answer another request is owed:
                // it goes to that one, and this request waits for its own.
                ++owner->answers;
                traceFrame(frame, parts,
                           describeFrame(frame) + QStringLiteral(" (may be the late answer to ") + describe(owner->request) +
                               QLatin1Char(')'),
                           QStringLiteral("dropped by the late-answer guard"), true);
                m_trusted = true;
                continue;
            }
            traceFrame(frame, parts, describeFrame(frame),
                       got == Fit::Answer ? QStringLiteral("taken") : QStringLiteral("taken: refused"),
                       got == Fit::Refusal);
            noteTaken(frame, sentUs, !retried, int(request.frame.size()));
            ++entryFor(request).answers; // a second send may still be answered: owed until then
            dropExpired();
            *answer = frame;
            return got == Fit::Answer ? Ok : Refused;
        }
        const qint64 now = nowUs();
        if (now >= deadline) {
            // A frame still coming in gets the time its bytes need.
            if (!m_in.isEmpty() && now - m_lineBusyUs < qint64(kByteGapMs) * 1000) {
                if (!pull(std::min<qint64>(m_lineBusyUs + qint64(kByteGapMs) * 1000 - now, 20000)))
                    return failed();
                continue;
            }
            while (nextFrame(&frame, &parts, true))
                passOver(frame, parts, &request);
            m_listenNext = true;
            if (mayRetry && trusted && !retried && now < lateUntil) {
                linkTrace(false, QByteArray(), QStringLiteral("no answer to ") + describe(request),
                          QStringLiteral("time-out after %1 ms").arg((now - sentUs) / 1000), true);
                if (!awaitSilence(lateUntil) || !send(request, true))
                    return failed();
                sentUs = nowUs();
                retried = true;
                // Either send's answer is this request's: take one until the
                // late wait is over (the drive answers in order).
                deadline = std::max(lateUntil, sentUs + answerWaitUs(request));
                continue;
            }
            linkTrace(false, QByteArray(), QStringLiteral("no answer to ") + describe(request),
                      retried ? QStringLiteral("time-out: the drive stopped answering")
                              : QStringLiteral("time-out after %1 ms").arg((now - sentUs) / 1000),
                      true);
            // Its answer may still come: it goes to this request, not to the
            // next one of its shape, for another late wait.
            Outstanding &owed = entryFor(request);
            owed.untilUs = std::max(owed.untilUs, now + qint64(kLateWaitMs) * 1000);
            if (retried || (trusted && now >= lateUntil)) {
                // Silent for the whole late wait: fail fast from now on.
                m_trusted = false;
                m_gaveUp = true;
                m_untrustedTries = 1; // the generous first wait is for a port just opened
            } else if (!m_trusted) {
                ++m_untrustedTries;
            }
            return failed();
        }
        if (!pull(std::min<qint64>(deadline - now, 20000)))
            return failed();
        if (retried)
            runLinkWaitHook();
    }
}

// --- reads and writes ------------------------------------------------------------

int RtuMaster::chooseBlock(uint8_t station, int remaining) const
{
    // Consecutive reads differ in length where the drive takes blocks, so
    // that a copy or a late answer of the one before cannot pass for this
    // one's; nor may it share the length of an answer still due.
    int b = std::min(m_cap, remaining);
    const auto taken = [&](int n) {
        if (n == m_lastCount)
            return true;
        for (const Outstanding &o : m_outstanding)
            if (o.request.station == station && o.request.function == 0x03 && o.request.count == n)
                return true;
        return false;
    };
    while (b > 1 && taken(b))
        --b;
    return b;
}

int RtuMaster::read(uint8_t station, uint16_t first, int count, Register *out)
{
    // A copy or an answer nobody is owed, seen after some answers were
    // taken, may have passed for one of them (and moved the rest along):
    // whatever this run took since the answer it copies is read again,
    // after the quiet window a drive seen sending copies now gets. What
    // comes at once after the last answer is looked at before the run is
    // done; the next request would wait for that silence anyway.
    std::vector<qint64> takenAt(size_t(std::max(count, 0)), 0);
    m_dirtySinceUs = 0;
    readOnce(station, first, count, out, takenAt.data());
    for (int round = 0; round < 2 && !m_gaveUp; ++round) {
        // Reads of one length in a row, the answer to the last may still be
        // on its way if a copy moved them all along: give it an answer time.
        const qint64 quiet = count > 1 && m_lastCount == 1 && m_haveRtt
                                 ? std::min(rtoUs(), m_srttUs + 2 * m_rttvarUs) + wireUs(7) + t35Us()
                                 : 0;
        awaitSilence(nowUs() + qint64(kLateWaitMs) * 1000, quiet, false);
        if (m_dirtySinceUs == 0)
            break;
        const qint64 since = m_dirtySinceUs;
        const qint64 until = m_dirtyUntilUs;
        m_dirtySinceUs = 0;
        const auto inDoubt = [&](int i) { return takenAt[size_t(i)] >= since && takenAt[size_t(i)] <= until; };
        for (int at = 0; at < count;) {
            if (!inDoubt(at)) {
                ++at;
                continue;
            }
            int n = 1;
            while (at + n < count && inDoubt(at + n))
                ++n;
            if (linkTracing())
                linkTrace(false, QByteArray(), QStringLiteral("%1 register(s) from %2 may have taken a copy").arg(n).arg(registerName(uint16_t(first + at))),
                          QStringLiteral("read again"), true);
            readOnce(station, uint16_t(first + at), n, out + at, takenAt.data() + at);
            at += n;
        }
    }
    for (int i = 0; i < count; ++i)
        if (out[i].status != Ok)
            return out[i].status;
    return Ok;
}

void RtuMaster::readOnce(uint8_t station, uint16_t first, int count, Register *out, qint64 *takenAt)
{
    const auto fail = [&](int from, int to, int status, int refusal) {
        for (int i = from; i < to; ++i) {
            out[i] = Register{0, status, refusal};
            takenAt[i] = status == Refused ? nowUs() : 0;
        }
    };
    int at = 0;
    while (at < count) {
        if (m_gaveUp && at > 0) {
            // Silent: the rest of this run is not asked for one by one.
            fail(at, count, NoAnswer, 0);
            break;
        }
        const int b = chooseBlock(station, count - at);
        const Request request = readRequest(station, uint16_t(first + at), b);
        QByteArray answer;
        const int status = transact(request, &answer, b <= m_proven);
        if (status == Ok) {
            m_proven = std::max(m_proven, b);
            const qint64 now = nowUs();
            for (int i = 0; i < b; ++i) {
                out[at + i] = Register{uint16_t((byteAt(answer, 3 + 2 * i) << 8) | byteAt(answer, 4 + 2 * i)), Ok, 0};
                takenAt[at + i] = now;
            }
            at += b;
            continue;
        }
        if (status == DeviceGone || status == NotOpen) {
            fail(at, count, status, 0);
            break;
        }
        const int code = status == Refused ? byteAt(answer, 2) : 0;
        if (b > 1 && (status == NoAnswer || code == 2 || code == 3)) {
            if (status == NoAnswer && m_gaveUp) {
                fail(at, count, NoAnswer, 0);
                break;
            }
            if (b > m_proven) {
                // More than this drive takes (refused, or ignored): smaller
                // blocks, down to single registers.
                m_cap = std::max(m_proven, b / 2);
                continue;
            }
            if (status == Refused) {
                // A size it takes, so a register in it is refused: halves,
                // down to the register that is.
                const int half = b / 2;
                readOnce(station, uint16_t(first + at), half, out + at, takenAt + at);
                readOnce(station, uint16_t(first + at + half), b - half, out + at + half, takenAt + at + half);
                at += b;
                continue;
            }
        }
        fail(at, at + b, status, code);
        at += b;
    }
}

int RtuMaster::write(uint8_t station, uint16_t address, uint16_t value, int *refusal)
{
    QByteArray answer;
    const int status = transact(writeRequest(station, address, value), &answer, true);
    if (refusal)
        *refusal = status == Refused ? byteAt(answer, 2) : 0;
    return status;
}

} // namespace dr420
