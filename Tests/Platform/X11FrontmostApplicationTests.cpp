// The application in front, read from a private X server where the test plays the window manager.
#include "Platform/FrontmostApplication.h"
#include "Platform/linux/DesktopEntries.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;

// The body continues the main group, so it starts with plain keys and may open further groups
// after them.
void writeDesktopFile(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "[Desktop Entry]\nType=Application\n" + body);
}

TEST(DesktopEntries, EarlierFoldersWinAndHiddenEntriesHideTheId) {
    test::TempDir dir;
    // Folders are passed in order of precedence, home before system.
    fs::path home = dir / "home", system = dir / "system";
    writeDesktopFile(home / "org.example.Editor.desktop", "Name=Editor (mine)\n");
    writeDesktopFile(system / "org.example.Editor.desktop", "Name=Editor\n");
    // The hidden entry still claims its id, so the visible one of the same id in the system folder
    // does not come through.
    writeDesktopFile(home / "gone.desktop", "Name=Gone\nHidden=true\n");
    writeDesktopFile(system / "gone.desktop", "Name=Gone\n");
    // A subfolder becomes part of the id, joined with a dash: kde4/kate.desktop is kde4-kate.
    writeDesktopFile(system / "kde4" / "kate.desktop", "Name=Kate\nStartupWMClass=kate\n");
    // Neither an entry of another type nor a file without the .desktop ending is an application.
    test::writeFile(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
    test::writeFile(system / "notes.txt", "[Desktop Entry]\nType=Application\nName=Not an entry\n");

    // A folder that does not exist is passed over without spoiling the rest.
    auto entries = desktop_entries::applicationEntries({home, system, dir / "missing"});
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Editor", "kde4-kate"}));
    EXPECT_EQ(entries[0].name, "Editor (mine)");
    EXPECT_EQ(entries[1].startupWMClass, "kate");
}

TEST(DesktopEntries, NamesFollowTheUsersLanguage) {
    test::TempDir dir;
    // The Comment line holds "Name=" in its value and the action group has a Name of its own;
    // neither may replace the name from the main group.
    writeDesktopFile(dir / "a.desktop", "Name=Files\nName[de]=Dateien\nName[de_AT]=Dateien (AT)\nName[fr]=Fichiers\n"
                                        "Comment=Name=trap\n[Desktop Action New]\nName=New window\n");
    struct Case {
        const char* lang;
        const char* name;
    };
    // The encoding is dropped, then the full locale is tried before the bare language: de_AT finds
    // its own name, de_DE falls back to de, and Japanese, which has no name here, falls back to
    // the plain one.
    for (const Case& c : {Case{"de_AT.UTF-8", "Dateien (AT)"}, Case{"de_DE.UTF-8", "Dateien"}, Case{"fr", "Fichiers"},
                          Case{"C", "Files"}, Case{"ja_JP.UTF-8", "Files"}}) {
        // LC_ALL and LC_MESSAGES outrank LANG, so a value from the tester's own environment would
        // decide the result if they stayed set.
        test::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang("LANG", c.lang);
        auto entries = desktop_entries::applicationEntries({dir.path()});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, c.name) << c.lang;
    }
}

TEST(DesktopEntries, WindowClassFindsTheDeclaredClassBeforeAnId) {
    // The fields are id, name and declared window class; two of the entries declare no class.
    std::vector<desktop_entries::DesktopEntry> entries{
        {"firefox-esr", "Firefox ESR", ""},
        {"org.gnome.Terminal", "Terminal", "Gnome-terminal"},
        {"gnome-terminal", "Old terminal", ""},
    };
    auto find = [&](const std::string& instance, const std::string& windowClass) {
        auto entry = desktop_entries::entryForWindowClass(entries, instance, windowClass);
        return entry ? entry->id : std::string("<none>");
    };
    // "Gnome-terminal" fits the class declared by the second entry and, but for case, the id of
    // the third. The declared class wins.
    EXPECT_EQ(find("gnome-terminal-server", "Gnome-terminal"), "org.gnome.Terminal");
    // No entry declares this class, so it is matched against the ids, ignoring case.
    EXPECT_EQ(find("Navigator", "Firefox-esr"), "firefox-esr");
    // The instance name is tried as an id too when the class leads nowhere.
    EXPECT_EQ(find("firefox-esr", "Other"), "firefox-esr");
    EXPECT_EQ(find("xterm", "XTerm"), "<none>");
    // Empty names must not match the entries whose declared class is empty.
    EXPECT_EQ(find("", ""), "<none>");
}

TEST(FrontmostApplication, NoDisplayMeansNone) {
    // Without DISPLAY there is no server to ask. The service is still made, and it answers with
    // nothing instead of failing.
    test::ScopedEnv display("DISPLAY", std::nullopt);
    auto front = makeSystemFrontmostApplication();
    EXPECT_EQ(front->current(), std::nullopt);
    EXPECT_FALSE(front->observeActivations([](const FrontApplication&) {})) << "nothing is observed";
}

// The applications an observer was told of, in order, from the service's thread.
class Activations {
public:
    // The function returned holds a pointer to this object, so the object has to outlive the
    // subscription it is given to. Calls arrive on another thread than the one in waitFor, hence
    // the lock. An application without an identifier is recorded as "?".
    std::function<void(const FrontApplication&)> observer() {
        return [this](const FrontApplication& app) {
            std::lock_guard lock(mutex_);
            identifiers_.push_back(app.identifier.value_or("?"));
            changed_.notify_all();
        };
    }
    // Waits until `count` were told (the server answers when it answers).
    std::vector<std::string> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting, so an activation told before this call is not
        // missed, and waitFor(0) returns at once.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return identifiers_.size() >= count; });
        return identifiers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> identifiers_;
};

TEST(FrontmostApplication, OwnProcessIsTold) {
    EXPECT_TRUE(isOwnApplication({"Varnoli", "jp.varnoli.app", int(::getpid())}));
    EXPECT_FALSE(isOwnApplication({"Other", "other", int(::getpid()) + 1}));
    // An application whose process is unknown does not count as our own.
    EXPECT_FALSE(isOwnApplication({"Other", "other", std::nullopt}));
}

class X11FrontmostTest : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // so it has to cope with members that were never set.
    void SetUp() override {
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
    }
    // The programs are clients of the X server, so they go first and the server last. Resetting a
    // pointer that is already empty does nothing, which lets a test take the server away itself.
    void TearDown() override {
        other_.reset();
        window_.reset();
        xvfb_.reset();
    }

    // A window of another program, with the instance name given and the class "Xmessage".
    std::string openWindow(const std::string& instance) { return openWindow(instance, window_); }
    // Starts xmessage and returns the id of its window as xdotool prints it. The program is kept
    // in the slot given, and a new one replaces what the slot held, so two windows open at once
    // need two slots. The result is empty when no window was found, which callers check before
    // using it.
    std::string openWindow(const std::string& instance, std::unique_ptr<test::BackgroundProgram>& program) {
        program = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{"xmessage", "-name", instance, "hi"});
        // With --sync xdotool waits until the window exists; timeout ends that wait after 10
        // seconds.
        auto found = test::runProgram({"/usr/bin/timeout", "10", "xdotool", "search", "--sync", "--classname", instance});
        EXPECT_EQ(found.exitCode, 0) << found.err;
        // The first line is enough if the search prints several windows. Without a newline find
        // gives npos, and substr then takes the whole output.
        return found.out.substr(0, found.out.find('\n'));
    }
    void xprop(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/xprop"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = test::runProgram(argv);
        // A failed assertion leaves just this helper: the calling test goes on, already marked as
        // failed.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // What a window manager does when the window gets the focus.
    void activate(const std::string& window) { xprop({"-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW", window}); }
    // Writes whatever process id the test wants the window to claim, true or not; later tests use
    // this to pass the window off as our own or as another user's.
    void setPid(const std::string& window, int pid) {
        xprop({"-id", window, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", std::to_string(pid)});
    }

    // Declared before the two variables below, whose values are paths inside it. With both XDG
    // folders pointing here, desktop entries installed on the machine cannot change the names the
    // tests expect. A test that wants an entry writes it under system/applications.
    test::TempDir data_;
    test::ScopedEnv dataHome_{"XDG_DATA_HOME", (data_ / "home").string()};
    test::ScopedEnv dataDirs_{"XDG_DATA_DIRS", (data_ / "system").string()};
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::BackgroundProgram> window_, other_;
};

TEST_F(X11FrontmostTest, NoActiveWindowMeansNone) {
    auto front = makeSystemFrontmostApplication();
    EXPECT_EQ(front->current(), std::nullopt);
    // A window id of zero is how a window manager says that nothing is active.
    activate("0x0");
    EXPECT_EQ(front->current(), std::nullopt);
    // A window that closed before the window manager caught up: the X errors are not fatal.
    activate("0x7654321");
    EXPECT_EQ(front->current(), std::nullopt);
}

TEST_F(X11FrontmostTest, AnotherProgramIsKnownByItsWindowClassAndPid) {
    std::string window = openWindow("varnolitest");
    ASSERT_FALSE(window.empty());
    setPid(window, window_->pid());
    activate(window);
    // No desktop entry matches, so the window class serves as both identifier and name.
    auto app = makeSystemFrontmostApplication()->current();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier, "Xmessage");
    EXPECT_EQ(app->name, "Xmessage");
    EXPECT_EQ(app->pid, window_->pid());
    EXPECT_FALSE(isOwnApplication(*app));
}

TEST_F(X11FrontmostTest, TheWindowListGivesMappedClientWindowsWithOwnerLayerAndSize) {
    // xmessage's window is as large as its text: ask for a fixed size instead.
    window_ = std::make_unique<test::BackgroundProgram>(
        std::vector<std::string>{"xmessage", "-name", "listed", "-geometry", "640x480+0+0", "hi"});
    auto found = test::runProgram({"/usr/bin/timeout", "10", "xdotool", "search", "--sync", "--classname", "listed"});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    std::string window = found.out.substr(0, found.out.find('\n'));
    // The expected value below compares the process id as well.
    setPid(window, window_->pid());
    auto front = makeSystemFrontmostApplication();
    EXPECT_TRUE(front->onScreenWindows().empty()) << "no window manager has listed any client yet";

    // What a window manager publishes: its clients in stacking order, a dock among them.
    xprop({"-root", "-f", "_NET_CLIENT_LIST_STACKING", "32x", "-set", "_NET_CLIENT_LIST_STACKING", window + ",0x7654321"});
    auto windows = front->onScreenWindows();
    ASSERT_EQ(windows.size(), 1u) << "a window that no longer exists is left out";
    // The fields are process id, layer, width and height. A normal window lies on layer 0, and the
    // size is the 640x480 asked for above.
    EXPECT_EQ(windows[0], (OnScreenWindow{window_->pid(), 0, 640, 480}));
    xprop({"-id", window, "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"});
    // Just the sign is checked: a window kept above the others has a layer greater than 0,
    // whatever the number.
    EXPECT_GT(front->onScreenWindows().at(0).layer, 0);
}

TEST_F(X11FrontmostTest, ADesktopEntryGivesTheIdAndName) {
    // The declared class is the one xmessage gives its windows, and that is what ties the window
    // to this entry.
    writeDesktopFile(data_ / "system" / "applications" / "org.example.Notes.desktop",
                     "Name=Notes\nStartupWMClass=Xmessage\n");
    std::string window = openWindow("varnolitest");
    ASSERT_FALSE(window.empty());
    activate(window);
    auto front = makeSystemFrontmostApplication();
    auto app = front->current();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier, "org.example.Notes");
    EXPECT_EQ(app->name, "Notes");
    // The window names no process (xmessage sets no _NET_WM_PID): the X server tells whose it is.
    EXPECT_EQ(app->pid, window_->pid());

    // An id the toolkit declares on the window counts over the class.
    xprop({"-id", window, "-f", "_GTK_APPLICATION_ID", "8u", "-set", "_GTK_APPLICATION_ID", "org.example.Declared"});
    // The same service is asked again and must read the property set since its last answer.
    app = front->current();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identifier, "org.example.Declared");
    // No desktop entry has the declared id, so the name falls back to the window class and not to
    // "Notes", although the class would still lead to that entry.
    EXPECT_EQ(app->name, "Xmessage");
}

TEST_F(X11FrontmostTest, RunningApplicationsAreTheListedClientsOfThisUserReadAsTheFrontOne) {
    writeDesktopFile(data_ / "system" / "applications" / "org.example.Notes.desktop", "Name=Notes\n");
    // A third slot, as window_ and other_ are taken. Being local, it ends with the test body,
    // before TearDown stops the server.
    std::unique_ptr<test::BackgroundProgram> dock;
    std::string plain = openWindow("plainwindow", window_);
    // The entry declares no window class, so this window is matched through its instance name,
    // which equals the entry's id.
    std::string notes = openWindow("org.example.Notes", other_);
    std::string panel = openWindow("panelwindow", dock);
    ASSERT_FALSE(plain.empty() || notes.empty() || panel.empty());
    // The notes window is left without a process id and must be listed all the same.
    setPid(plain, window_->pid());
    auto front = makeSystemFrontmostApplication();
    EXPECT_TRUE(front->runningApplications().empty()) << "no window manager has listed any client yet";

    xprop({"-id", panel, "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"});
    // Four ids are published: the plain window, one that does not exist, the dock and the notes
    // window. The first and last remain, in the order of the list.
    xprop({"-root", "-f", "_NET_CLIENT_LIST", "32x", "-set", "_NET_CLIENT_LIST",
           plain + ",0x7654321," + panel + "," + notes});
    // Asks anew at each call, so that the check after setPid below sees the changed window.
    auto identifiers = [&] {
        std::vector<std::string> ids;
        for (const FrontApplication& app : front->runningApplications())
            ids.push_back(app.identifier.value_or("?") + "|" + app.name.value_or("?"));
        return ids;
    };
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"Xmessage|Xmessage", "org.example.Notes|Notes"}))
        << "a closed window and a dock are left out";
    auto running = front->runningApplications();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].pid, window_->pid());

    // A window of another user's process is not offered (root owns every process).
    if (::getuid() != 0) {
        // Process 1 normally belongs to root, so for an ordinary user the notes window drops out
        // and the plain one stays.
        setPid(notes, 1);
        EXPECT_EQ(identifiers(), (std::vector<std::string>{"Xmessage|Xmessage"}));
    }
}

TEST_F(X11FrontmostTest, OurOwnWindowAnswersWithOurOwnIdentity) {
    std::string window = openWindow("varnolitest");
    ASSERT_FALSE(window.empty());
    // The window is still xmessage's and has its class; the process id it claims is what makes it
    // ours.
    setPid(window, int(::getpid()));
    activate(window);
    auto app = makeSystemFrontmostApplication()->current();
    ASSERT_TRUE(app);
    EXPECT_TRUE(isOwnApplication(*app));
    // The fixed identity is given, not the "Xmessage" that the class would yield.
    EXPECT_EQ(app->identifier, "jp.varnoli.app");
    EXPECT_EQ(app->name, "Varnoli");
}

TEST_F(X11FrontmostTest, EachActivationIsToldWithTheActivatedApplication) {
    std::string first = openWindow("varnolifirst"), second = openWindow("varnolisecond", other_);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Both windows have the class Xmessage, so without ids of their own the activations could not
    // be told apart.
    xprop({"-id", first, "-f", "_GTK_APPLICATION_ID", "8u", "-set", "_GTK_APPLICATION_ID", "org.example.First"});
    xprop({"-id", second, "-f", "_GTK_APPLICATION_ID", "8u", "-set", "_GTK_APPLICATION_ID", "org.example.Second"});
    auto front = makeSystemFrontmostApplication();
    // Declared before the subscription and so destroyed after it, which keeps the observer's
    // pointer valid as long as calls can come.
    Activations told;
    Subscription watching = front->observeActivations(told.observer());
    ASSERT_TRUE(watching);

    // Each activation is told before the next one, so that the application read for it is still
    // the one in front on a busy machine.
    activate(first);
    told.waitFor(1);
    activate(second);
    told.waitFor(2);
    activate("0x0");  // nothing active: no application was activated
    xprop({"-root", "-f", "_NET_CLIENT_LIST", "32x", "-set", "_NET_CLIENT_LIST", first});  // another property
    activate(first);
    // The list must be exactly First, Second, First. An entry for the cleared window or for the
    // client list would stand in third place and fail the comparison.
    EXPECT_EQ(told.waitFor(3), (std::vector<std::string>{"org.example.First", "org.example.Second", "org.example.First"}));

    // After cancelling nothing more is told; a new observer still is.
    watching.cancel();
    EXPECT_FALSE(watching);
    // Puts the second window in front while nobody watches, so that activating the first one
    // afterwards is a real change for the new observer.
    activate(second);
    Activations later;
    Subscription again = front->observeActivations(later.observer());
    activate(first);
    // The application already in front when watching begins is not told: Second is missing from
    // this list.
    EXPECT_EQ(later.waitFor(1), (std::vector<std::string>{"org.example.First"}));
    // The count of three is already reached, so this returns at once; a fourth entry would mean
    // that the cancelled observer was still called.
    EXPECT_EQ(told.waitFor(3).size(), 3u);

    // The service may go first: the subscription ends with it and is harmless afterwards.
    front.reset();
    again.cancel();
}

TEST_F(X11FrontmostTest, AServerThatGoesAwayEndsTheWatchingNotTheProcess) {
    auto front = makeSystemFrontmostApplication();
    Activations told;
    Subscription watching = front->observeActivations(told.observer());
    ASSERT_TRUE(watching);
    // Taken away while the observer is active. By default Xlib ends the process when it loses its
    // connection, so reaching the lines below is itself part of the test. Cancelling and
    // destroying the service must also return with no server to answer them.
    xvfb_.reset();
    watching.cancel();
    front.reset();
    EXPECT_TRUE(told.waitFor(0).empty());
}

// The keyboard focus is asked of the X server itself: a window inside a top-level one counts as
// the top-level one's process; a window that names no process is its client's, as the X server
// knows it; no focused window is nobody's.
TEST_F(X11FrontmostTest, TheKeyboardFocusOwnerIsTheFocusedWindowsProcess) {
    // The windows are made over the test's own connection, so to the X server their client is this
    // process. That is why the nameless one is expected to give getpid().
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window named = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(display, named, 10, 10, 50, 50, 0, 0, 0);
    const Window nameless = XCreateSimpleWindow(display, root, 300, 0, 200, 100, 0, 0, 0);
    // Xlib takes 32-bit property values as an array of long, even where a long has 64 bits; an int
    // here would be read past its end.
    const long pid = 4242;
    XChangeProperty(display, named, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // The X server refuses the focus for a window that is not viewable, so all three are mapped,
    // the inner one together with its parent.
    for (Window window : {named, inner, nameless}) XMapWindow(display, window);
    XSync(display, False);
    auto front = makeSystemFrontmostApplication();
    auto focusOn = [&](Window window) {
        XSetInputFocus(display, window, RevertToNone, CurrentTime);
        // The service asks separately, so the focus change has to have reached the server before
        // the question is put.
        XSync(display, False);
        return front->keyboardFocusOwner();
    };
    EXPECT_EQ(focusOn(named), std::optional<int>(4242));
    // The inner window carries no process id, so the answer comes from its parent.
    EXPECT_EQ(focusOn(inner), std::optional<int>(4242));
    EXPECT_EQ(focusOn(nameless), std::optional<int>(::getpid()));
    // PointerRoot and None are special focus values, not windows, and must not be looked up as
    // such.
    EXPECT_EQ(focusOn(PointerRoot), std::nullopt);
    EXPECT_EQ(focusOn(None), std::nullopt);
    XCloseDisplay(display);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
