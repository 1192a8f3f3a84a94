#include "tebrin/Shell/RunningInstance.h"

#include "Platform/ApplicationLoop.h"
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
    AppDelegate delegate(std::move(services));
    *start.onCommand = delegate.socketCommandHandler();
    delegate.applicationDidFinishLaunching();

    loop->run();
    // The loop's queue goes with this function; the watchdog must not post to it any more, nor
    // take the time the quit takes for a stall.
    MainThreadWatchdog::stop();

    appLog().log(LogLevel::info, "quit: " + QuitSignals::received());
    delegate.applicationWillTerminate();
    return 0;
}

}  // namespace varnoli
