#pragma once

#include "link/Link.h"
#include "scope/SamplingEngine.h"
#include "common/Messages.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A test that cannot run for want of something around it (a program, the
// right to mount, the shared test data, a locale, a display) skips; under CI
// (CI=true), whose machine is set up to have all of it, it fails instead,
// with the same reason, so that a missing piece never passes as green.
#define DR420_SKIP_OR_FAIL(reason)                                                                                     \
    do {                                                                                                               \
        const QByteArray dr420Why_(reason);                                                                            \
        if (::dr420::test::strictEnvironment())                                                                        \
            QFAIL(dr420Why_.constData());                                                                              \
        QSKIP(dr420Why_.constData());                                                                                  \
    } while (false)

namespace dr420::test {

// True under CI: what a test needs from the machine must be there.
bool strictEnvironment();

// Records every message instead of printing it; installed for its lifetime.
// Core code reports through the message service only.
class MessageLog
{
public:
    struct Message {
        QString text;
        QString caption;
        MessageIcon icon;
    };
    QStringList texts() const
    {
        QStringList t;
        for (const Message &m : messages)
            t << m.text;
        return t;
    }
    QList<Message> messages;
};

class RecordingMessages final : public MessageService, public MessageLog
{
public:
    RecordingMessages() { setMessageService(this); }
    ~RecordingMessages() override { setMessageService(nullptr); }
    void message(const QString &text, const QString &caption, MessageIcon icon) override
    {
        messages.append({text, caption, icon});
    }
};

// A link whose answers the test scripts; logs every call. Installed for the
// lifetime of the object.
class ScriptedLink final : public LinkDriver
{
public:
    struct Call {
        QString op;
        int a = 0;
        int b = 0;
        std::vector<uint8_t> data;
        bool linkLockHeld = false; // commands 65/66 only
    };

    ScriptedLink() { setLinkDriver(this); }
    ~ScriptedLink() override { setLinkDriver(nullptr); }

    int open(int port, int baud, int, int, int stopCode) override;
    void close() override;
    int readRegister(uint8_t station, uint16_t address, uint32_t *value) override;
    int writeRegister(uint8_t station, uint16_t address, uint16_t value) override;
    int bytesAvailable() override;
    int receive(uint8_t *data64, uint32_t *unread, int reserved) override;
    int command(uint8_t code, const uint8_t *data4, uint8_t *response4) override;

    QList<Call> calls() const;
    int count(const QString &op) const;
    int lastStatus() const override { return m_lastStatus; }
    int lastRefusal() const override { return 2; }

    // Behaviour knobs.
    bool opens = true;
    bool answers = true;        // register reads and commands succeed
    uint16_t registerValue = 3; // what register reads return (and 0x3000)
    QHash<int, uint16_t> registers;  // per-address values, where set
    QSet<int> failingAddresses;      // reads and writes of these get no answer
    QSet<int> refusingAddresses;     // ... and of these are refused (illegal data address)
    std::deque<int> openResults;     // when not empty, each open takes the next
    std::deque<int> commandResults;  // when not empty, each command takes the next
    // Notes something the code under test did between link calls (a wait).
    void mark(const QString &op, int a, bool linkLockHeld = false) { log({op, a, 0, {}, linkLockHeld}); }

private:
    void log(Call call);
    int failWith(int address);
    int m_lastStatus = 1;
    mutable std::mutex m_lock;
    QList<Call> m_calls;
};

// Collects the log lines that contain `needle` while it exists (for example
// Qt's "Ambiguous shortcut" warnings, which say a key did nothing).
class LogWatch
{
public:
    explicit LogWatch(QString needle);
    ~LogWatch();
    QStringList lines() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QString m_needle;
    mutable std::mutex m_lock; // messages may come from any thread
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// True when the link lock is held, by the caller or anyone (asked from a
// helper thread: trying a lock one already holds is undefined).
bool linkLockHeld();

// A scratch program directory with copies of the sample files; restores the
// real program directory when it goes away.
class ScratchProgramDir
{
public:
    ScratchProgramDir();
    ~ScratchProgramDir();
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString file(const QString &name) const { return path() + name; }
    // Copies a file of the build's program directory (the test's own).
    bool copyFromBuild(const QString &name);

private:
    QTemporaryDir m_dir;
};

// A fill count of the engine's buffers (0: time, 1..4: the channels), read
// under the sample lock: its receive thread writes them meanwhile.
unsigned bufferedCount(SamplingEngine &engine, int index = 0);

// Folder of the shared test data, or empty when it is not beside the checkout.
QString sharedTestData();

// A tmpfs of `kilobytes` mounted on a temporary directory for the life of the
// object: a disk that fills up. Needs root with the right to mount (CI runs
// so); ok() says whether it is there, whyNot() why it is not.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(int kilobytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool ok() const { return m_mounted; }
    QByteArray whyNot() const { return m_whyNot; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QByteArray m_whyNot;
};

// Gives the process private runtime and profile folders, so tests never meet
// the user's running program or settings. Call before anything uses them.
void isolateUserFolders();

} // namespace dr420::test
