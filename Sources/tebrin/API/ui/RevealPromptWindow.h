#pragma once
#include "tebrin/API/RevealPrompt.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnoli {

class AppPanel;
class MainQueue;
class RevealPromptGate;

// The consent panel that asks the user whether an agent may see a masked row. Questions come from
// API connection threads; the panel lives on the main thread. At most one panel is on screen, and
// it keeps itself alive until it closes.
class RevealPromptWindow final : public RevealPrompt {
public:
    explicit RevealPromptWindow(MainQueue& mainQueue);

    // Off the main thread only: shows the panel through the main queue and blocks until the user
    // answers, the panel is closed (denied) or the time-out withdraws it.
    Answer ask(Kind kind, const std::string& summary, std::chrono::seconds timeout) override;

    // Answers every question still open, and any later one at once, as timed out, and takes the
    // panel down. Main thread, at quit: the askers hold API connections that shutting down waits for.
    void stop();

    // The main-thread half of ask(): puts up the panel for the gate, or nothing when the gate is
    // settled already (its asker gave up before the main thread got here).
    static void show(std::shared_ptr<RevealPromptGate> gate, Kind kind, const std::string& summary);
    // The panel on screen; none while no question is shown. Main thread.
    static AppPanel* currentPanel();

    static constexpr int panelWidth = 380;

private:
    MainQueue& mainQueue_;
    std::mutex lock_;
    std::vector<std::shared_ptr<RevealPromptGate>> open_;
    bool stopped_ = false;
};

}  // namespace varnoli
