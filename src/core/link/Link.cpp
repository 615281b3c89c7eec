/*
 * Routes the link operations through one installed LinkDriver, by default one whose every call
 * fails, and builds register access on top of it. readDriveRegister, writeDriveRegister and
 * readDriveRegisters choose Modbus register calls or commands 65/66 from LinkSettings. They turn
 * raw driver results into RegisterReply values through the driver's lastStatus and lastRefusal.
 * Each thread's last status is recorded for takeLastRegisterStatus, and reportLinkLost is called
 * when the device is gone. The link lock, wait hook, lost handler and settings are function-local
 * statics, created on first use.
 */
#include "Link.h"

#include <utility>

#include <atomic>

namespace dr420 {
namespace {
// Used until a real port driver is installed: nothing can be opened, so
// every operation fails the way it does on a closed port.
class ClosedLinkDriver final : public LinkDriver
{
public:
    // 0 from open and command, and -1 from the register calls, are the failure values of each
    // convention.
    int open(int, int, int, int, int) override { return 0; }
    void close() override {}
    int readRegister(uint8_t, uint16_t, uint32_t *) override { return -1; }
    int writeRegister(uint8_t, uint16_t, uint16_t) override { return -1; }
    int bytesAvailable() override { return 0; }
    int receive(uint8_t *, uint32_t *, int) override { return 0; }
    int command(uint8_t, const uint8_t *, uint8_t *) override { return 0; }
};

// setLinkDriver(nullptr) points back here, so g_driver is never null.
ClosedLinkDriver g_closedDriver;
} // namespace

void LinkDriver::readRegisters(uint8_t station, uint16_t first, int count, RegisterRead *out)
{
    for (int i = 0; i < count; ++i) {
        uint32_t value = 0;
        // Only the low 16 bits count. For status 2 (refused) the reason is fetched at once, since
        // lastRefusal only describes the last access.
        const int status = readRegister(station, uint16_t(first + i), &value) & 0xFFFF;
        out[i] = RegisterRead{uint16_t(value & 0xFFFF), status, status == 2 ? lastRefusal() : 0};
    }
}

namespace {
// Atomic so that a driver installed on one thread is seen by others. The pointer is not owned, so
// the caller keeps the driver alive while it is installed.
std::atomic<LinkDriver *> g_driver{&g_closedDriver};
} // namespace

void setLinkDriver(LinkDriver *driver)
{
    g_driver.store(driver ? driver : &g_closedDriver);
}

bool hasLinkDriver()
{
    return g_driver.load() != &g_closedDriver;
}

LinkDriver &linkDriver()
{
    return *g_driver.load();
}

int LinkOpen(int port, int baud, int parity, int dataBits, int stopCode)
{
    return linkDriver().open(port, baud, parity, dataBits, stopCode);
}

void LinkClose()
{
    linkDriver().close();
}

int LinkReadRegister(uint8_t station, uint16_t address, uint32_t *value)
{
    return linkDriver().readRegister(station, address, value);
}

int LinkWriteRegister(uint8_t station, uint16_t address, uint16_t value)
{
    return linkDriver().writeRegister(station, address, value);
}

int LinkBytesAvailable()
{
    return linkDriver().bytesAvailable();
}

int LinkReceive(uint8_t *data64, uint32_t *unread, int reserved)
{
    return linkDriver().receive(data64, unread, reserved);
}

int LinkCommand(uint8_t code, const uint8_t *data4, uint8_t *response4)
{
    return linkDriver().command(code, data4, response4);
}

bool LinkDeviceGone()
{
    return linkDriver().deviceGone();
}

bool LinkDriveSilent()
{
    return linkDriver().driveSilent();
}

int LinkMissedFrames()
{
    return linkDriver().missedFrames();
}

namespace {
std::function<void()> &waitHook()
{
    // Not locked: setting and running it is meant for one thread only.
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setLinkWaitHook(std::function<void()> hook)
{
    waitHook() = std::move(hook);
}

void runLinkWaitHook()
{
    if (waitHook())
        waitHook()();
}

std::mutex &linkLock()
{
    static std::mutex lock;
    return lock;
}

LinkSettingsData &LinkSettings()
{
    static LinkSettingsData settings;
    return settings;
}

namespace {
// Per thread, so one thread's accesses never change the status another thread takes.
thread_local LinkStatus t_lastStatus = LinkStatus::Ok;

// On failure, driver statuses 1..4 map to LinkStatus; anything else, 0 included, becomes NoAnswer,
// so a failed access never reads as Ok. DeviceGone reports the loss before returning.
RegisterReply replyOf(bool ok, uint16_t value)
{
    RegisterReply r;
    if (ok) {
        r.status = LinkStatus::Ok;
        r.value = value;
        t_lastStatus = r.status;
        return r;
    }
    const int status = linkDriver().lastStatus();
    r.status = status >= 1 && status <= 4 ? LinkStatus(status) : LinkStatus::NoAnswer;
    r.refusal = r.status == LinkStatus::Refused ? linkDriver().lastRefusal() : 0;
    t_lastStatus = r.status;
    if (r.status == LinkStatus::DeviceGone)
        reportLinkLost();
    return r;
}

// RS232: command 65, the caller holding the link lock where it must.
RegisterReply readByCommand(uint16_t address)
{
    // Address low byte first, and the answer's value is read the same way: 0x3000 is sent as
    // {0x00, 0x30, 0, 0}.
    const uint8_t data[4] = {uint8_t(address & 0xFF), uint8_t(address >> 8), 0, 0};
    uint8_t response[4] = {0, 0, 0, 0};
    const bool ok = LinkCommand(kCmdReadRegister, data, response) != 0;
    return replyOf(ok, uint16_t(response[0] | (response[1] << 8)));
}
} // namespace

namespace {
std::mutex &lostLock()
{
    static std::mutex lock;
    return lock;
}
std::function<void()> &lostHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

void setLinkLostHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> g(lostLock());
    lostHandler() = std::move(handler);
}

void reportLinkLost()
{
    // The handler is copied under the lock and run outside it, so it may call setLinkLostHandler
    // without deadlock.
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(lostLock());
        handler = lostHandler();
    }
    if (handler)
        handler();
}

void confirmLinkAfterSilence()
{
    {
        // The lock is released before the read, which itself takes the link lock.
        std::lock_guard<std::mutex> g(lostLock());
        if (!lostHandler())
            return;
    }
    uint16_t state = 0;
    if (!readRunState(&state))
        reportLinkLost();
}

LinkStatus takeLastRegisterStatus()
{
    // Resets to Ok, so each failure is taken only once.
    return std::exchange(t_lastStatus, LinkStatus::Ok);
}

void noteRegisterStatus(LinkStatus status)
{
    t_lastStatus = status;
}

RegisterReply readDriveRegister(uint16_t address, bool takeLock)
{
    // Deferred, so the lock is taken only when takeLock asks for it.
    std::unique_lock<std::mutex> guard(linkLock(), std::defer_lock);
    if (takeLock)
        guard.lock();
    const LinkSettingsData &s = LinkSettings();
    if (s.rs485) {
        uint32_t slot = 0;
        const int status = LinkReadRegister(uint8_t(s.station), address, &slot);
        // Callers test the low 16 bits, as the link library's habit is.
        return replyOf((status & 0xFFFF) == 0, uint16_t(slot & 0xFFFF));
    }
    return readByCommand(address);
}

RegisterReply writeDriveRegister(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> guard(linkLock());
    const LinkSettingsData &s = LinkSettings();
    if (s.rs485)
        return replyOf((LinkWriteRegister(uint8_t(s.station), address, value) & 0xFFFF) == 0, value);
    // Address then value, each low byte first: writing 5 to 0x3000 sends {0x00, 0x30, 0x05, 0x00}.
    const uint8_t data[4] = {uint8_t(address & 0xFF), uint8_t(address >> 8), uint8_t(value & 0xFF), uint8_t(value >> 8)};
    uint8_t response[4] = {0, 0, 0, 0};
    return replyOf(LinkCommand(kCmdWriteRegister, data, response) != 0, value);
}

std::vector<RegisterReply> readDriveRegisters(uint16_t first, int count)
{
    return readDriveRegisters(first, count, nullptr);
}

std::vector<RegisterReply> readDriveRegisters(uint16_t first, int count, const std::function<bool()> &unwanted)
{
    // A count of 0 or less returns an empty vector without taking the lock.
    std::vector<RegisterReply> replies(size_t(std::max(count, 0)));
    if (count <= 0)
        return replies;
    std::lock_guard<std::mutex> guard(linkLock());
    // An empty result here means "given way", unlike a full vector of failed replies.
    if (unwanted && unwanted())
        return {};
    const LinkSettingsData &s = LinkSettings();
    if (!s.rs485) {
        for (int i = 0; i < count; ++i) {
            replies[size_t(i)] = readByCommand(uint16_t(first + i));
            const LinkStatus status = replies[size_t(i)].status;
            // The rest cannot be reached either, or would each cost a time-out
            // on a dead cable: they are not sent, and say so.
            if (status == LinkStatus::DeviceGone || status == LinkStatus::NoAnswer) {
                for (int j = i + 1; j < count; ++j)
                    replies[size_t(j)].status = status;
                break;
            }
        }
        return replies;
    }
    // Entries the driver leaves unfilled keep status 4, NotOpen.
    std::vector<RegisterRead> reads(static_cast<size_t>(count));
    linkDriver().readRegisters(uint8_t(s.station), first, count, reads.data());
    bool gone = false;
    for (int i = 0; i < count; ++i) {
        const RegisterRead &r = reads[size_t(i)];
        RegisterReply &reply = replies[size_t(i)];
        // Statuses 0..4 map directly and anything else becomes NoAnswer. The thread's status ends
        // as the last register's. The loss is reported once per block, however many registers
        // failed.
        reply.status = r.status >= 0 && r.status <= 4 ? LinkStatus(r.status) : LinkStatus::NoAnswer;
        reply.value = r.value;
        reply.refusal = reply.status == LinkStatus::Refused ? r.refusal : 0;
        gone = gone || reply.status == LinkStatus::DeviceGone;
        t_lastStatus = reply.status;
    }
    if (gone)
        reportLinkLost();
    return replies;
}

QString describeReply(const RegisterReply &reply)
{
    switch (reply.status) {
    case LinkStatus::Ok:
        return QStringLiteral("done");
    case LinkStatus::NoAnswer:
        return QStringLiteral("no answer");
    case LinkStatus::DeviceGone:
        return QStringLiteral("the serial device is gone (adapter unplugged?)");
    case LinkStatus::NotOpen:
        return QStringLiteral("the port is not open");
    case LinkStatus::Refused:
        break;
    }
    QString why;
    // The reason is named by the interface set now, not by the one the reply came over.
    if (LinkSettings().rs485) {
        switch (reply.refusal) {
        // Standard Modbus exception codes; any other code, 5 for instance, shows as "exception 5".
        case 1: why = QStringLiteral("illegal function"); break;
        case 2: why = QStringLiteral("illegal data address"); break;
        case 3: why = QStringLiteral("illegal data value"); break;
        case 4: why = QStringLiteral("device failure"); break;
        case 6: why = QStringLiteral("device busy"); break;
        default: why = QStringLiteral("exception %1").arg(reply.refusal); break;
        }
    } else {
        switch (reply.refusal) {
        case 1: why = QStringLiteral("unknown command"); break;
        case 2: why = QStringLiteral("unknown register"); break;
        case 3: why = QStringLiteral("value refused"); break;
        case 4: why = QStringLiteral("refused while running"); break;
        default: why = QStringLiteral("reason %1").arg(reply.refusal); break;
        }
    }
    return QStringLiteral("refused by the drive (%1)").arg(why);
}

bool readRunState(uint16_t *value, bool takeLock)
{
    // *value is left untouched on failure.
    const RegisterReply r = readDriveRegister(kRunStateRegister, takeLock);
    if (!r.ok())
        return false;
    *value = r.value;
    return true;
}

} // namespace dr420
