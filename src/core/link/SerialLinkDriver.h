#pragma once

#include "Link.h"
#include "RtuMaster.h"
#include "SerialPort.h"

#include <QByteArray>
#include <atomic>
#include <mutex>

namespace dr420 {

// The link over a real serial device: Modbus RTU register access (RS485) and
// the command protocol with its sample stream (RS232) of docs/protocol.md.
//
// Threads: the user-interface thread sends commands and register requests;
// the oscilloscope's receive thread calls bytesAvailable/receive meanwhile.
// Sending takes the transmit lock, reading the device the receive lock
// (always in that order), so command 52 can go out while the receiver waits.
class SerialLinkDriver final : public LinkDriver
{
public:
    SerialLinkDriver();
    ~SerialLinkDriver() override;

    int open(int port, int baud, int parity, int dataBits, int stopCode) override;
    void close() override;
    int readRegister(uint8_t station, uint16_t address, uint32_t *value) override;
    int writeRegister(uint8_t station, uint16_t address, uint16_t value) override;
    void readRegisters(uint8_t station, uint16_t first, int count, RegisterRead *out) override;
    bool driveSilent() override;
    int bytesAvailable() override;
    int receive(uint8_t *data64, uint32_t *unread, int reserved) override;
    int command(uint8_t code, const uint8_t *data4, uint8_t *response4) override;
    QString lastOpenError() const override;
    bool deviceGone() override;
    int lastStatus() const override { return m_lastStatus.load(); }
    int lastRefusal() const override { return m_lastRefusal.load(); }

    // Opens a device path directly (command-line tools, tests).
    int openDevice(const QString &device, int baud, int stopCode);
    // Every COM port number opens this device instead (a path given on a
    // command line); empty restores the COM port map.
    void setDeviceOverride(const QString &device) { m_deviceOverride = device; }
    QString device() const;

    // Status codes of the register operations (0 is success).
    enum Status { Ok = 0, NoAnswer = 1, Refused = 2, DeviceGone = 3, NotOpen = 4 };

    // RS232: time allowed for the drive to start answering, beyond the
    // frames' wire time. (RS485 learns it: RtuMaster.)
    static constexpr int kAnswerTimeoutMs = 100;
    // RS232 late answers (docs/protocol.md): after a time-out of a drive that
    // has been answering, a register read or write is sent once more and an
    // answer that echoes it is still taken up to kLateAnswerWaitMs later.
    static constexpr int kLateAnswerWaitMs = 1500;
    // RS232 commands other than register access: after their time-out the
    // next request waits up to kLateAnswerMs after the old one was sent.
    static constexpr int kLateAnswerMs = 600;
    static constexpr int kQuietAfterLateAnswerMs = 20;
    static constexpr int kSilentGuardsBeforeNoGuard = 2;

private:
    int exchange(uint8_t code, const uint8_t *data4, uint8_t *response4);
    void awaitLateAnswer();
    void noteTimeout(qint64 sentAtMs);
    void guardFrom(qint64 sentAtMs);
    void noteAnswered();
    void pumpLocked();
    // Reads what waits (for the traffic monitor, when it listens) and drops it.
    void dropStale();
    void traceSamples(int frames, int skipped, int missed);
    void closeLocked();
    int answerTimeoutMs(int frameBytes) const;

    mutable std::mutex m_tx;
    mutable std::mutex m_rx;
    SerialPort m_port;
    RtuMaster m_rtu{m_port}; // RS485 (both locks held)
    QByteArray m_samples; // received bytes of the sample stream not yet taken
    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_lastStatus{NotOpen};
    std::atomic<int> m_lastRefusal{0};
    int note(int status, int refusal = 0)
    {
        m_lastStatus = status;
        m_lastRefusal = refusal;
        return status;
    }
    QString m_openError;
    // Late-answer guard (both locks held).
    bool m_guardPending = false;
    qint64 m_guardUntilMs = 0;     // steady clock
    bool m_trusted = false;        // answering since the port opened, not silent since
    qint64 m_lastAnswerMs = 0;     // steady clock, the last answer taken (kept across a reopen)
    QString m_lastAnsweredDevice;
    int m_silentGuards = 0;
    QString m_deviceOverride;
    // Sample frames counted for the traffic monitor (receive lock).
    int m_tracedFrames = 0;
    int m_tracedSkipped = 0;
    qint64 m_tracedSince = 0;

    // Sample frame numbers (receive lock): a gap is frames lost, whose time
    // the samples after them must not take.
public:
    int missedFrames() override;

private:
    int receiverBytesLocked() const;
    uint16_t m_nextSequence = 0;
    bool m_sequenceKnown = false; // false until a 51 or the first frame says where the count is
    int m_missedFrames = 0;
    int m_tracedMissed = 0;
};

} // namespace dr420
