// tl_fake_portal <scheme file> [program args...]
//
// The desktop's settings portal as far as the colour scheme goes, on the session bus:
// org.freedesktop.portal.Desktop answers Read and ReadOne for org.freedesktop.appearance
// color-scheme with the number in the file, and sends SettingChanged when the file's
// number changes. With a program, it starts it once the name is owned and exits with
// its status; without, it serves until it is killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

// Passed to posix_spawn so the program inherits this process's environment unchanged, including
// whatever tells it where the session bus is.
extern char** environ;

namespace {

// Object path, interface and the single group/key pair this fake serves; replies to Read and
// ReadOne and the SettingChanged signal all use these same values.
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

// Registered at the portal path as a virtual object, so every call arriving there goes through
// handleMessage. It keeps only the file name and rereads the file on each call, so a reply always
// reflects what the file holds at that moment.
class Settings final : public QDBusVirtualObject {
public:
    explicit Settings(QString file) : file_(std::move(file)) {}

    // Reads the whole file, trims surrounding whitespace and parses a decimal unsigned number:
    // "1\n" gives 1, while a missing file, an empty file or text such as "dark" gives nullopt.
    std::optional<uint> scheme() const {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        bool ok = false;
        const uint value = f.readAll().trimmed().toUInt(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    // Fixed XML that lists Read, ReadOne and SettingChanged, returned whatever path is asked
    // about.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.Settings\">"
            "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
            "direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
            "<method name=\"ReadOne\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
            "direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
            "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg "
            "type=\"v\"/></signal></interface>");
    }

    // Returning false leaves calls to other interfaces or methods unhandled here; true means a
    // reply of some kind has already been sent.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != interface || (message.member() != QStringLiteral("Read") &&
                                                 message.member() != QStringLiteral("ReadOne"))) {
            return false;
        }
        const QList<QVariant> arguments = message.arguments();
        const auto value = scheme();
        // A wrong argument count, any other group or key, and an unreadable or unparsable file all
        // produce the same NotFound error, so a missing file looks to clients like an unset
        // setting.
        if (arguments.size() != 2 || arguments[0].toString() != group ||
            arguments[1].toString() != key || !value) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found")));
            return true;
        }
        // Read wraps the value twice, as the real portal keeps doing; ReadOne once.
        QVariant answer = QVariant::fromValue(QDBusVariant(*value));
        if (message.member() == QStringLiteral("Read")) {
            answer = QVariant::fromValue(QDBusVariant(answer));
        }
        connection.send(message.createReply(answer));
        return true;
    }

private:
    QString file_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: tl_fake_portal <scheme file> [program args...]\n", stderr);
        return 2;
    }
    // The application object is created before the bus connection so that its event loop can
    // deliver incoming calls and run the timers.
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Settings settings(QString::fromLocal8Bit(argv[1]));
    // The object is registered before the well-known name is claimed, so any client that sees the
    // name can call Read straight away.
    if (!bus.isConnected() || !bus.registerVirtualObject(path, &settings) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fputs("tl_fake_portal: no session bus, or the portal's name is taken\n", stderr);
        return 2;
    }

    // Seeded with the value at startup, so the first timer tick does not announce a value that has
    // not changed.
    std::optional<uint> last = settings.scheme();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto now = settings.scheme();
        // An unreadable file sends nothing but still sets last to nullopt. With last=1, deleting
        // the file gives nullopt, and writing "1" again then signals 1, because 1 differs from
        // nullopt.
        if (now && now != last) {
            QDBusMessage changed =
                QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
            changed << group << key << QVariant::fromValue(QDBusVariant(*now));
            bus.send(changed);
        }
        last = now;
    });
    // The file is polled every 20 ms; the signal's value is wrapped once, as ReadOne's reply is.
    watch.start(20);

    pid_t child = -1;
    if (argc > 2) {
        // argv+2 makes argv[2] both the program to run and its argv[0]. posix_spawn does not
        // search PATH, so the program must be given as a path. It starts only after the name is
        // owned.
        if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
            std::perror("tl_fake_portal: starting the program");
            return 2;
        }
        QTimer reap;
        QObject::connect(&reap, &QTimer::timeout, [&] {
            int status = 0;
            // Polled every 20 ms without blocking. The fake exits with the child's exit code, or
            // 128 plus the signal number if the child was killed, so a child ended by SIGTERM (15)
            // gives 143.
            if (::waitpid(child, &status, WNOHANG) == child) {
                QCoreApplication::exit(WIFEXITED(status) ? WEXITSTATUS(status)
                                                         : 128 + WTERMSIG(status));
            }
        });
        reap.start(20);
        return QCoreApplication::exec();
    }
    // With no program given, it serves until it is killed.
    return QCoreApplication::exec();
}
