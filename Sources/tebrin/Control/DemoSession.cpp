/*
 * Gives the self-test commands an event loop they turn by hand, a throwaway copy of the
 * sticky-note files, and helpers for their report lines. Waiting is built on one deadline loop
 * that alternates between testing a condition and delivering events. The sticky-note copy works
 * through the process environment, so it must be in place before a board looks up its folder and
 * must outlive that board.
 */
#include "tebrin/Control/DemoSession.h"

#include "Platform/ApplicationLoop.h"
#include "Platform/DisplaySession.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Sticky/StickyNote.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/SocketIO.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace varnoli {

DemoSession::DemoSession() : loop_(makeApplicationLoop()) {}
// Defined here because destroying the unique_ptr needs the complete ApplicationLoop, which the
// header merely declares.
DemoSession::~DemoSession() = default;

MainQueue& DemoSession::mainQueue() { return loop_->mainQueue(); }

void DemoSession::wait(double seconds) {
    waitUntil(seconds, [] { return false; });
}

bool DemoSession::waitUntil(double seconds, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The condition is tested before the time, so one that already holds succeeds even with 0
    // seconds.
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // Short slices bound how late a change in the condition is noticed: 120 ms is asked for as
        // about 50, 50 and 20.
        loop_->runFor(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

PrivateStickyFiles::PrivateStickyFiles() {
    auto folder = demo::makePrivateFolder("varnoli-sticky-");
    if (!folder) return;
    folder_ = *folder;
    namespace fs = std::filesystem;
    // Looked up before the variable is changed below; afterwards the lookup could name the new,
    // empty folder as the source.
    const fs::path real = Paths::dictationDir();
    std::error_code ignored;  // a file the user does not have is simply not there in the copy
    // symlink_status does not follow links, so a board or trash file that is a symbolic link is
    // left out of the copy.
    for (const char* name : {StickyNoteStore::boardFileName, StickyNoteStore::trashFileName})
        if (fs::is_regular_file(fs::symlink_status(real / name, ignored)))
            fs::copy_file(real / name, fs::path(folder_) / name, ignored);
    // Copied into a string because setenv may invalidate the pointer from getenv. An unset
    // variable leaves previous_ empty, which the destructor tells apart from one set to an empty
    // text.
    if (const char* current = std::getenv("VARNOLI_CONFIG_DIR")) previous_ = current;
    ::setenv("VARNOLI_CONFIG_DIR", folder_.c_str(), 1);
}

PrivateStickyFiles::~PrivateStickyFiles() {
    // An empty folder_ means the constructor gave up before touching the environment, so there is
    // nothing to put back.
    if (folder_.empty()) return;
    if (previous_)
        ::setenv("VARNOLI_CONFIG_DIR", previous_->c_str(), 1);
    else
        ::unsetenv("VARNOLI_CONFIG_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

namespace demo {

std::optional<std::string> makePrivateFolder(const std::string& prefix) {
    // mkdtemp requires the six X at the very end and overwrites them in place, so the same string
    // then holds the finished path.
    std::string pattern = (xdg::temporaryDir() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}


void print(const std::string& line) {
    std::puts(line.c_str());
    std::fflush(stdout);
}

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string sessionText() {
    const DisplaySession::Kind kind = DisplaySession::current();
    std::string text = "session=" + std::string(DisplaySession::name(kind));
    if (kind == DisplaySession::Kind::wayland)
        text += " (the voice keys, the popup key and typing reach X11 windows only; log in to an X11 session for every window)";
    return text;
}

std::string listText(const std::vector<std::string>& items) {
    std::string text = "[";
    // The separator comes before every item but the first; quotes inside an item are not escaped.
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", \"" : "\"") + items[i] + "\"";
    return text + "]";
}

std::string decimal(double value) { return shortestDecimal(value); }

bool requireDisplay(const std::string& word) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    if (display && *display) return true;
    SocketIO::printError("varnoli: " + word + " needs a display, and DISPLAY is not set");
    return false;
}

}  // namespace demo
}  // namespace varnoli
