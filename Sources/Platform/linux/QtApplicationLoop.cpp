#include "Platform/AppBundle.h"
#include "Platform/ApplicationLoop.h"
#include "Platform/MainQueue.h"
#include "Platform/linux/QtFocusActivation.h"
#include "Platform/linux/QtScrollAreaAccessible.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QPixmapCache>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace varnoli {
namespace {

constexpr int pixmapCacheKilobytes = 1024;

class QtApplicationLoop final : public ApplicationLoop {
public:
    QtApplicationLoop() {
        bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        if (!hasDisplay && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // In a Wayland session Qt would take its Wayland plugin where one is installed, but the
        // program's windows, clipboard and keys are those of the X server (XWayland there): it asks
        // for X11 unless the user named a platform. Asked on the command line, not in the
        // environment, so that the programs it starts choose their own.
        if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
            argv_[argc_++] = platformOption_;
            argv_[argc_++] = x11Platform_;
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
        app_->setQuitOnLastWindowClosed(false);
        installScrollAreaAccessible();
        activateWindowsOnFocusOnly();
        // Every window shows the program's own icon, and the desktop matches them to its entry.
        app_->setWindowIcon(QIcon(QString::fromStdString((app_bundle::resourcesDir() / "icons" / "varnoli.svg").string())));
        app_->setDesktopFileName("varnoli");
        // Qt keeps up to 10 MB of drawn pieces of widgets for reuse by default, sized for a program
        // whose windows stay open; a tray program's windows open now and then, and its few pieces
        // fit in far less.
        QPixmapCache::setCacheLimit(pixmapCacheKilobytes);
        // Qt's drawing hands pieces of a large fill to its thread pool, one thread per core, and
        // an idle thread stays 30 s with its stack and its share of malloc's caches. The program
        // draws a small window now and then: one helper beside the main thread is plenty.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        queue_ = makeQtMainQueue();
        // A quit request may come from a signal handler, where only write() is safe: the loop
        // watches the other end of a pipe. The bytes are read, or the notifier would fire without
        // end; and the loop ends with exit(), not quit(), which first asks every window to close
        // and is dropped when one refuses (the update panel while it installs).
        if (::pipe2(quitPipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
            auto* notifier = new QSocketNotifier(quitPipe_[0], QSocketNotifier::Read, app_.get());
            QObject::connect(notifier, &QSocketNotifier::activated, app_.get(), [fd = quitPipe_[0]] {
                char bytes[64];
                while (::read(fd, bytes, sizeof bytes) > 0) {
                }
                QCoreApplication::exit(0);
            });
        }
    }
    ~QtApplicationLoop() override {
        queue_.reset();
        app_.reset();
        for (int fd : quitPipe_)
            if (fd >= 0) ::close(fd);
    }

    MainQueue& mainQueue() override { return *queue_; }
    int run() override { return app_->exec(); }
    void runFor(std::chrono::milliseconds slice) override {
        QEventLoop loop;
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void quit() override {
        char byte = 1;
        if (quitPipe_[1] >= 0) [[maybe_unused]] auto written = ::write(quitPipe_[1], &byte, 1);
    }

private:
    // Qt keeps references to the arguments for the application's whole life.
    int argc_ = 1;
    char name_[8] = "varnoli";
    char platformOption_[10] = "-platform";
    char x11Platform_[4] = "xcb";
    char* argv_[4] = {name_, nullptr, nullptr, nullptr};
    int quitPipe_[2] = {-1, -1};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<MainQueue> queue_;
};

}  // namespace

std::unique_ptr<ApplicationLoop> makeApplicationLoop() { return std::make_unique<QtApplicationLoop>(); }

}  // namespace varnoli
