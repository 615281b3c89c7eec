#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

#include "common/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <thread>

namespace dr420::test {

int ScriptedLink::open(int port, int baud, int, int, int stopCode)
{
    // The stop code is logged as a single byte so tests can compare the stop bits asked for.
    log({QStringLiteral("open"), port, baud, {uint8_t(stopCode)}});
    // Queued results come first, one per call; the `opens` flag decides only after the queue is
    // empty.
    if (!openResults.empty()) {
        const int r = openResults.front();
        openResults.pop_front();
        return r;
    }
    return opens ? 1 : 0;
}

void ScriptedLink::close()
{
    log({QStringLiteral("close"), 0, 0, {}});
}

int ScriptedLink::readRegister(uint8_t station, uint16_t address, uint32_t *value)
{
    log({QStringLiteral("read"), station, address, {}});
    // A refusing address fails like a silent one here; only `m_lastStatus` tells the two apart.
    if (!answers || failingAddresses.contains(address) || refusingAddresses.contains(address))
        return failWith(address);
    *value = address == 0x3000 ? registerValue : registers.value(address, registerValue);
    return 0;
}

int ScriptedLink::writeRegister(uint8_t station, uint16_t address, uint16_t value)
{
    // The value is logged low byte first, so 0x1234 shows as {0x34, 0x12}.
    log({QStringLiteral("write"), station, address, {uint8_t(value & 0xFF), uint8_t(value >> 8)}});
    return answers && !failingAddresses.contains(address) && !refusingAddresses.contains(address) ? 0
                                                                                                 : failWith(address);
}

int ScriptedLink::failWith(int address)
{
    // Refusal wins when an address is in both sets; the return is always 1, the failure result of
    // read and write.
    m_lastStatus = refusingAddresses.contains(address) ? 2 : 1; // refused / no answer
    return 1;
}

int ScriptedLink::bytesAvailable()
{
    return 0;
}

int ScriptedLink::receive(uint8_t *, uint32_t *, int)
{
    return 0;
}

int ScriptedLink::command(uint8_t code, const uint8_t *data4, uint8_t *response4)
{
    // The address arrives low byte first in the first two data bytes.
    const int address = data4[0] | (data4[1] << 8);
    // Shows whether the caller held the link lock during register commands 65 and 66.
    const bool locked = (code == 65 || code == 66) && linkLockHeld();
    log({QStringLiteral("command"), code, address, {data4[0], data4[1], data4[2], data4[3]}, locked});
    if (!commandResults.empty()) {
        const int r = commandResults.front();
        commandResults.pop_front();
        // A queued zero fails without setting `m_lastStatus`; a queued nonzero answers even when
        // `answers` is false.
        if (!r)
            return 0;
    } else if (!answers || ((code == 65 || code == 66) &&
                            (failingAddresses.contains(address) || refusingAddresses.contains(address)))) {
        failWith(address);
        return 0;
    }
    // Answers low byte first and zeroes the upper two bytes, so 0x1234 gives {0x34, 0x12, 0, 0}.
    const uint16_t value = address == 0x3000 ? registerValue : registers.value(address, registerValue);
    response4[0] = uint8_t(value & 0xFF);
    response4[1] = uint8_t(value >> 8);
    response4[2] = response4[3] = 0;
    return 1;
}

QList<ScriptedLink::Call> ScriptedLink::calls() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

int ScriptedLink::count(const QString &op) const
{
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (const Call &c : m_calls)
        n += c.op == op;
    return n;
}

void ScriptedLink::log(Call call)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.append(std::move(call));
}

namespace {
// The one active watch; the static message handler cannot carry a pointer of its own.
LogWatch *g_logWatch = nullptr;
} // namespace

LogWatch::LogWatch(QString needle)
    : m_needle(std::move(needle))
{
    g_logWatch = this;
    m_previous = qInstallMessageHandler(&LogWatch::handler);
}

LogWatch::~LogWatch()
{
    qInstallMessageHandler(m_previous);
    g_logWatch = nullptr;
}

QStringList LogWatch::lines() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
}

void LogWatch::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // Matching is by substring. Messages are not passed on to the previous handler while a watch
    // is installed.
    if (g_logWatch && message.contains(g_logWatch->m_needle)) {
        std::lock_guard<std::mutex> g(g_logWatch->m_lock);
        g_logWatch->m_lines << message;
    }
}

bool linkLockHeld()
{
    bool held = false;
    // The lock is tried from a fresh thread, so a lock held by the calling thread also counts as
    // held. If the try succeeds, the lock is released at once.
    std::thread([&] {
        held = !linkLock().try_lock();
        if (!held)
            linkLock().unlock();
    }).join();
    return held;
}

ScratchProgramDir::ScratchProgramDir()
{
    setProgramDirOverride(m_dir.path());
}

ScratchProgramDir::~ScratchProgramDir()
{
    setProgramDirOverride(QString());
}

bool ScratchProgramDir::copyFromBuild(const QString &name)
{
    // QFile::copy does not overwrite, so copying the same name twice fails the second time.
    return QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name, file(name));
}

unsigned bufferedCount(SamplingEngine &engine, int index)
{
    // Taken under the engine's sample lock, so the count is not read while samples are being
    // stored.
    std::lock_guard<std::mutex> g(engine.sampleLock());
    return engine.buffers().counts[size_t(index)];
}

QString sharedTestData()
{
    QString dir = qEnvironmentVariable("DR420_SHARED_DIR");
    if (dir.isEmpty())
        return QString();
    dir += QLatin1String("/testdata");
    // Empty when the variable is unset or its testdata folder does not exist.
    return QDir(dir).exists() ? QDir(dir).absolutePath() : QString();
}

void isolateUserFolders()
{
    // Static, so the folders outlive the call and last until the program ends.
    static QTemporaryDir root;
    const QString runtime = root.path() + QLatin1String("/runtime");
    // The Wayland socket stays where it is: children find it by its full path.
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    const QString oldRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative Wayland name is resolved against the runtime folder. It is made absolute from the
    // old folder before that folder is replaced.
    if (!wayland.startsWith(QLatin1Char('/')) && !oldRuntime.isEmpty() && QFileInfo::exists(oldRuntime + QLatin1Char('/') + wayland))
        qputenv("WAYLAND_DISPLAY", (oldRuntime + QLatin1Char('/') + wayland).toLocal8Bit());
    QDir().mkpath(runtime);
    // Owner-only access, which the XDG runtime folder rules require.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QLatin1String("/config")).toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.path() + QLatin1String("/config"));
}

bool strictEnvironment()
{
    // Only the exact text "true" counts.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

SmallFileSystem::SmallFileSystem(int kilobytes)
{
    if (!m_dir.isValid()) {
        m_whyNot = "no temporary directory to mount a small tmpfs on";
        return;
    }
    // Mounting needs root; without it the object keeps a reason in `m_whyNot` and mounts nothing.
    if (::geteuid() != 0) {
        m_whyNot = "needs root to mount a small tmpfs";
        return;
    }
    // The size is in kilobytes, for example 64 gives "size=64k".
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    if (!m_mounted)
        m_whyNot = "could not mount a small tmpfs: " + QByteArray(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

} // namespace dr420::test
