#include "tebrin/Shell/RunningInstance.h"

#include "Platform/ApplicationLoop.h"
#include "Platform/DisplayLoss.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/GlobalHotkeys.h"
#include "Platform/KeyEvents.h"
#include "Platform/Pasteboard.h"
#include "Platform/TextRecognizer.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/MainThreadWatchdog.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <cstdlib>
#include <optional>

namespace varnoli {

int runInstance(InstanceStart& start) {
    auto loop = makeApplicationLoop();
    struct Quits {
        explicit Quits(ApplicationLoop& loop) { QuitSignals::endLoop(&loop); }
        ~Quits() { QuitSignals::endLoop(nullptr); }
    } quits(*loop);
    // Declared before the delegate, so that the socket stops sending command words to the loop's
    // queue after the delegate is gone and before the loop is.
    struct Attached {
        HeldMainQueue& queue;
        ~Attached() { queue.detach(); }
    } attached{*start.mainQueue};
    start.mainQueue->attach(loop->mainQueue());
    start.imageStore.set_value(PinsCLI::imageMaterializer());
    ServedHistory served = std::move(start.served);

    auto pasteboard = makeSystemPasteboard();
    auto frontmost = makeSystemFrontmostApplication();
    WindowLevels::useFrontmost(*frontmost);
    auto recognizer = makeSystemTextRecognizer();
    OCR ocr(*recognizer);
    auto hotkeys = makeX11GlobalHotkeys(loop->mainQueue());
    auto keys = makeX11KeyEvents();

    AppDelegate::Services services;
    services.mainQueue = &loop->mainQueue();
    services.pasteboard = pasteboard.get();
    services.frontmost = frontmost.get();
    services.ocr = &ocr;
    services.hotkeys = hotkeys.get();
    services.keys = keys.get();
    services.terminate = [&loop] { loop->quit(); };
    services.arguments = start.arguments;
    services.history = std::move(served.history);
    services.controlSocket = std::move(served.controlSocket);
    // Without its display server the program cannot go on, and the desktop's libraries cannot be
    // taken down cleanly: the quit steps run at once, the delegate goes (a muted output is put
    // back, the history writes what it holds, the sockets are removed), and the process ends
    // without the rest. Watched before the delegate starts, so that no loss goes unheard.
    std::optional<AppDelegate> delegate;
    DisplayLoss::install(loop->mainQueue(), [&delegate] {
        MainThreadWatchdog::stop();
        appLog().log(LogLevel::warn, "quit: the display server went away");
        if (delegate) {
            delegate->applicationWillTerminate();
            delegate.reset();
        }
        appLog().log(LogLevel::info, "quit: done after the display server went away");
        appLog().flush();
        std::_Exit(1);
    });
    delegate.emplace(std::move(services));
    *start.onCommand = delegate->socketCommandHandler();
    delegate->applicationDidFinishLaunching();

    loop->run();
    // The loop's queue goes with this function; the watchdog must not post to it any more, nor
    // take the time the quit takes for a stall.
    MainThreadWatchdog::stop();

    appLog().log(LogLevel::info, "quit: " + QuitSignals::received());
    delegate->applicationWillTerminate();
    return 0;
}

}  // namespace varnoli
