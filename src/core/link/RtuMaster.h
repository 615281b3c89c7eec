#pragma once

#include "SerialPort.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

namespace dr420 {

// Modbus RTU master for drives as they are (docs/protocol.md, "RS485"): only
// functions 0x03 and 0x06, frames told apart by silence, answers slow, late or
// sent twice. Every answer taken is proven to answer the request in hand by
// its shape (station, function, byte count, the echo of a write), and no
// request goes out while an answer of the same shape to another request can
// still come. What it learns of the drive (answer time, largest block,
// doubled answers) lasts until the port is opened again.
//
// Not thread-safe: the link driver calls it with its locks held.
class RtuMaster
{
public:
    enum Status { Ok = 0, NoAnswer = 1, Refused = 2, DeviceGone = 3, NotOpen = 4 };
    struct Register {
        uint16_t value = 0;
        int status = NoAnswer;
        int refusal = 0; // the exception code of a refusal
    };

    explicit RtuMaster(SerialPort &port);

    // Forgets what was learned (a new port, or the same one opened again).
    void reset();
    // Reads `count` consecutive registers into `out`, in blocks as large as
    // the drive takes. Returns the status of the first register that failed
    // (Ok when none did).
    int read(uint8_t station, uint16_t first, int count, Register *out);
    int write(uint8_t station, uint16_t address, uint16_t value, int *refusal);

    // The last request was given up after the late wait: the drive has gone
    // silent, and further requests get one short try until it answers again.
    bool gaveUp() const { return m_gaveUp; }

    // Bounds and starting points (docs/protocol.md).
    static constexpr int kFirstBlock = 16;
    static constexpr int kInitialAnswerMs = 500; // before anything was measured
    static constexpr int kMinAnswerMs = 50;
    static constexpr int kMaxAnswerMs = 1000;
    static constexpr int kSilentTryMs = 100;     // a drive that is not answering
    static constexpr int kLateWaitMs = 1500;     // from a request's first send
    static constexpr int kDoubleListenMs = 100;  // after the first answer, to catch a drive that doubles
    static constexpr int kDoubleQuietMinMs = 100;
    static constexpr int kByteGapMs = 50;        // a drive that stops mid-answer
    static constexpr qint64 kCopyHorizonUs = 1000000; // a copy comes within this of its answer

private:
    struct Request {
        QByteArray frame; // with CRC
        uint8_t station = 0;
        uint8_t function = 0;
        uint16_t address = 0;
        int count = 1;     // registers, for a read
        uint16_t value = 0; // for a write
        int answerBytes = 0;
    };
    struct Outstanding {
        Request request;
        int sends = 0;
        int answers = 0;
        qint64 untilUs = 0;
    };
    struct Taken {
        QByteArray frame;
        qint64 endUs = 0;
    };
    enum class Fit { None, Answer, Refusal };

    static Request request(uint8_t station, uint8_t function, uint16_t address, uint16_t word);
    static Request readRequest(uint8_t station, uint16_t first, int count);
    static Request writeRequest(uint8_t station, uint16_t address, uint16_t value);
    static Fit fit(const Request &request, const QByteArray &frame);
    // Same station, function and answer length: one's answer would pass for the other's.
    static bool confusable(const Request &a, const Request &b);

    // One pass over the registers; `takenAt` gets when each answer was taken.
    void readOnce(uint8_t station, uint16_t first, int count, Register *out, qint64 *takenAt);
    // Something seen says an answer taken since `sinceUs` may not be its request's.
    void markDirty(qint64 sinceUs);
    int chooseBlock(uint8_t station, int remaining) const;
    // One request and its answer, with a second try and the late wait when
    // the drive has been answering. `frame` gets the answer taken.
    int transact(const Request &request, QByteArray *frame, bool mayRetry);

    bool send(const Request &request, bool again);
    // Waits until the line has been silent for t3.5 (or `quietUs`, when
    // longer, and the quiet window unless `quietWindow` is false),
    // handling what arrives meanwhile; false when `untilUs` passed first or
    // the device is gone.
    bool awaitSilence(qint64 untilUs, qint64 quietUs = 0, bool quietWindow = true);
    // Makes sure no answer that would pass for `request`'s is owed to
    // another request: waits for it from an answering drive, asks the owed
    // request again of one that is not. Ok, or why `request` cannot go.
    int clearOwed(const Request &request);
    Outstanding &entryFor(const Request &request);
    // Handles what arrived while nobody listened.
    void absorbPending();
    // The request still owed an answer that would pass for `request`'s.
    Outstanding *owedTo(const Request &request);
    // The request still owed an answer whose exception would pass for `request`'s.
    Outstanding *owedRefusal(const Request &request);
    void dropExpired();
    // Reads what arrives within `waitUs`; false when the device is gone.
    bool pull(qint64 waitUs);
    // Takes the next whole frame from the front of the input (noise before
    // it is traced and dropped); `flush` when the line fell silent, so that
    // a partial frame is noise too.
    bool nextFrame(QByteArray *frame, std::vector<int> *parts, bool flush);
    // The sizes of the reads that brought the first `bytes` bytes of the input.
    std::vector<int> takeParts(qsizetype bytes);
    void dropNoise(qsizetype bytes);
    // A frame that is not the answer in hand: counted for whom it answers,
    // learned from, traced and dropped.
    void passOver(const QByteArray &frame, const std::vector<int> &parts, const Request *waiting);
    void traceFrame(const QByteArray &frame, const std::vector<int> &parts, const QString &what, const QString &fate,
                    bool error);
    void noteTaken(const QByteArray &frame, qint64 sentUs, bool firstTry, int requestBytes);
    void noteCopy(qint64 delayUs);
    qint64 doubleQuietUs() const;

    qint64 t35Us() const;
    qint64 wireUs(int bytes) const;
    qint64 rtoUs() const;
    qint64 answerWaitUs(const Request &request) const;
    QString describe(const Request &request) const;

    SerialPort *m_port; // the driver's, never null
    QByteArray m_in;               // received, not yet taken
    std::vector<int> m_inParts;    // sizes of the reads m_in came in
    qint64 m_lineBusyUs = 0;       // the last byte on the line, either way
    qint64 m_quietUntilUs = 0;     // no request before this (listening for copies)
    bool m_trusted = false;        // answering since the port opened, not given up since
    bool m_gaveUp = false;
    bool m_listenNext = true;      // listen for copies after the next answer
    int m_untrustedTries = 0;      // requests unanswered while not trusted
    qint64 m_firstUnansweredUs = 0; // the first request since the last answer
    // Answer time (microseconds), smoothed as TCP does its round trip.
    bool m_haveRtt = false;
    qint64 m_srttUs = 0;
    qint64 m_rttvarUs = 0;
    int m_cap = kFirstBlock;       // largest block to ask for
    int m_proven = 1;              // largest block answered
    int m_lastCount = 0;           // registers of the last read sent
    bool m_doubles = false;
    qint64 m_copyDelayUs = 0;      // the longest delay of a copy seen
    std::deque<Outstanding> m_outstanding;
    std::deque<Taken> m_taken;     // recent answers, to know their copies
    qint64 m_dirtySinceUs = 0;     // answers taken since then may not be their request's,
    qint64 m_dirtyUntilUs = 0;     // ... until what showed it was seen
    uint8_t m_station = 0;         // of the last request
};

} // namespace dr420
