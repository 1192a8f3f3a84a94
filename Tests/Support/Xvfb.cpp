#include "Support/Xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace varnoli::test {
namespace {

const int displayFd = 3;  // where Xvfb finds the pipe on which it tells its display number

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 ? pid : -1;
}

// A window asked about may go away meanwhile: its errors are answers ("none"), not the end of
// the test process, which Xlib's own handler would be.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// One connection for one question, with Xlib's errors ignored while it lasts.
template <typename Question>
auto askX(const std::string& display, Question question) {
    auto previous = XSetErrorHandler(ignoreXError);
    decltype(question(nullptr)) answer{};
    if (Display* connection = XOpenDisplay(display.c_str())) {
        answer = question(connection);
        XCloseDisplay(connection);
    }
    XSetErrorHandler(previous);
    return answer;
}

// The bytes of a window's property of that type, if it has one.
std::optional<std::string> property(Display* connection, Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1 << 16, False, type, &actual,
                           &format, &count, &after, &data) != Success || actual == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Xlib hands items of 32 bits over as longs.
    std::string bytes(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : size_t(format / 8)));
    XFree(data);
    return bytes;
}

// The name a window shows: its UTF-8 _NET_WM_NAME, else WM_NAME, as xdotool reads it.
std::string windowName(Display* connection, Window window) {
    if (window == None) return "";
    if (auto name = property(connection, window, "_NET_WM_NAME", XInternAtom(connection, "UTF8_STRING", False)))
        return *name;
    return property(connection, window, "WM_NAME", AnyPropertyType).value_or("");
}

// The window a property of the root names (the active window).
Window rootWindowNamed(Display* connection, const char* name) {
    auto bytes = property(connection, DefaultRootWindow(connection), name, XA_WINDOW);
    if (!bytes || bytes->size() < sizeof(long)) return None;
    long window = 0;  // copied out: the string's bytes need not be aligned for a long
    std::memcpy(&window, bytes->data(), sizeof window);
    return Window(window);
}

bool isClient(Display* connection, Window window) {
    return property(connection, window, "WM_STATE", AnyPropertyType).has_value();
}

// Visits `window` and the windows below it, depth first as xdotool walks the tree, until `visit`
// answers true; whether it did.
template <typename Visit>
bool anyBelow(Display* connection, Window window, const Visit& visit, int depth = 0) {
    if (visit(window)) return true;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (depth > 8 || !XQueryTree(connection, window, &root, &parent, &children, &count)) return false;
    bool done = false;
    for (unsigned i = 0; i < count && !done; ++i) done = anyBelow(connection, children[i], visit, depth + 1);
    if (children) XFree(children);
    return done;
}

// The first window at or below `window` that matches.
template <typename Match>
Window firstBelow(Display* connection, Window window, const Match& match) {
    Window found = None;
    anyBelow(connection, window, [&](Window w) { return match(w) && (found = w, true); });
    return found;
}

// Whether a window on the root (the root itself is never an answer) is shown.
bool isShown(Display* connection, Window root, Window window) {
    XWindowAttributes attributes;
    return window != root && XGetWindowAttributes(connection, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// Where a window stands on the screen and its size, as xdotool tells them: a window whose parent is
// not the root (one the window manager framed) by where its origin falls on the root.
std::optional<ShownWindow> geometryOf(Display* connection, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection, window, &attributes)) return std::nullopt;
    ShownWindow shown{std::to_string(window), attributes.x, attributes.y, attributes.width, attributes.height};
    Window root = None, parent = None, *children = nullptr, child = None;
    unsigned count = 0;
    if (!XQueryTree(connection, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent != attributes.root &&
        !XTranslateCoordinates(connection, window, attributes.root, 0, 0, &shown.x, &shown.y, &child))
        return std::nullopt;
    return shown;
}

// An extended regular expression, case ignored, as xdotool's search takes one.
struct Pattern {
    explicit Pattern(const std::string& text)
        : valid(regcomp(&compiled, text.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0) {}
    ~Pattern() {
        if (valid) regfree(&compiled);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    bool matches(const char* text) const { return valid && text && regexec(&compiled, text, 0, nullptr, 0) == 0; }

    regex_t compiled{};
    bool valid;
};

// As xdotool finds the window with the keyboard: the focus window or the nearest of its parents
// that is a client, else a client below it.
Window focusedClient(Display* connection) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(connection, &focus, &revert);
    if (focus == None || focus == PointerRoot) return None;
    for (Window w = focus; w != None;) {
        if (isClient(connection, w)) return w;
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(connection, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        w = parent == root ? None : parent;
    }
    return firstBelow(connection, focus, [&](Window w) { return isClient(connection, w); });
}

// The first window shown on the screen that `match` accepts, as its id or empty.
template <typename Match>
std::string firstVisible(const std::string& display, const Match& match) {
    return askX(display, [&](Display* connection) {
        const Window root = DefaultRootWindow(connection);
        const Window found =
            firstBelow(connection, root, [&](Window w) { return isShown(connection, root, w) && match(connection, w); });
        return found == None ? std::string() : std::to_string(found);
    });
}

}  // namespace

std::string visibleWindowNamed(const std::string& display, const std::string& pattern) {
    const Pattern compiled(pattern);
    // As xdotool's search: WM_NAME alone, each of its texts in UTF-8; not _NET_WM_NAME, which
    // a window may set to another name.
    return firstVisible(display, [&](Display* connection, Window w) {
        XTextProperty name{};
        if (!XGetWMName(connection, w, &name) || !name.value) return false;
        char** texts = nullptr;
        int count = 0;
        bool matches = false;
        if (Xutf8TextPropertyToTextList(connection, &name, &texts, &count) >= Success && texts) {
            for (int i = 0; i < count && !matches; ++i) matches = compiled.matches(texts[i]);
            XFreeStringList(texts);
        }
        XFree(name.value);
        return matches;
    });
}

std::string visibleWindowOfProcess(const std::string& display, pid_t pid) {
    return firstVisible(display, [&](Display* connection, Window w) {
        auto bytes = property(connection, w, "_NET_WM_PID", XA_CARDINAL);
        long owner = 0;  // copied out: the string's bytes need not be aligned for a long
        if (bytes && bytes->size() >= sizeof owner) std::memcpy(&owner, bytes->data(), sizeof owner);
        return bytes && owner == long(pid);
    });
}

std::vector<ShownWindow> visibleWindowsOfClass(const std::string& display, const std::string& pattern) {
    const Pattern compiled(pattern);
    return askX(display, [&](Display* connection) {
        std::vector<ShownWindow> found;
        const Window root = DefaultRootWindow(connection);
        anyBelow(connection, root, [&](Window w) {
            XClassHint hint{};
            if (!isShown(connection, root, w) || !XGetClassHint(connection, w, &hint)) return false;
            const bool matches = compiled.matches(hint.res_class);  // the class, as xdotool's --class
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (auto shown = matches ? geometryOf(connection, w) : std::nullopt) found.push_back(*shown);
            return false;
        });
        return found;
    });
}

std::optional<ShownWindow> shownWindow(const std::string& display, const std::string& id) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(id.c_str(), &end, 0);
    if (id.empty() || *end != '\0' || window == 0) return std::nullopt;
    return askX(display, [&](Display* connection) { return geometryOf(connection, Window(window)); });
}

std::string activeWindowName(const std::string& display) {
    return askX(display, [](Display* connection) {
        return windowName(connection, rootWindowNamed(connection, "_NET_ACTIVE_WINDOW"));
    });
}

std::string focusedWindowName(const std::string& display) {
    return askX(display, [](Display* connection) { return windowName(connection, focusedClient(connection)); });
}

bool waitForWindowManager(const std::string& display) {
    return askX(display, [](Display* connection) {
        const Window probe = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        bool managed = false;
        while (std::chrono::steady_clock::now() < deadline) {
            XWindowAttributes attributes;
            managed = isClient(connection, probe) && XGetWindowAttributes(connection, probe, &attributes) &&
                      attributes.map_state == IsViewable;
            if (managed) break;
            // Mapped again while it is not taken: a request the manager dropped is made anew.
            XMapWindow(connection, probe);
            XSync(connection, False);
            ::usleep(10'000);
        }
        XDestroyWindow(connection, probe);
        XSync(connection, False);
        return managed;
    });
}

std::optional<std::string> programPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

bool programInstalled(const std::string& name) { return programPath(name).has_value(); }

bool Xvfb::installed() { return programInstalled("Xvfb"); }

Xvfb::Xvfb(std::optional<int> displayNumber) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // Kept clear of the number the child will find it under, so that the dup2 always happens.
    int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    fds[1] = writeEnd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], displayFd);
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(displayFd), "-screen", "0", "1280x800x24",
                                  "-nolisten", "tcp", "-noreset"};
    if (displayNumber) argv.insert(argv.begin() + 1, ":" + std::to_string(*displayNumber));
    pid_ = spawn(argv, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (pid_ <= 0) {
        ::close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }

    // Xvfb writes the number once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) break;
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        stop(pid_);
        pid_ = -1;
        error_ = "Xvfb did not report a display";
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    if (const char* old = std::getenv("DISPLAY")) previousDisplay_ = old;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
    stop(pid_);
    if (display_.empty()) return;
    if (previousDisplay_) ::setenv("DISPLAY", previousDisplay_->c_str(), 1);
    else ::unsetenv("DISPLAY");
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_ = spawn(argv, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // A program that reads less than all of it must not stop us.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t written = 0; pid_ > 0 && written < input.size();) {
        ssize_t n = ::write(fds[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fds[1]);
}

BackgroundProgram::~BackgroundProgram() { stop(pid_); }

}  // namespace varnoli::test
