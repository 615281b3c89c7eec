#pragma once

// Modbus RTU by hand on a serial device: plain termios and frames built here,
// for tests of drives that must not depend on the program's own link.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace dr420::test {

inline qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frame with its CRC-16 (polynomial 0xA001, low byte first).
inline QByteArray withRtuCrc(QByteArray frame)
{
    uint16_t crc = 0xFFFF;
    for (char c : frame) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

inline QByteArray rtuFrame(std::initializer_list<int> bytes)
{
    QByteArray frame;
    for (int b : bytes)
        frame.append(char(b));
    return withRtuCrc(frame);
}

// station, function, then two 16-bit words big-endian (address and count or value).
inline QByteArray rtuRequest(int station, int function, int address, int word)
{
    return rtuFrame({station, function, (address >> 8) & 0xFF, address & 0xFF, (word >> 8) & 0xFF, word & 0xFF});
}

// The device at `baud`, 8-N-2, raw, opened like a program opens its port.
class RawRtuPort
{
public:
    RawRtuPort(const QString &device, int baud)
    {
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
        const speed_t speed = baud == 1200 ? B1200 : baud == 9600 ? B9600 : baud == 19200 ? B19200 : B115200;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tcsetattr(m_fd, TCSANOW, &tio);
        tcflush(m_fd, TCIOFLUSH);
    }
    ~RawRtuPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawRtuPort(const RawRtuPort &) = delete;
    RawRtuPort &operator=(const RawRtuPort &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Writes the bytes at once; returns when (monotonicMs).
    qint64 send(const QByteArray &bytes)
    {
        const qint64 at = monotonicMs();
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size() ? at : -1;
    }

    // Up to `count` bytes, whatever came within `timeoutMs`; *lastMs is when
    // the last of them was read.
    QByteArray read(int count, int timeoutMs, qint64 *lastMs = nullptr)
    {
        QByteArray got;
        const qint64 deadline = monotonicMs() + timeoutMs;
        while (got.size() < count) {
            const qint64 left = deadline - monotonicMs();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, size_t(std::min<qsizetype>(count - got.size(), qsizetype(sizeof buf))));
            if (n > 0) {
                got.append(buf, int(n));
                if (lastMs)
                    *lastMs = monotonicMs();
            }
        }
        return got;
    }

    // True when nothing at all comes for `ms`.
    bool quietFor(int ms) { return read(1, ms).isEmpty(); }

private:
    int m_fd = -1;
};

// A program that prints its device path on its first line and serves until
// SIGTERM (the simulator, the independent peer).
class DeviceProcess
{
public:
    DeviceProcess(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        while (m_process.waitForStarted(10000) && !m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~DeviceProcess() { stop(); }
    DeviceProcess(const DeviceProcess &) = delete;
    DeviceProcess &operator=(const DeviceProcess &) = delete;

    QString path() const { return m_path; }
    qint64 pid() const { return m_process.processId(); }
    // Ends it with SIGTERM unless it has ended; its exit code, or -1 when it
    // did not end normally within 5 s.
    int stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
                return -1;
            }
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool waitForEnd(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }

private:
    QProcess m_process;
    QString m_path;
};

} // namespace dr420::test
