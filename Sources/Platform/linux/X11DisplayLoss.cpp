#include "Platform/DisplayLoss.h"

#include "Platform/MainQueue.h"
#include "Platform/linux/X11Errors.h"

#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace varnoli::DisplayLoss {
namespace {

std::mutex installMutex;
MainQueue* mainQueue = nullptr;
std::function<void()> lostHandler;
std::atomic<bool> reported{false};
std::atomic<bool> running{false};
QtMessageHandler toolkitMessages = nullptr;

bool onMainThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void runHandler() {
    if (running.exchange(true)) return;
    std::function<void()> handler;
    {
        std::lock_guard lock(installMutex);
        handler = lostHandler;
    }
    if (handler) handler();
}

// The toolkit ends the process itself, right after it writes this warning, when its own
// connection broke: the handler runs first, on the main thread, where the warning is written.
void messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    static const char brokenConnection[] = "The X11 connection broke";
    if (type == QtWarningMsg && text.startsWith(QLatin1String(brokenConnection)) && onMainThread()) {
        reported = true;
        // Already ending (the toolkit noticed while the handler ran): the toolkit's exit would
        // tear the program down under its threads, so the process ends here instead.
        if (running) std::_Exit(1);
        runHandler();
    }
    if (toolkitMessages) toolkitMessages(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

void install(MainQueue& main, std::function<void()> handler) {
    {
        std::lock_guard lock(installMutex);
        mainQueue = &main;
        lostHandler = std::move(handler);
    }
    toolkitMessages = qInstallMessageHandler(messages);
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        X11Errors::watchConnection(x11->display());
}

void report() {
    std::lock_guard lock(installMutex);
    // Before install() the toolkit's own connection tells of the loss when it notices.
    if (!mainQueue || reported.exchange(true)) return;
    // Posted even from the main thread: the report may come from inside a call that is still
    // using the connection, which the handler would take down under it.
    mainQueue->post(runHandler);
}

}  // namespace varnoli::DisplayLoss
