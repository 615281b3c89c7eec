#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace dr420 {

namespace {
constexpr qint64 kMaxRequest = 4096;
} // namespace

QByteArray SingleInstance::showRequest(const QByteArray &token)
{
    return token.isEmpty() ? QByteArray("show\n") : "show " + token + '\n';
}

QString SingleInstance::activationToken(const QByteArray &request)
{
    QByteArray line = request.left(request.indexOf('\n') < 0 ? request.size() : request.indexOf('\n'));
    if (!line.startsWith("show"))
        return QString();
    line = line.mid(4).trimmed();
    // Tokens are printable ASCII; anything else is not passed on.
    for (const char c : line)
        if (c <= ' ' || c > '~')
            return QString();
    return QString::fromLatin1(line);
}

SingleInstance::SingleInstance(const QString &key, const QString &directory, QObject *parent)
    : QObject(parent)
{
    QString dir = directory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : directory;
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_base = dir + QLatin1Char('/') + key;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(m_base + QLatin1String(".lock"));
    // Only a dead holder makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        const QString name = m_base + QLatin1String(".sock");
        QLocalServer::removeServer(name);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_server.listen(name);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *peer = m_server.nextPendingConnection()) {
                // One request a connection: "show" and the launcher's token, on one line.
                const auto answer = [this, peer] {
                    if (peer->property("answered").toBool())
                        return;
                    if (!peer->canReadLine() && peer->state() == QLocalSocket::ConnectedState &&
                        peer->bytesAvailable() < kMaxRequest)
                        return;
                    peer->setProperty("answered", true);
                    emit activationRequested(activationToken(peer->read(kMaxRequest)));
                    peer->disconnectFromServer();
                };
                connect(peer, &QLocalSocket::readyRead, this, answer);
                connect(peer, &QLocalSocket::disconnected, this, answer);
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                answer();
            }
        });
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qWarning("Single-instance lock %s cannot be made; running without it.",
                 qUtf8Printable(m_lock->fileName()));
        m_lock.reset();
        return true;
    }
    m_lock.reset();
    // The first instance may still be starting: give it a moment to listen.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        QLocalSocket socket;
        socket.connectToServer(m_base + QLatin1String(".sock"));
        if (socket.waitForConnected(200)) {
            // On Wayland only a token from the launcher lets the first
            // instance raise itself; it travels with the request.
            socket.write(showRequest(qgetenv("XDG_ACTIVATION_TOKEN")));
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            break;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace dr420
