// The application in front on an X11 desktop: the window manager names the active window on the
// root window (_NET_ACTIVE_WINDOW); the window names its process (_NET_WM_PID; where an older
// toolkit does not, the X server knows the process of the client that made it), its class
// (WM_CLASS) and, with GTK and KDE toolkits, its desktop-file id.
#include "Platform/FrontmostApplication.h"
#include "Platform/linux/DesktopEntries.h"
#include "Platform/linux/X11ActivationWatcher.h"
#include "Platform/linux/X11ClientProcess.h"
#include "Platform/linux/X11Errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace fs = std::filesystem;
namespace {

class XSession {
public:
    // A window can vanish between two requests: its errors are ignored (never the process ended).
    XSession() : display_(XOpenDisplay(nullptr)) {
        X11Errors::install();
        X11Errors::watchConnection(display_, &lost_);
    }
    ~XSession() {
        if (display_ && !lost_) XSync(display_, False);
        X11Errors::closeConnection(display_, lost_);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    Display* display() const { return display_; }
    bool usable() const { return display_ && !lost_; }

    // The items of a property: 32-bit values (unsigned long, as Xlib hands them over) or bytes,
    // at most `length` 32-bit units of it; empty when it is missing or of the other format.
    template <typename Item>
    std::vector<Item> items(Window window, const char* name, long length) const {
        constexpr int wantedFormat = sizeof(Item) == 1 ? 8 : 32;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Item> values;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, length, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == wantedFormat)
            values.assign(reinterpret_cast<Item*>(data), reinterpret_cast<Item*>(data) + count);
        if (data) XFree(data);
        return values;
    }

    // The process a window names, else the one of the client that made it.
    std::optional<int> process(Window window) const {
        if (auto pid = cardinal(window, "_NET_WM_PID"); pid && *pid > 0 && *pid <= 0x7fffffff) return int(*pid);
        return x11ClientProcess(display_, window);
    }

    // The first 32-bit value of a property, when it has one.
    std::optional<unsigned long> cardinal(Window window, const char* name) const {
        auto values = items<unsigned long>(window, name, 1);
        if (values.empty()) return std::nullopt;
        return values.front();
    }

    std::optional<std::string> text(Window window, const char* name) const {
        auto bytes = items<char>(window, name, 1024);
        if (bytes.empty()) return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    }

    // Every 32-bit value of a property (a list of windows or atoms).
    std::vector<unsigned long> cardinals(Window window, const char* name) const {
        return items<unsigned long>(window, name, 65536);
    }

    bool hasAtom(Window window, const char* property, const char* atom) const {
        Atom wanted = XInternAtom(display_, atom, False);
        for (unsigned long value : cardinals(window, property))
            if (Atom(value) == wanted) return true;
        return false;
    }

    bool exists(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) != 0;
    }

    // WM_CLASS: the instance name and the class.
    std::pair<std::string, std::string> windowClass(Window window) const {
        XClassHint hint{};
        std::pair<std::string, std::string> names;
        if (XGetClassHint(display_, window, &hint)) {
            if (hint.res_name) names.first = hint.res_name;
            if (hint.res_class) names.second = hint.res_class;
        }
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return names;
    }

private:
    Display* display_;
    std::atomic<bool> lost_{false};
};

std::optional<std::string> processName(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty()) return std::nullopt;
    return name;
}

// A window may name a process of another user that shares the display; a process that is not
// found here (gone, or on another machine) is not known to be someone else's.
bool ownedByAnotherUser(int pid) {
    struct stat st{};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid != ::getuid();
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

class X11FrontmostApplication final : public FrontmostApplication {
public:
    ~X11FrontmostApplication() override {
        // The watchers call back into this object: they end first.
        std::lock_guard lock(watchersMutex_);
        for (auto& watcher : watchers_) watcher->stop();
    }

    Subscription observeActivations(std::function<void(const FrontApplication&)> onActivated) override {
        auto watcher = X11ActivationWatcher::start([this, onActivated = std::move(onActivated)] {
            // The window may be gone again, or no window may be active: nothing was activated then.
            if (auto app = current()) onActivated(*app);
        });
        if (!watcher) return {};
        std::shared_ptr<X11ActivationWatcher> shared = std::move(watcher);
        {
            std::lock_guard lock(watchersMutex_);
            watchers_.push_back(shared);
        }
        // Only this object keeps the watcher: while it can be locked, this object still exists.
        return Subscription([this, weak = std::weak_ptr<X11ActivationWatcher>(shared)] {
            auto watcher = weak.lock();
            if (!watcher) return;
            watcher->stop();
            std::lock_guard lock(watchersMutex_);
            std::erase(watchers_, watcher);
        });
    }

    std::vector<OnScreenWindow> onScreenWindows() override {
        XSession session;
        std::vector<OnScreenWindow> windows;
        if (!session.display()) return windows;
        Window root = DefaultRootWindow(session.display());
        // The window manager's list of client windows in stacking order, bottom to top.
        for (unsigned long id : session.cardinals(root, "_NET_CLIENT_LIST_STACKING")) {
            Window window = Window(id);
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(session.display(), window, &attributes) || attributes.map_state != IsViewable)
                continue;
            if (session.hasAtom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP")) continue;
            OnScreenWindow entry;
            if (auto pid = session.cardinal(window, "_NET_WM_PID"); pid && *pid > 0 && *pid <= 0x7fffffff)
                entry.ownerPid = int(*pid);
            bool above = session.hasAtom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK") ||
                         session.hasAtom(window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
            entry.layer = above ? 3 : 0;
            entry.width = attributes.width;
            entry.height = attributes.height;
            windows.push_back(entry);
        }
        return windows;
    }

    // Asked at every copy: one connection serves them all, since opening one takes longer than
    // the few requests asked on it.
    std::optional<FrontApplication> current() override {
        std::lock_guard lock(sessionMutex_);
        const XSession& session = keptSession();
        if (!session.display()) return std::nullopt;
        Window root = DefaultRootWindow(session.display());
        auto active = session.cardinal(root, "_NET_ACTIVE_WINDOW");
        if (!active || *active == 0) return std::nullopt;
        Window window = Window(*active);
        if (!session.exists(window)) return std::nullopt;  // closed since the window manager named it
        return application(session, window);
    }

    std::vector<FrontApplication> runningApplications() override {
        XSession session;
        std::vector<FrontApplication> apps;
        if (!session.display()) return apps;
        for (unsigned long id : session.cardinals(DefaultRootWindow(session.display()), "_NET_CLIENT_LIST")) {
            const Window window = Window(id);
            if (!session.exists(window)) continue;  // closed since the window manager listed it
            if (session.hasAtom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK") ||
                session.hasAtom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP") ||
                session.hasAtom(window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"))
                continue;
            FrontApplication app = application(session, window);
            if (app.pid && ownedByAnotherUser(*app.pid)) continue;
            apps.push_back(std::move(app));
        }
        return apps;
    }

    bool activate(const FrontApplication& app) override {
        XSession session;
        if (!session.display() || !app.window) return false;
        Display* display = session.display();
        Window window = Window(*app.window);
        if (!session.exists(window)) return false;
        Window root = DefaultRootWindow(display);
        if (session.cardinal(root, "_NET_SUPPORTING_WM_CHECK")) {
            // Source 2 (a pager) tells the window manager that the user asked for it.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        return true;
    }

    // Asked as every dictation starts, goes on to be recognised and ends: on the kept connection,
    // as the application in front is (a connection of its own took 3-11 ms on a loaded machine,
    // before the text of a finished dictation went on).
    std::optional<int> keyboardFocusOwner() override {
        std::lock_guard lock(sessionMutex_);
        const XSession& session = keptSession();
        if (!session.display()) return std::nullopt;
        Window focus = None;
        int revertTo = 0;
        XGetInputFocus(session.display(), &focus, &revertTo);
        // A toolkit may focus a window inside its top-level one, which names the process; where
        // none does, the client that made the focused window is the owner.
        const Window focused = focus;
        for (int depth = 0; focus != None && focus != PointerRoot && depth < 64; ++depth) {
            if (auto pid = session.cardinal(focus, "_NET_WM_PID"); pid && *pid > 0 && *pid <= 0x7fffffff)
                return int(*pid);
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(session.display(), focus, &root, &parent, &children, &count)) return std::nullopt;
            if (children) XFree(children);
            if (parent == root) return x11ClientProcess(session.display(), focused);
            focus = parent;
        }
        return std::nullopt;
    }

private:
    // The connection current() and keyboardFocusOwner() ask on, opened again only once it broke.
    // Called with sessionMutex_ held.
    const XSession& keptSession() {
        if (!session_ || !session_->usable()) session_ = std::make_unique<XSession>();
        return *session_;
    }

    // One window's application: its process, its declared desktop-file id or the entry its class
    // leads to, else the class itself.
    FrontApplication application(const XSession& session, Window window) {
        FrontApplication app;
        app.window = uint64_t(window);
        app.pid = session.process(window);
        if (isOwnApplication(app)) {
            app.identifier = ownApplicationIdentifier;
            app.name = ownApplicationName;
            return app;
        }
        auto [instance, windowClass] = session.windowClass(window);
        app.windowClass = nonEmpty(windowClass);
        // A toolkit that declares the desktop-file id knows best; otherwise the class leads to it.
        auto declared = session.text(window, "_GTK_APPLICATION_ID");
        if (!declared) declared = session.text(window, "_KDE_NET_WM_DESKTOP_FILE");
        if (declared && declared->ends_with(".desktop")) declared->resize(declared->size() - 8);
        if (declared && declared->empty()) declared.reset();

        std::lock_guard lock(mutex_);
        const auto& entries = this->entries();
        auto entry = declared ? desktop_entries::entryWithId(entries, *declared)
                              : desktop_entries::entryForWindowClass(entries, instance, windowClass);
        app.identifier = entry ? nonEmpty(entry->id) : declared ? declared : nonEmpty(windowClass);
        app.name = entry ? nonEmpty(entry->name) : std::nullopt;
        if (!app.name) app.name = nonEmpty(windowClass);
        if (!app.name && app.pid) app.name = processName(*app.pid);
        return app;
    }

    // The entries are read again only when an applications folder changed.
    const std::vector<desktop_entries::DesktopEntry>& entries() {
        auto folders = desktop_entries::applicationFolders();
        std::vector<long long> stamps;
        for (const auto& folder : folders) {
            struct stat st{};
            stamps.push_back(::stat(folder.c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec
                                                               : -1);
        }
        if (!entriesRead_ || folders != folders_ || stamps != stamps_) {
            entries_ = desktop_entries::applicationEntries(folders);
            folders_ = std::move(folders);
            stamps_ = std::move(stamps);
            entriesRead_ = true;
        }
        return entries_;
    }

    std::mutex watchersMutex_;
    std::vector<std::shared_ptr<X11ActivationWatcher>> watchers_;

    std::mutex sessionMutex_;
    std::unique_ptr<XSession> session_;  // current()'s and keyboardFocusOwner()'s connection

    std::mutex mutex_;
    bool entriesRead_ = false;
    std::vector<fs::path> folders_;
    std::vector<long long> stamps_;
    std::vector<desktop_entries::DesktopEntry> entries_;
};

}  // namespace

bool isOwnApplication(const FrontApplication& app) { return app.pid && *app.pid == int(::getpid()); }

std::unique_ptr<FrontmostApplication> makeSystemFrontmostApplication() {
    return std::make_unique<X11FrontmostApplication>();
}

}  // namespace varnoli
