#pragma once
#include <functional>

namespace varnoli {

class MainQueue;

// The connection to the display server broke: the server ended, or the session it served was
// closed. Every X connection of the program (the toolkit's and each of ours) reports that here
// instead of ending the process from whatever thread noticed it; the handler runs once, on the
// main thread, and ends the process itself.
namespace DisplayLoss {

// Takes over the toolkit's connection and sets what runs on a loss. On the main thread, once the
// application loop exists.
void install(MainQueue& main, std::function<void()> handler);
// From any thread: the handler runs on the main thread (at once when called there by the
// toolkit, which ends the process as soon as this returns).
void report();

}  // namespace DisplayLoss
}  // namespace varnoli
