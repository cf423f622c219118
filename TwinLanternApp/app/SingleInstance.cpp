/*
 * Keeps one instance per user and home. The first start picks a private folder, takes a
 * non-blocking flock on the stem's .lock file and listens through InstanceServer on the .sock
 * beside it. A later start finds the lock held, turns its link arguments into command lines with
 * messages, and sends them with forward, which waits for one "ok" per line. The server parses each
 * line, calls its handler and answers "ok" only for commands it accepted. Both ends limit a line
 * to maxLineBytes and drop a peer that goes past it.
 */
#include "TwinLanternApp/app/SingleInstance.h"

#include "TwinLanternMac/signin/SignInRouter.h"
#include "core/base/PathUtil.h"
#include "core/base/PrivateFolder.h"
#include "core/base/Sha256.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace twinlantern::app {

namespace {

// Later starts connect, send a line or two and go; more at once or longer is not one.
constexpr int maxConnections = 16;
// Each accepted connection is aborted this long after it is accepted, whatever it does. The
// single-shot timer is started once and never restarted.
constexpr int idleMilliseconds = 5000;
// The pause between connect attempts while the first instance isn't listening yet.
constexpr auto retryInterval = std::chrono::milliseconds(25);

using SteadyClock = std::chrono::steady_clock;

// Clamped at zero so a passed deadline reads as no time left. poll would treat a negative timeout
// as waiting forever.
int remainingMilliseconds(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Connected within the deadline, or invalid.
UniqueFd connectBy(const std::string& path, SteadyClock::time_point deadline) {
    // Zero-initialised, so the copied path needs no terminator. The size check below always leaves
    // at least one zero byte after it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return {};
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    while (true) {
        // A fresh socket is made for each attempt rather than reusing one whose connect failed.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            return {};
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
            0) {
            return fd;
        }
        // Not listening yet (the instance is starting): try again until the deadline.
        if ((errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) ||
            SteadyClock::now() + retryInterval >= deadline) {
            // Any other error fails at once. The deadline check also stops a retry whose sleep
            // would run past the deadline.
            return {};
        }
        std::this_thread::sleep_for(retryInterval);
    }
}

} // namespace

namespace SingleInstance {

// Example: runtime "/run/user/1000" gives "/run/user/1000/twinlantern-" followed by the first 16
// hex digits of the home's hash. Each home therefore gets its own lock and socket.
std::string stem(const std::string& runtimeDirectory, const std::string& home) {
    std::string path = runtimeDirectory;
    path += "/twinlantern-";
    path += sha256Hex(home).substr(0, 16);
    return path;
}

std::string privateStem(const Environment& environment, const std::string& home) {
    // A variable counts only when it is set and absolute. A relative or empty value falls back to
    // the default location.
    const auto absolute = [&environment](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end() || !it->second.starts_with('/')) {
            return std::nullopt;
        }
        return it->second;
    };
    std::vector<std::string> candidates;
    if (const auto runtime = absolute("XDG_RUNTIME_DIR")) {
        candidates.push_back(*runtime);
    }
    candidates.push_back(PathUtil::join(
        absolute("XDG_CACHE_HOME").value_or(PathUtil::join(home, ".cache")), "twinlantern"));
    // Where neither will do (no login manager, a cache folder others share), a folder of
    // this user's own in the temporary folder, as Qt keeps its runtime folder there.
    candidates.push_back(PathUtil::join(absolute("TMPDIR").value_or("/tmp"),
                                        "twinlantern-" + std::to_string(::geteuid())));
    std::string why;
    // Candidates are tried in order. The first whose socket path fits and which opens as a private
    // folder wins, and later ones are never created.
    for (std::string folder : candidates) {
        folder = PathUtil::normalize(folder);
        // A folder normalised to the root becomes empty, so the stem begins with one slash instead
        // of two.
        std::string path = stem(folder == "/" ? "" : folder, home);
        // The path is checked with the .sock suffix because the socket path must fit sun_path with
        // its terminator. Example: a 104-byte path with its suffix is rejected when sun_path holds
        // 104 bytes.
        if (path.size() + std::strlen(".sock") >= sizeof(sockaddr_un::sun_path)) {
            why = "TwinLantern can't start: the path of its socket in " + folder +
                  " is longer than a socket allows. Set XDG_RUNTIME_DIR to a private folder with "
                  "a shorter path.";
            continue;
        }
        try {
            (void)openPrivateFolder(folder);
            return path;
        } catch (const TwinLanternError& error) {
            why = "TwinLantern can't start without a private folder for its lock and socket. " +
                  error.description();
        }
    }
    // why holds only the last candidate's reason; earlier reasons are overwritten.
    throw TwinLanternError::io(why);
}

Lock acquire(const std::string& lockPath) {
    Lock lock;
    ErrorOr<LockFile, LockFileError> file = LockFile::open(lockPath);
    if (!file) {
        lock.error = file.error().code.value();
        lock.problem = file.error().problem();
        return lock;
    }
    // tryLock never waits. EWOULDBLOCK means another process holds the lock, which is reported as
    // held, not as an error.
    if (auto locked = file->tryLock(); !locked) {
        if (locked.error().value() == EWOULDBLOCK) {
            lock.held = true;
        } else {
            lock.error = locked.error().value();
            lock.problem = std::strerror(lock.error);
        }
        return lock;
    }
    // The open file moves into the result, so the lock lasts as long as the Lock does.
    lock.file = std::move(*file);
    return lock;
}

std::vector<std::string> links(const std::vector<std::string>& arguments) {
    std::vector<std::string> found;
    // Starts at 1 to skip the program path.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (SignInRouter::isURI(arguments[i])) {
            found.push_back(arguments[i]);
        }
    }
    return found;
}

std::vector<std::string> messages(const std::vector<std::string>& arguments) {
    std::vector<std::string> lines;
    for (const auto& link : links(arguments)) {
        std::string line = "open ";
        line += link;
        // A line the instance would refuse would never be answered.
        if (line.size() <= maxLineBytes) {
            lines.push_back(line);
        }
    }
    // With no link that can be sent, a plain reopen is sent so the running instance still hears
    // from this start.
    if (lines.empty()) {
        lines.emplace_back("reopen");
    }
    return lines;
}

std::optional<Command> parse(std::string_view line) {
    // Example: "open " alone is refused because nothing follows the prefix, while "open x" gives
    // an open command with link "x".
    if (line.size() > maxLineBytes || !text::isValidUtf8(line)) {
        return std::nullopt;
    }
    if (line == "reopen") {
        return Command{Command::Kind::reopen, {}};
    }
    constexpr std::string_view open = "open ";
    if (line.starts_with(open) && line.size() > open.size()) {
        return Command{Command::Kind::open, std::string(line.substr(open.size()))};
    }
    return std::nullopt;
}

bool forward(const std::string& socketPath, const std::vector<std::string>& lines,
             std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    // Connection retries use the same deadline, so time spent connecting leaves less for the
    // answers.
    const UniqueFd fd = connectBy(socketPath, deadline);
    if (!fd) {
        return false;
    }
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    std::size_t sent = 0;
    std::string in;
    std::size_t answered = 0;
    while (answered < lines.size()) {
        // POLLOUT is watched only while unsent bytes remain, so once everything is written the
        // loop sleeps until a reply arrives.
        pollfd watch{fd.get(), static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        const int wait = remainingMilliseconds(deadline);
        // The deadline is checked each round, so repeated EINTR or partial progress can't extend
        // it.
        if (wait == 0) {
            return false;
        }
        const int ready = ::poll(&watch, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        if ((watch.revents & POLLOUT) != 0) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT
            // keeps a full socket buffer from blocking past the deadline.
            const ssize_t n =
                ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            // A partial send advances sent, and the rest goes out on a later round.
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        if ((watch.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[256];
            const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            // n == 0 means the instance closed before answering every line, which counts as
            // failure.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return false;
            }
            in.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            // Each complete line is consumed, and only a line that is exactly "ok" counts as an
            // answer.
            for (std::size_t end; (end = in.find('\n')) != std::string::npos;) {
                if (in.compare(0, end, "ok") == 0) {
                    ++answered;
                }
                in.erase(0, end + 1);
            }
            // A partial line longer than any command means the peer isn't a running instance of
            // this app.
            if (in.size() > maxLineBytes) {
                return false;
            }
        }
    }
    return true;
}

} // namespace SingleInstance

InstanceServer::InstanceServer(std::string socketPath, Handler handler, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), handler_(std::move(handler)),
      server_(new QLocalServer(this)) {
    // UserAccessOption limits the socket to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(maxConnections);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
    close();
}

std::optional<std::string> InstanceServer::listen() {
    const QString name = QString::fromStdString(socketPath_);
    // With the lock held, no live instance owns this name. Removing it only clears a socket left
    // by an instance that ended without closing it, which would otherwise make listen fail.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        return server_->errorString().toStdString();
    }
    return std::nullopt;
}

void InstanceServer::close() {
    if (server_->isListening()) {
        server_->close();
    }
}

void InstanceServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The count includes sockets still parented to the server and the one just taken. Past
        // maxConnections, each new connection is aborted at once.
        if (server_->findChildren<QLocalSocket*>().size() > maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->start(idleMilliseconds);
        // The timer is the socket's child, so it is destroyed with the socket and can't fire on a
        // freed one.
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        // Deleted later rather than at once, since disconnected can be emitted while readFrom is
        // still using the socket.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Data can arrive before readyRead is connected. Reading now keeps it from waiting for a
        // signal that may not come.
        if (socket->bytesAvailable() > 0) {
            readFrom(socket);
        }
    }
}

void InstanceServer::readFrom(QLocalSocket* connection) {
    // The handler may run a loop of its own, in which the connection can go.
    const QPointer<QLocalSocket> socket(connection);
    while (socket && socket->canReadLine()) {
        // The read is capped just above the longest accepted line. A longer line therefore comes
        // back without its line feed and is caught below.
        const QByteArray raw = socket->readLine(SingleInstance::maxLineBytes + 2);
        if (!raw.endsWith('\n')) {
            // Longer than any command: not a later start of ours.
            socket->abort();
            return;
        }
        // Drops the trailing line feed, since parse takes a line without it.
        const std::string_view line(raw.constData(), static_cast<std::size_t>(raw.size() - 1));
        if (const auto command = SingleInstance::parse(line)) {
            handler_(*command);
            // The handler may have closed or destroyed the connection, and then no "ok" is
            // written.
            if (!socket || socket->state() != QLocalSocket::ConnectedState) {
                return;
            }
            // Unrecognised lines get no reply. The client's count of answers then falls short, and
            // it gives up at its deadline.
            socket->write("ok\n");
            socket->flush();
        }
    }
    // Buffered bytes longer than any line with no line feed among them can't become a command, so
    // the peer is dropped.
    if (socket && socket->bytesAvailable() > static_cast<qint64>(SingleInstance::maxLineBytes)) {
        socket->abort();
    }
}

} // namespace twinlantern::app
