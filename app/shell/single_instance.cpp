/*
 * Makes this process the only running sorvik, or passes a request on to the one already running.
 * `claim` finds a folder only the user may enter and tries to take an exclusive lock on a file
 * there; while another process holds it, `claim` sends the request over a local socket in the same
 * folder and counts it as handed off once a one-byte acknowledgement comes back. The process that
 * wins the lock then calls `listen`, and each incoming connection gets a `Receiver`. The
 * `Receiver` buffers one length-prefixed frame, decodes it, emits `requestReceived`, answers and
 * ends the connection.
 */
#include "app/shell/single_instance.h"

#include "engine/model/private_storage.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik {

namespace {

    /// The answer of a receiver that has passed a request on.
    constexpr char acknowledgement = '\x06';
    /// How long a receiver waits for a sender's whole frame.
    constexpr std::chrono::seconds receiveTimeout { 30 };

    /// Makes `path` a folder only the user may enter, or checks that it is one.
    bool isPrivateFolder(const std::filesystem::path& path)
    {
        // The folder is created first and only then checked. `lstat` does not follow a link, so a
        // link in the folder's place fails `S_ISDIR`. The folder must also belong to this user and
        // grant nothing to group or others: mode 0700 passes, 0755 fails.
        std::error_code error;
        private_storage::createFolders(path, error);
        if (error)
            return false;
        struct stat status { };
        return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
            && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
    }

    QString qtPath(const std::filesystem::path& path)
    {
        return QString::fromLocal8Bit(path.c_str());
    }

    /// One sender's connection: reads its frame, passes the request on, answers, ends.
    class Receiver : public QObject {
    public:
        // The receiver is a child of the socket, so it goes when the socket goes, and the socket
        // deletes itself on disconnect.
        Receiver(QLocalSocket* socket, SingleInstance& instance)
            : QObject(socket)
            , m_socket(socket)
            , m_instance(instance)
        {
            connect(socket, &QLocalSocket::readyRead, this, &Receiver::read);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            m_timeout.setSingleShot(true);
            connect(&m_timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
            // A sender that never completes its frame is cut off after 30 seconds. `read` runs
            // once at once because bytes may have arrived before `readyRead` was connected.
            m_timeout.start(receiveTimeout);
            read();
        }

    private:
        void read()
        {
            // Bytes gather across `readyRead` calls until the header is complete; the header gives
            // the body's length.
            m_buffer += m_socket->readAll().toStdString();
            if (m_buffer.size() < InstanceRequestFrame::headerSize)
                return;
            auto length = InstanceRequestFrame::bodyLength(m_buffer);
            // An oversized length ends the connection before any more of the body is buffered.
            if (length > InstanceRequestFrame::sizeLimit) {
                m_socket->abort();
                return;
            }
            // With a body length of 10, this waits for `headerSize + 10` bytes in all.
            if (m_buffer.size() < InstanceRequestFrame::headerSize + length)
                return;
            m_timeout.stop();
            auto request = InstanceRequestFrame::decode(
                std::string_view(m_buffer).substr(InstanceRequestFrame::headerSize, length));
            m_buffer.clear();
            if (!request) {
                m_socket->abort();
                return;
            }
            // Later bytes on this socket no longer reach `read`. The acknowledgement is written
            // only after the request has been emitted.
            disconnect(m_socket, &QLocalSocket::readyRead, this, &Receiver::read);
            emit m_instance.requestReceived(*request);
            m_socket->write(&acknowledgement, 1);
            m_socket->disconnectFromServer();
        }

        QLocalSocket* m_socket;
        SingleInstance& m_instance;
        std::string m_buffer;
        QTimer m_timeout;
    };

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    // The server goes first; closing the descriptor then gives up the lock for the next sorvik.
    stopListening();
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

std::optional<std::filesystem::path> SingleInstance::folder()
{
    std::filesystem::path runtime;
    // The runtime folder from the environment is used only when it is an absolute path. Otherwise
    // a per-user folder under the temporary folder, named with the user's id, is made private.
    // Either way the `sorvik` folder inside must pass `isPrivateFolder`.
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/') {
        runtime = value;
    } else {
        runtime = std::filesystem::path(QDir::tempPath().toStdString())
            / ("sorvik-runtime-" + std::to_string(::getuid()));
        if (!isPrivateFolder(runtime))
            return std::nullopt;
    }
    auto folder = runtime / "sorvik";
    if (!isPrivateFolder(folder))
        return std::nullopt;
    return folder;
}

bool SingleInstance::tryLock(const std::filesystem::path& folder)
{
    // The descriptor stays open across `claim`'s retries and for the life of the object. `LOCK_NB`
    // makes `flock` return at once rather than wait for the holder. `O_NOFOLLOW` refuses a link at
    // the lock path.
    if (m_lockDescriptor < 0) {
        m_lockDescriptor
            = private_storage::openFile(folder / lockName, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (m_lockDescriptor < 0)
            return false;
    }
    m_holdsLock = ::flock(m_lockDescriptor, LOCK_EX | LOCK_NB) == 0;
    return m_holdsLock;
}

SingleInstance::Claim SingleInstance::claim(
    const std::optional<InstanceRequest>& request, std::chrono::milliseconds patience)
{
    m_folder = folder();
    // Without a private folder there is nothing to coordinate through, so this process runs as
    // primary. `m_folder` stays empty, so `listen` later returns false.
    if (!m_folder)
        return Claim::primary;
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        if (tryLock(*m_folder))
            return Claim::primary;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A retry after the deadline still gives `send` 1 ms, so each pass tries the holder at
        // least once. With a patience of 500 ms and no answer, the loop tries, sleeps 50 ms and
        // tries again until 500 ms have gone.
        if (send(*m_folder / socketName, request, std::max(left, std::chrono::milliseconds(1))))
            return Claim::handedOff;
        if (std::chrono::steady_clock::now() >= deadline)
            return Claim::noAnswer;
        // The holder of the lock is still starting, or has just quit.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SingleInstance::send(const std::filesystem::path& socketPath,
    const std::optional<InstanceRequest>& request, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto remaining = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped to at least 1 ms: a negative wait would tell Qt's wait functions to wait without
        // end.
        return static_cast<int>(std::max<std::int64_t>(left.count(), 1));
    };
    QLocalSocket socket;
    socket.connectToServer(qtPath(socketPath));
    // At most one second for the connection, so a holder that is not yet listening leaves `claim`
    // time to retry.
    if (!socket.waitForConnected(std::min(remaining(), 1000)))
        return false;
    if (!request) {
        // Only asking: an answered connection is a running sorvik.
        socket.disconnectFromServer();
        return true;
    }
    auto frame = InstanceRequestFrame::encode(*request);
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    // A write may go out in pieces, and each piece has only what is left of the deadline.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining()))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remaining()))
            return false;
    }
    char answer = 0;
    // Only the exact acknowledgement byte counts; any other answer is treated as no hand-off.
    return socket.read(&answer, 1) == 1 && answer == acknowledgement;
}

bool SingleInstance::listen()
{
    // Listening needs the lock taken by `claim`, and happens only once.
    if (!m_folder || !m_holdsLock || m_server)
        return false;
    auto path = qtPath(*m_folder / socketName);
    // The lock is ours, so a socket file there was left by a sorvik that is gone.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // The socket is opened to this user only.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

void SingleInstance::stopListening()
{
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::accept()
{
    // Every pending connection is taken in one call; each `Receiver` belongs to its socket, so
    // nothing here keeps it.
    while (auto* socket = m_server->nextPendingConnection())
        new Receiver(socket, *this);
}

} // namespace sorvik
