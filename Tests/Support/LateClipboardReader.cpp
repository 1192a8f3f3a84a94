#include "Support/LateClipboardReader.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace varnoli::test {

// A display connection with a window of its own that asks for the clipboard.
struct ClipboardRequestor {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;

    explicit ClipboardRequestor(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (!display) return;
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 320, 120, 0, 0,
                                     WhitePixel(display, DefaultScreen(display)));
        XSelectInput(display, window, KeyPressMask | PropertyChangeMask);
    }
    ~ClipboardRequestor() {
        if (display) XCloseDisplay(display);
    }
    // Where the answer to ask `index` goes: answers to asks made at once never meet.
    Atom property(size_t index) const {
        return XInternAtom(display, ("LATE_READER_ANSWER_" + std::to_string(index)).c_str(), False);
    }
    void ask(const std::string& target, size_t index) const {
        XConvertSelection(display, clipboard, XInternAtom(display, target.c_str(), False), property(index), window,
                          CurrentTime);
        XFlush(display);
    }
    // The answer an event brings: the text, or "(types)" for a list of types.
    std::optional<std::string> answer(const XEvent& event) const {
        if (event.type != SelectionNotify || event.xselection.requestor != window) return std::nullopt;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string answer;
        if (event.xselection.property != None &&
            XGetWindowProperty(display, window, event.xselection.property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            answer = type == XA_ATOM ? "(types)" : std::string(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return answer;
    }
};

namespace {

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The stand-in's side: each line "<index> <target>" on its input is a request it makes over its own
// connection; each answer goes out on descriptor 3 (the test program's banner is on its output) as
// "<length>\n<bytes>".
[[maybe_unused]] const bool standInChild = registerChildRole("clipboard-stand-in", [] {
    const char* name = std::getenv("DISPLAY");
    ClipboardRequestor x(name ? name : "");
    if (!x.display) return 1;
    std::string input;
    for (;;) {
        while (XPending(x.display)) {
            XEvent event;
            XNextEvent(x.display, &event);
            if (auto answer = x.answer(event); answer && !writeAll(3, std::to_string(answer->size()) + "\n" + *answer))
                return 1;
        }
        pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(x.display), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return 1;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) return 0;
            input.append(buffer, size_t(n));
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                const std::string line = input.substr(0, end);
                const size_t blank = line.find(' ');
                if (blank != std::string::npos) x.ask(line.substr(blank + 1), std::stoul(line.substr(0, blank)));
            }
        }
    }
});

}  // namespace

// Another process of this program file that asks when told to, over pipes.
struct LateClipboardReader::StandIn {
    pid_t pid = -1;
    int in = -1, out = -1;  // its standard input, and where it answers
    std::string received;

    explicit StandIn(const std::string& display) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 3);
        std::vector<std::string> entries = {"VARNOLI_TEST_CHILD=clipboard-stand-in", "DISPLAY=" + display};
        for (char** entry = environ; *entry; ++entry)
            if (!std::string(*entry).starts_with("VARNOLI_TEST_CHILD=") && !std::string(*entry).starts_with("DISPLAY="))
                entries.push_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
    ~StandIn() {
        if (in >= 0) ::close(in);  // it ends at the end of its input
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::usleep(100'000);
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (out >= 0) ::close(out);
    }
    // The answers complete in what it wrote so far.
    std::vector<std::string> take() {
        std::vector<std::string> answers;
        for (;;) {
            const size_t end = received.find('\n');
            if (end == std::string::npos) break;
            const size_t length = std::stoul(received.substr(0, end));
            if (received.size() < end + 1 + length) break;
            answers.push_back(received.substr(end + 1, length));
            received.erase(0, end + 1 + length);
        }
        return answers;
    }
};

LateClipboardReader::LateClipboardReader(const std::string& display, const std::string& title,
                                         std::vector<ClipboardAsk> asks, bool namesProcess)
    : x_(std::make_unique<ClipboardRequestor>(display)), asks_(std::move(asks)) {
    auto askedBy = [&](AskedBy by) {
        return std::any_of(asks_.begin(), asks_.end(), [&](const ClipboardAsk& ask) { return ask.by == by; });
    };
    if (askedBy(AskedBy::secondConnection)) second_ = std::make_unique<ClipboardRequestor>(display);
    if (askedBy(AskedBy::anotherProcess)) standIn_ = std::make_unique<StandIn>(display);
    if (!x_->display || (second_ && !second_->display) || (standIn_ && standIn_->pid <= 0) ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    Display* d = x_->display;
    XStoreName(d, x_->window, title.c_str());
    XClassHint hint{const_cast<char*>("lateclipboardreader"), const_cast<char*>("LateClipboardReader")};
    XSetClassHint(d, x_->window, &hint);
    if (namesProcess) {
        const long pid = long(::getpid());
        XChangeProperty(d, x_->window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XMapWindow(d, x_->window);
    XFlush(d);
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

LateClipboardReader::~LateClipboardReader() {
    if (thread_.joinable()) {
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

unsigned long LateClipboardReader::window() const { return x_->window; }

void LateClipboardReader::run() {
    using Clock = std::chrono::steady_clock;
    struct Due {
        Clock::time_point when;
        size_t index;
    };
    std::vector<Due> asks;  // for each Ctrl+V
    auto received = [&](const std::string& answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
        changed_.notify_all();
    };
    for (;;) {
        const Clock::time_point now = Clock::now();
        for (auto due = asks.begin(); due != asks.end();) {
            if (due->when > now) {
                ++due;
                continue;
            }
            const ClipboardAsk& ask = asks_[due->index];
            if (ask.by == AskedBy::window) x_->ask(ask.target, due->index);
            if (ask.by == AskedBy::secondConnection) second_->ask(ask.target, due->index);
            if (ask.by == AskedBy::anotherProcess)
                writeAll(standIn_->in, std::to_string(due->index) + " " + ask.target + "\n");
            due = asks.erase(due);
        }
        // Reads what came, so that the wait below starts with nothing queued.
        for (ClipboardRequestor* c : {x_.get(), second_.get()}) {
            while (c && XPending(c->display)) {
                XEvent event;
                XNextEvent(c->display, &event);
                if (c == x_.get() && event.type == KeyPress && (event.xkey.state & ControlMask) &&
                    XLookupKeysym(&event.xkey, 0) == XK_v) {
                    for (size_t i = 0; i < asks_.size(); ++i) asks.push_back({Clock::now() + asks_[i].after, i});
                    std::lock_guard lock(mutex_);
                    ++pastes_;
                    changed_.notify_all();
                } else if (auto answer = c->answer(event)) {
                    received(*answer);
                }
            }
        }
        int timeout = -1;
        for (const Due& due : asks) {
            const int left = int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(due.when - now).count()));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {ConnectionNumber(x_->display), POLLIN, 0}};
        if (second_) fds.push_back({ConnectionNumber(second_->display), POLLIN, 0});
        if (standIn_) fds.push_back({standIn_->out, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) <= 0) continue;
        if (fds[0].revents & POLLIN) return;
        if (standIn_ && (fds.back().revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(standIn_->out, buffer, sizeof buffer);
            if (n > 0) standIn_->received.append(buffer, size_t(n));
            for (const std::string& answer : standIn_->take()) received(answer);
        }
    }
}

bool LateClipboardReader::waitForPastes(size_t count, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return pastes_ >= count; });
}

bool LateClipboardReader::waitForAnswers(size_t count, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return answers_.size() >= count; });
}

std::vector<std::string> LateClipboardReader::answers() {
    std::lock_guard lock(mutex_);
    return answers_;
}

}  // namespace varnoli::test
