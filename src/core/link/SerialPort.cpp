#include "SerialPort.h"

#include "common/Messages.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <linux/serial.h>
#include <unistd.h>

namespace dr420 {

namespace {
const struct {
    int rate;
    speed_t speed;
} kSpeeds[] = {
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool isGoneError(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE;
}
} // namespace

unsigned SerialPort::speedConstant(int baud)
{
    for (const auto &s : kSpeeds)
        if (s.rate == baud)
            return s.speed;
    return 0;
}

int SerialPort::rateOfSpeed(unsigned speed)
{
    for (const auto &s : kSpeeds)
        if (s.speed == speed)
            return s.rate;
    return 0;
}

QString describeOpenFailure(const QString &device, int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("%1: permission denied. Add your user to the \"dialout\" group "
                              "(sudo usermod -aG dialout $USER), then log out and in again.")
            .arg(device);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("%1: no such device. Check that the adapter is plugged in and that the "
                              "COM port is mapped to the right device in comports.ini.")
            .arg(device);
    case EBUSY:
    case EWOULDBLOCK:
        return QStringLiteral("%1: the port is in use by another program.").arg(device);
    case EINVAL:
        return QStringLiteral("%1: the port does not support these settings.").arg(device);
    default:
        return QStringLiteral("%1: %2").arg(device, systemErrorText(err));
    }
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::fail(const QString &what, int err)
{
    m_errno = err;
    m_error = what;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return false;
}

QString notALineRefusal(const QString &device)
{
    const QByteArray name = QFile::encodeName(device);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return QString(); // open() says why
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1: not a serial device.").arg(device);
    const unsigned major = ::major(st.st_rdev);
    const unsigned minor = ::minor(st.st_rdev);
    // The controlling terminal, the console, the pty multiplexer and the
    // virtual consoles are terminals of people, never a line to a drive.
    if (major == 5 || (major == 4 && minor < 64))
        return QStringLiteral("%1 is a terminal, not a serial line: frames sent there would reach the screen.").arg(device);
    if (major >= 136 && major <= 143)
        return QString(); // a pseudo-terminal: simulators, test peers, ser2net-like bridges
    // A serial line has a device behind it (a UART, a USB adapter); when
    // sysfs is not there to tell, the device is given the benefit.
    const QString sysfs = QStringLiteral("/sys/dev/char/%1:%2").arg(major).arg(minor);
    if (!QFileInfo::exists(QStringLiteral("/sys/dev/char")) || QFileInfo::exists(sysfs + QStringLiteral("/device")))
        return QString();
    return QStringLiteral("%1 is neither a serial line nor a pseudo-terminal.").arg(device);
}

bool SerialPort::open(const QString &device, int baud, int stopBits)
{
    close();
    m_device = device;
    m_gone = false;
    m_error.clear();
    m_errno = 0;
    const speed_t speed = speedConstant(baud);
    if (device.isEmpty())
        return fail(QStringLiteral("no device is mapped to this COM port"), ENODEV);
    if (speed == 0)
        return fail(describeOpenFailure(device, EINVAL), EINVAL);

    // Decided before opening: opening a terminal can already act on it.
    if (const QString refusal = notALineRefusal(device); !refusal.isEmpty())
        return fail(refusal, ENOTTY);
    m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(describeOpenFailure(device, errno), errno);
    if (!isatty(m_fd))
        return fail(QStringLiteral("%1: not a serial device.").arg(device), ENOTTY);
    // A terminal some session is attached to (a user's shell, under any name).
    pid_t session = 0;
    if (ioctl(m_fd, TIOCGSID, &session) == 0)
        return fail(QStringLiteral("%1 is the terminal of a running session, not a serial line.").arg(device), ENOTTY);
    // Exclusive: an advisory lock every well-behaved serial program honours,
    // and TIOCEXCL against plain opens by other users.
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(describeOpenFailure(device, EBUSY), EBUSY);
    ioctl(m_fd, TIOCEXCL);

    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return fail(describeOpenFailure(device, errno), errno);
    m_saved = tio;
    m_hasSaved = true;
    cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        m_hasSaved = false; // nothing was changed
        return fail(describeOpenFailure(device, err), err);
    }
    tcflush(m_fd, TCIOFLUSH);
    m_baud = baud;
    m_stopBits = stopBits;
    m_lowLatency = requestLowLatency(m_fd);
    return true;
}

bool SerialPort::requestLowLatency(int fd)
{
    // USB adapters hold received bytes for their latency timer (16 ms on
    // FTDI) unless asked not to: a few dozen round trips a second instead of
    // hundreds. Drivers without it (ptys, most built-in ports) refuse; no harm.
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

void SerialPort::close()
{
    if (m_fd < 0)
        return;
    // The line is left as it was found, for the next program on it.
    if (m_hasSaved && !m_gone)
        tcsetattr(m_fd, TCSANOW, &m_saved);
    m_hasSaved = false;
    // Clear the exclusive flag: it belongs to the device, not to this descriptor.
    ioctl(m_fd, TIOCNXCL);
    flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool SerialPort::write(const QByteArray &bytes)
{
    if (m_fd < 0 || m_gone)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                if (p.revents & (POLLHUP | POLLNVAL))
                    m_gone = true;
                return false;
            }
            continue;
        }
        if (n < 0 && isGoneError(errno))
            m_gone = true;
        return false;
    }
    return true;
}

bool SerialPort::readUs(QByteArray &into, qint64 timeoutUs)
{
    if (m_fd < 0 || m_gone)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    const timespec wait{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
    int ready;
    do {
        ready = ::ppoll(&p, 1, timeoutUs < 0 ? nullptr : &wait, nullptr);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return ready == 0;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (!(p.revents & POLLIN)) {
            m_gone = true;
            return false;
        }
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, n);
            if (n < ssize_t(sizeof chunk))
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        // Readable with nothing to read, or an I/O error: the device went away.
        m_gone = true;
        return false;
    }
}

void SerialPort::flushInput()
{
    if (m_fd >= 0)
        tcflush(m_fd, TCIFLUSH);
}

} // namespace dr420
