// The on-screen check's eye inside the program under test, put there with LD_PRELOAD: when the
// program makes its Qt application, a Unix socket at $VARNOLI_SCREEN_WALK_SOCKET plus ".<pid>"
// starts to answer every connection with the walk of the windows shown then (ScreenWalk.h), and
// closes it. Programs the checked one starts go without it. Nothing happens in a process that
// makes no Qt application, or without the variable.
#include "Windows/ScreenWalk.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnoli::test {
namespace {

void writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0) return;
        done += written;
    }
}

void listen() {
    const char* base = std::getenv("VARNOLI_SCREEN_WALK_SOCKET");
    ::unsetenv("LD_PRELOAD");  // the helpers the program starts are not checked
    if (!base || !*base || !qobject_cast<QCoreApplication*>(QCoreApplication::instance())) return;
    const std::string path = std::string(base) + "." + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 4) != 0)
        return;
    auto* notifier = new QSocketNotifier(server, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [server] {
        const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        writeAll(client, walkShownWindows());
        ::close(client);
    });
}

// Run by QCoreApplication's constructor; the socket is made once the event loop can serve it.
void atApplicationStart() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &listen, Qt::QueuedConnection);
}

[[maybe_unused]] const bool registered = [] {
    qAddPreRoutine(&atApplicationStart);
    return true;
}();

}  // namespace
}  // namespace varnoli::test
