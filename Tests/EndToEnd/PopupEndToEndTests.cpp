// The history popup of the real program on a private X server with openbox: opened by the control
// word and the hotkey, narrowed by typing, pasting into a real GTK window (which writes what it
// got), closing with Escape or a click elsewhere, and its place kept across a restart; what a user
// does to a row: editing it in place, deleting a selection, unpinning a named favourite, the
// preview of text, image and file rows, and every item of the row's context menu.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/AppBundle.h"
#include "Platform/QtTestSupport.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/HistoryLine.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;

constexpr const char* popupTitle = "Clipboard History";

ClipEntry textRow(const std::string& text, int64_t tsms, bool dictation = false) {
    ClipEntry row;
    row.kind = "text";
    row.cid = ContentID::text(text);
    row.text = text;
    row.tsms = tsms;
    row.owner = "";
    row.uid = "00000000-0000-4000-8000-0000000" + std::to_string(10000 + tsms % 10000);
    if (dictation) row.bundleId = "jp.varnoli.app";
    return row;
}

// Oldest first; listed newest first: "plain newest", "カタカナ の メモ", "ＦＵＬＬ ｗｉｄｔｈ text",
// "Grüße aus München" (the dictation only behind its filter).
void seed(const VarnoliHome& home) {
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    std::string lines;
    HistoryLine::encode(textRow("Grüße aus München", now - 5000), lines);
    HistoryLine::encode(textRow("ＦＵＬＬ ｗｉｄｔｈ text", now - 4000), lines);
    HistoryLine::encode(textRow("spoken words", now - 3500, true), lines);
    HistoryLine::encode(textRow("カタカナ の メモ", now - 3000), lines);
    HistoryLine::encode(textRow("plain newest", now - 2000), lines);
    fs::create_directories(home.home);
    home.setupSeen();
    writeFile(home.home / "history.jsonl", lines);
}

class PopupDesktop {
public:
    Xvfb x;
    std::map<std::string, std::string> env{{"DISPLAY", x.display()}};
    std::unique_ptr<BackgroundProgram> windowManager;

    bool start() {
        if (!x.running()) return false;
        windowManager = std::make_unique<BackgroundProgram>(std::vector<std::string>{*programPath("openbox")});
        return waitForWindowManager(x.display());
    }
    ProgramResult xdo(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, env);
    }
    std::string activeName() const { return activeWindowName(x.display()); }
    // The window manager names it active and the X server gives it the keyboard (asked in this
    // process: an xdotool started at each turn of the wait took the cores from the windows waited for).
    bool waitForActive(const std::string& name) const {
        return VarnoliHome::waitFor(
            [&] { return activeName() == name && focusedWindowName(x.display()) == name; }, std::chrono::seconds(10));
    }
    // As waitForActive, and still so a moment later: a window just opened on a busy machine can
    // take the keyboard again after it first had it, which would land on a popup opened meanwhile.
    bool waitForSettledActive(const std::string& name) const {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!waitForActive(name)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (activeName() == name) return true;
        }
        return false;
    }
    bool popupVisible() const { return !visibleWindowNamed(x.display(), popupTitle).empty(); }
};

// A GTK entry in front (Fixtures/target-entry.py); its text lands in a file each time it changes.
class TargetWindow {
public:
    TargetWindow(const PopupDesktop& desktop, const fs::path& out)
        : out_(out), program_({"/usr/bin/env", "DISPLAY=" + desktop.x.display(), "/usr/bin/python3",
                               std::string(VARNOLI_ENDTOEND_FIXTURES) + "/target-entry.py", out.string()}) {}
    // The text a paste put in the entry, with a line feed; empty when none came.
    std::string printed() const {
        std::string text;
        VarnoliHome::waitFor([&] { return (text = readFile(out_)).size() > 1; }, std::chrono::seconds(10));
        return text;
    }

private:
    fs::path out_;
    BackgroundProgram program_;
};

bool installed() {
    return Xvfb::installed() && programInstalled("xdotool") && programInstalled("openbox") &&
           fs::exists("/usr/bin/python3");
}

TEST(PopupEndToEnd, PastesTheChosenRowIntoTheWindowInFront) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    PopupDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.x.error();
    VarnoliHome varnoli;
    seed(varnoli);
    BackgroundVarnoli instance(varnoli, {}, desktop.env);
    ASSERT_TRUE(varnoli.waitForLog("hotkey: registered")) << instance.standardError();

    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> keys;  // typed into the popup, after it opened
        std::string pasted;
    };
    const std::vector<Case> cases = {
        {"Return pastes the first row", {{"key", "Return"}}, "plain newest"},
        {"Ctrl+2 pastes the second row", {{"key", "ctrl+2"}}, "カタカナ の メモ"},
        {"Down Down Return: the third", {{"key", "Down"}, {"key", "Down"}, {"key", "Return"}}, "ＦＵＬＬ ｗｉｄｔｈ text"},
        {"a query without accents", {{"type", "munchen"}, {"key", "Return"}}, "Grüße aus München"},
        // "e" matches three rows, by now Grüße, ＦＵＬＬ and plain (a pasted row is the newest); the
        // search field hands Down to the list, which moves on.
        {"a query, then Down Down Return: the third match",
         {{"type", "e"}, {"key", "Down"}, {"key", "Down"}, {"key", "Return"}}, "plain newest"},
        {"a query in half-width letters finds full-width text", {{"type", "full width"}, {"key", "Return"}},
         "ＦＵＬＬ ｗｉｄｔｈ text"},
        {"the dictation filter", {{"key", "ctrl+r"}, {"key", "Return"}}, "spoken words"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetWindow target(desktop, varnoli.dir / ("target-" + std::to_string(++n)));
        ASSERT_TRUE(desktop.waitForSettledActive("Target"));
        ASSERT_EQ(desktop.xdo({"key", "ctrl+shift+v"}).exitCode, 0);
        ASSERT_TRUE(desktop.waitForActive(popupTitle)) << readFile(varnoli.logFile);
        for (auto words : c.keys) {
            if (words[0] == "type") words.insert(words.begin() + 1, {"--delay", "40"});
            ASSERT_EQ(desktop.xdo(words).exitCode, 0);
        }
        // The window in front gets the focus back and receives the row; then it closes and prints it.
        ASSERT_TRUE(desktop.waitForActive("Target"));
        EXPECT_FALSE(desktop.popupVisible());
        std::string pastedLine = "paste: Ctrl+V → ";
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            std::string log = readFile(varnoli.logFile);
            size_t count = 0;
            for (size_t at = log.find(pastedLine); at != std::string::npos; at = log.find(pastedLine, at + 1)) ++count;
            return count >= size_t(n);
        })) << readFile(varnoli.logFile);
        EXPECT_EQ(target.printed(), c.pasted + "\n");
    }
    EXPECT_EQ(instance.stop(), 0) << instance.standardError() << readFile(varnoli.logFile);
}

TEST(PopupEndToEnd, EscapeAndAClickElsewhereCloseItAndItsPlaceSurvivesARestart) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    PopupDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.x.error();
    VarnoliHome varnoli;
    seed(varnoli);
    TargetWindow front(desktop, varnoli.dir / "target");
    ASSERT_TRUE(desktop.waitForSettledActive("Target"));
    auto instance = std::make_unique<BackgroundVarnoli>(varnoli, std::vector<std::string>{}, desktop.env);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance->standardError();

    // `varnoli show` opens it over the window in front; Escape gives the keyboard back.
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle)) << readFile(varnoli.logFile);
    ASSERT_EQ(desktop.xdo({"key", "Escape"}).exitCode, 0);
    EXPECT_TRUE(desktop.waitForActive("Target"));
    EXPECT_FALSE(desktop.popupVisible());

    // A click on another window hides it (the window moved out from under the popup first).
    auto target = desktop.xdo({"search", "--name", "^Target$"});
    ASSERT_EQ(target.exitCode, 0);
    std::string targetId = target.out.substr(0, target.out.find('\n'));
    ASSERT_EQ(desktop.xdo({"windowmove", "--sync", targetId, "0", "0"}).exitCode, 0);
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle));
    ASSERT_EQ(desktop.xdo({"mousemove", "--window", targetId, "10", "10", "click", "1"}).exitCode, 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !desktop.popupVisible(); }, std::chrono::seconds(10)));

    // Moved by the user, it opens there again after a restart.
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle));
    auto popup = desktop.xdo({"search", "--onlyvisible", "--name", popupTitle});
    std::string popupId = popup.out.substr(0, popup.out.find('\n'));
    ASSERT_EQ(desktop.xdo({"windowmove", "--sync", popupId, "100", "80"}).exitCode, 0);
    auto settings = varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return readFile(settings).find("SorvenClipSearchFrame") != std::string::npos; }))
        << readFile(settings);
    auto geometry = [&] {
        auto r = desktop.xdo({"search", "--onlyvisible", "--name", popupTitle, "getwindowgeometry"});
        return r.out.substr(r.out.find("Position"), r.out.find(" (screen") - r.out.find("Position"));
    };
    std::string before = geometry();
    ASSERT_EQ(desktop.xdo({"key", "Escape"}).exitCode, 0);
    EXPECT_EQ(instance->stop(), 0);

    instance = std::make_unique<BackgroundVarnoli>(varnoli, std::vector<std::string>{}, desktop.env);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance->standardError();
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle));
    EXPECT_EQ(geometry(), before);
    EXPECT_EQ(before, "Position: 100,80");
    EXPECT_EQ(instance->stop(), 0);
}

// ---- What a user does to a row ----

std::vector<ClipEntry> storedRows(const VarnoliHome& home) {
    std::vector<ClipEntry> rows;
    if (auto file = HistoryLine::readFile(home.home / "history.jsonl"))
        for (const StoredRow& stored : file->rows) rows.push_back(stored.row());
    return rows;
}

// A copy: the rows are read afresh each time and gone at the end of the statement.
std::optional<ClipEntry> storedRow(const std::vector<ClipEntry>& rows, const std::string& text) {
    auto at = std::find_if(rows.begin(), rows.end(), [&](const ClipEntry& r) { return r.text == text; });
    return at == rows.end() ? std::nullopt : std::optional<ClipEntry>(*at);
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// One instance on its own desktop; each step opens a GTK entry in front and the popup over it.
class RowSession {
public:
    PopupDesktop desktop;
    VarnoliHome varnoli;
    std::unique_ptr<BackgroundVarnoli> instance;
    std::unique_ptr<TargetWindow> target;
    size_t pastes = 0;  // keystroke pastes logged so far
    int windows = 0;

    bool start(const std::vector<ClipEntry>& rows) {
        if (!desktop.start()) return false;
        std::string lines;
        for (const auto& row : rows) HistoryLine::encode(row, lines);
        fs::create_directories(varnoli.home);
        varnoli.setupSeen();
        writeFile(varnoli.home / "history.jsonl", lines);
        instance = std::make_unique<BackgroundVarnoli>(varnoli, std::vector<std::string>{}, desktop.env);
        return varnoli.waitForLog("hotkey: registered");
    }
    bool openPopup() {
        if (target == nullptr) {
            target = std::make_unique<TargetWindow>(desktop, varnoli.dir / ("target-" + std::to_string(++windows)));
            if (!desktop.waitForSettledActive("Target")) return false;
        }
        return desktop.xdo({"key", "ctrl+shift+v"}).exitCode == 0 && desktop.waitForActive(popupTitle);
    }
    bool keys(const std::vector<std::string>& names) {
        for (const auto& name : names)
            if (desktop.xdo({"key", name}).exitCode != 0) return false;
        return true;
    }
    bool type(const std::string& text) { return desktop.xdo({"type", "--delay", "40", text}).exitCode == 0; }
    // The row pasted into the window in front, which then closes.
    std::string pasted() {
        ++pastes;
        if (!desktop.waitForActive("Target")) return "(the window in front never got the keyboard back)";
        if (!VarnoliHome::waitFor([&] { return occurrences(readFile(varnoli.logFile), "paste: Ctrl+V → ") >= pastes; }))
            return "(no paste logged)";
        std::string text = target->printed();
        target.reset();
        return text.size() <= 1 ? "(nothing was pasted)" : text.substr(0, text.size() - 1);
    }
    bool windowShown(const std::string& name) const {
        return VarnoliHome::waitFor([&] { return !visibleWindowNamed(desktop.x.display(), name).empty(); });
    }
    // Where row `index` of the list is on the screen: the list starts below the search field.
    std::pair<int, int> rowPoint(int index) const {
        auto r = desktop.xdo({"search", "--onlyvisible", "--name", popupTitle, "getwindowgeometry", "--shell"});
        int x = 0, y = 0;
        for (const char* key : {"X=", "Y="}) {
            size_t at = r.out.find(std::string("\n") + key);
            if (at == std::string::npos) at = r.out.find(key) == 0 ? 0 : std::string::npos;
            else ++at;
            if (at != std::string::npos) (key[0] == 'X' ? x : y) = std::stoi(r.out.substr(at + 2));
        }
        return {x + 120, y + listTop + rowHeight * index + rowHeight / 2};
    }
    // What a screenshot shows of the popup: drawn where the ground below its rows is light; row
    // `index` chosen while it is drawn unlike that ground.
    bool drawn(const QImage& shot) const {
        const auto [x, y] = rowPoint(groundRow);
        return qGray(shot.pixel(x + pastTheWords, y)) > 128;
    }
    bool rowChosen(const QImage& shot, int index) const {
        const auto [x, y] = rowPoint(index);
        const auto [groundX, groundY] = rowPoint(groundRow);
        return drawn(shot) && shot.pixel(x + pastTheWords, y) != shot.pixel(groundX + pastTheWords, groundY);
    }
    bool rightClickRow(int index) {
        auto [x, y] = rowPoint(index);
        // The pointer then leaves, so that only the arrow keys choose the menu's item.
        return desktop.xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"}).exitCode == 0 &&
               desktop.xdo({"mousemove", "--sync", "2", "2"}).exitCode == 0;
    }
    static constexpr int listTop = 43, rowHeight = 24;  // below the search field, as the screen shows them
    static constexpr int groundRow = 8;       // below every row these tests list
    static constexpr int pastTheWords = 280;  // right of a row's point: past its words, inside its highlight
};

ClipEntry namedPin(ClipEntry row, const std::string& name) {
    ClipEntry::Pin pin;
    pin.displayName = name;
    row.pin = pin;
    return row;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(PopupEndToEnd, AnInlineEditWithReturnAddsOneRowAndPastesIt) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    RowSession session;
    const int64_t now = nowMs();
    ASSERT_TRUE(session.start({textRow("older row", now - 3000), textRow("plain newest", now - 2000)}))
        << readFile(session.varnoli.logFile);
    ASSERT_TRUE(session.openPopup());
    // Right arrow edits the selected row in place with the caret at its end.
    ASSERT_TRUE(session.keys({"Right"}));
    ASSERT_TRUE(session.type(" edited"));
    ASSERT_TRUE(session.keys({"Return"}));
    EXPECT_EQ(session.pasted(), "plain newest edited");
    std::vector<ClipEntry> rows;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return storedRow(rows = storedRows(session.varnoli), "plain newest edited").has_value(); }));
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(storedRow(rows, "plain newest"));
    EXPECT_EQ(session.instance->stop(), 0);
}

TEST(PopupEndToEnd, DeletingASelectionAsksThenSelectsTheNearestRowAndANamedFavouriteAsksBeforeUnpinning) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    RowSession session;
    const int64_t now = nowMs();
    ASSERT_TRUE(session.start({namedPin(textRow("dear colleagues", now - 6000), "Greeting"), textRow("row four", now - 5000),
                               textRow("row three", now - 4000), textRow("row two", now - 3000),
                               textRow("row one", now - 2000)}))
        << readFile(session.varnoli.logFile);

    // Rows two and three selected; the sheet asks and nothing is gone until it is answered.
    ASSERT_TRUE(session.openPopup());
    ASSERT_TRUE(session.keys({"Down", "shift+Down", "ctrl+BackSpace"}));
    ASSERT_TRUE(session.windowShown("Delete 2 items\\?")) << readFile(session.varnoli.logFile);
    EXPECT_EQ(storedRows(session.varnoli).size(), 5u);
    ASSERT_TRUE(session.keys({"Return"}));
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return storedRows(session.varnoli).size() == 3u; }));
    EXPECT_FALSE(storedRow(storedRows(session.varnoli), "row two"));
    // The row that took their place is the selected one: Return pastes it.
    ASSERT_TRUE(session.desktop.waitForActive(popupTitle));
    ASSERT_TRUE(session.keys({"Return"}));
    EXPECT_EQ(session.pasted(), "row four");

    // Ctrl+D on the named favourite asks first; Cancel keeps it, the confirm button unpins it.
    ASSERT_TRUE(session.openPopup());
    ASSERT_TRUE(session.keys({"End", "ctrl+d"}));
    const std::string question = "Remove “Greeting” from favourites\\?";
    ASSERT_TRUE(session.windowShown(question)) << readFile(session.varnoli.logFile);
    ASSERT_TRUE(session.keys({"Escape"}));
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return visibleWindowNamed(session.desktop.x.display(), question).empty(); }));
    auto kept = storedRow(storedRows(session.varnoli), "dear colleagues");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->pin.has_value());
    // Now and then the popup does not get the keyboard back after the sheet and hides; it is
    // opened again over the target then.
    if (!session.desktop.waitForActive(popupTitle)) {
        ASSERT_FALSE(session.desktop.popupVisible());
        session.desktop.xdo({"search", "--name", "^Target$", "windowactivate", "--sync"});
        ASSERT_TRUE(session.openPopup() && session.keys({"End"})) << session.desktop.activeName();
    }
    ASSERT_TRUE(session.keys({"ctrl+d"}));
    ASSERT_TRUE(session.windowShown(question));
    ASSERT_TRUE(session.keys({"Return"}));
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        auto rows = storedRows(session.varnoli);
        auto row = storedRow(rows, "dear colleagues");
        return row && !row->pin.has_value();
    })) << readFile(session.varnoli.home / "history.jsonl");
    EXPECT_EQ(session.instance->stop(), 0);
}

// Qt in the test itself, only to read the screen; its platform choice is not left behind for the
// programs that later tests start.
std::unique_ptr<QGuiApplication> screenReader() {
    const char* was = std::getenv("QT_QPA_PLATFORM");
    ScopedEnv restore("QT_QPA_PLATFORM", was ? std::optional<std::string>(was) : std::nullopt);
    return makeGuiApplication("xcb");
}

// The whole screen as the X server shows it; kept for a person to look at when
// VARNOLI_TEST_SCREENSHOTS names a folder.
QImage grabScreen(const std::string& name) {
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("VARNOLI_TEST_SCREENSHOTS")) shot.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    return shot;
}

int64_t pixelsOf(const QImage& image, QRgb colour) {
    int64_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        count += std::count(line, line + image.width(), colour | 0xff000000u);
    }
    return count;
}

// The resident kB of the process's mappings whose name holds `name`, from its smaps.
int64_t residentKb(pid_t pid, const std::string& name) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/smaps"));
    int64_t total = 0;
    bool counted = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find('-') < line.find(' ') && line.find(':') > line.find(' ')) counted = line.find(name) != std::string::npos;
        else if (counted && line.rfind("Rss:", 0) == 0) total += std::stoll(line.substr(4));
    }
    return total;
}

// The most frequent fully opaque colour of a drawing.
QRgb mainColour(const QImage& drawing) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < drawing.height(); ++y)
        for (int x = 0; x < drawing.width(); ++x)
            if (QRgb pixel = drawing.pixel(x, y); qAlpha(pixel) == 255) ++counts[pixel & 0xffffffu];
    QRgb best = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(best)) best = it.key();
    return best;
}

// Threads of the process that Qt's thread pool started.
int pooledThreads(pid_t pid) {
    int count = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error))
        if (readFile(task.path() / "comm").starts_with("Thread (pooled)")) ++count;
    return count;
}

// A closed popup lets go of its drawing buffer, shared with the X server, of its fonts and of the
// libraries' symbol tables, and draws itself whole when it opens again; the picture of a search
// that found nothing is read without loading Qt's image-format plugins (JPEG, TIFF, WebP... and
// their libraries). Qt splits the panel's large fills over one helper thread, not one per core.
TEST(PopupEndToEnd, AClosedPopupLetsGoOfItsDrawingBufferAndFontsAndItsPictureLoadsNoImagePlugin) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    RowSession session;
    ASSERT_TRUE(session.start({textRow("a copied row", nowMs() - 2000)})) << readFile(session.varnoli.logFile);
    const PopupDesktop& desktop = session.desktop;
    const VarnoliHome& varnoli = session.varnoli;
    const pid_t pid = session.instance->pid();
    auto reader = screenReader();
    QImage cat(QString::fromStdString((app_bundle::resourcesDir() / "art" / "cat-surprised.png").string()));
    ASSERT_FALSE(cat.isNull());
    const QRgb catColour = mainColour(cat.convertToFormat(QImage::Format_ARGB32));
    const std::string buffer = "memfd:xorg";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
        ASSERT_TRUE(desktop.waitForActive(popupTitle)) << readFile(varnoli.logFile);
        ASSERT_EQ(desktop.xdo({"type", "--delay", "40", "zzz"}).exitCode, 0);
        // The empty search shows its cat, drawn through the whole buffer of the panel.
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return pixelsOf(grabScreen("popup-empty-" + std::to_string(round)), catColour) > 20; }))
            << "no cat on the screen";
        auto geometry = desktop.xdo({"search", "--onlyvisible", "--name", popupTitle, "getwindowgeometry"}).out;
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("Geometry: "), "Geometry: %dx%d", &width, &height), 2) << geometry;
        EXPECT_GE(residentKb(pid, buffer), int64_t(width) * height * 4 / 1024 * 9 / 10) << width << "x" << height;
        EXPECT_EQ(readFile("/proc/" + std::to_string(pid) + "/maps").find("imageformats/"), std::string::npos);
        EXPECT_LE(pooledThreads(pid), 1);

        // Escape clears the search, then closes the panel; its buffer goes once it is hidden.
        for (int press = 0; press < 3 && desktop.popupVisible(); ++press) {
            ASSERT_EQ(desktop.xdo({"key", "Escape"}).exitCode, 0);
            VarnoliHome::waitFor([&] { return !desktop.popupVisible(); }, std::chrono::seconds(2));
        }
        ASSERT_FALSE(desktop.popupVisible());
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return residentKb(pid, buffer) < 64; }))
            << residentKb(pid, buffer) << " kB still resident";
        // Nor does it keep the faces its rows and its search were drawn in.
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return residentKb(pid, "share/fonts/") == 0; }))
            << residentKb(pid, "share/fonts/") << " kB of font files still resident";
        // Nor the symbol tables of the libraries it drew with, read again by what its showing
        // loaded (1.4 MB for the widgets' library).
        EXPECT_TRUE(VarnoliHome::waitFor([&] {
            const int64_t kb = loaderTablesKb(pid, "libQt6Widgets.so");
            return kb >= 0 && kb < 256;
        }))
            << loaderTablesKb(pid, "libQt6Widgets.so") << " kB of the widgets library's tables still resident";
    }
    EXPECT_EQ(session.instance->stop(), 0) << session.instance->standardError();
}

TEST(PopupEndToEnd, ThePreviewShowsTextImageAndFileRows) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    RowSession session;
    const int64_t now = nowMs();
    const QRgb magenta = qRgb(255, 0, 255);

    // A 240 x 160 picture of one colour no widget paints, stored as the capture stores it.
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(magenta);
    fs::path pngFile = session.varnoli.dir / "picture.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(pngFile.string()), "PNG"));
    const std::string png = readFile(pngFile);
    ClipEntry image;
    image.kind = "image";
    image.cid = ContentID::image({{"public.png", png}});
    image.types = std::vector<std::string>{"public.png"};
    image.width = 240;
    image.height = 160;
    image.size = int64_t(png.size());
    image.tsms = now - 3000;
    image.uid = "00000000-0000-4000-8000-000000000002";
    fs::create_directories(session.varnoli.home / "blobs" / ContentID::shortId(image.cid));
    writeFile(session.varnoli.home / "blobs" / ContentID::shortId(image.cid) / "public.png", png);

    fs::path document = session.varnoli.dir / "quarterly-report.txt";
    writeFile(document, "numbers\n");
    auto scan = ContentID::scanFile(document);
    ASSERT_TRUE(scan);
    ClipEntry file;
    file.kind = "file";
    file.cid = *ContentID::files({scan->sha256});
    file.files = std::vector<ClipEntry::FileElement>{{document.filename().string(), scan->bytes, scan->sha256, document.string()}};
    file.size = scan->bytes;
    file.tsms = now - 2000;
    file.uid = "00000000-0000-4000-8000-000000000003";

    ASSERT_TRUE(session.start({textRow("a line to preview", now - 4000), image, file})) << readFile(session.varnoli.logFile);
    auto app = screenReader();
    ASSERT_TRUE(session.openPopup());
    QImage closed;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return session.rowChosen(closed = grabScreen("preview-closed"), 0); }));

    // Space opens the preview of the selected row (the file); moving down shows the next row's.
    ASSERT_TRUE(session.keys({"space"}));
    QImage fileShot;
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        return session.drawn(fileShot = grabScreen("preview-file")) && !session.rowChosen(fileShot, 0);
    }));
    ASSERT_TRUE(session.keys({"Down"}));
    QImage imageShot;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return pixelsOf(imageShot = grabScreen("preview-image"), magenta) > 10000; }))
        << pixelsOf(imageShot, magenta) << " picture pixels on the screen";
    // The list's own thumbnail is small: the picture's area is the preview's.
    EXPECT_LT(pixelsOf(closed, magenta), 3000);
    EXPECT_LT(pixelsOf(fileShot, magenta), 3000);
    ASSERT_TRUE(session.keys({"Down"}));
    QImage textShot;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return pixelsOf(textShot = grabScreen("preview-text"), magenta) < 3000; }));
    EXPECT_NE(textShot, fileShot);
    EXPECT_NE(textShot, closed);

    // The text preview holds the row's text: edited there, Return pastes the edit.
    ASSERT_TRUE(session.keys({"ctrl+e", "End"}));
    ASSERT_TRUE(session.type(", edited"));
    grabScreen("preview-text-editing");
    ASSERT_TRUE(session.keys({"Return"}));
    EXPECT_EQ(session.pasted(), "a line to preview, edited");
    EXPECT_EQ(session.instance->stop(), 0);
}

TEST(PopupEndToEnd, EachItemOfTheRowMenuRunsItsAction) {
    if (!installed() || !programInstalled("xclip")) GTEST_SKIP() << "Xvfb, xdotool, openbox, python3 or xclip is not installed";
    RowSession session;
    // The desktop's opener is a stand-in that notes what it was asked to open.
    const fs::path opened = session.varnoli.dir / "opened";
    fs::create_directories(session.varnoli.dir / "bin");
    writeFile(session.varnoli.dir / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(session.varnoli.dir / "bin" / "xdg-open", fs::perms::owner_all);
    session.desktop.env["PATH"] = (session.varnoli.dir / "bin").string() + ":" + std::getenv("PATH");
    const int64_t now = nowMs();
    ASSERT_TRUE(session.start({textRow("older row", now - 3000), textRow("Mixed Case row", now - 2000)}))
        << readFile(session.varnoli.logFile);
    auto app = screenReader();
    std::string top = "Mixed Case row";  // the first row, which the menu is opened on
    QImage before;                        // the popup before the menu came up
    auto storedTop = [&] { return storedRow(storedRows(session.varnoli), top); };
    auto closePopup = [&]() -> testing::AssertionResult {
        if (session.desktop.popupVisible()) session.keys({"Escape"});
        if (VarnoliHome::waitFor([&] { return !session.desktop.popupVisible(); })) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the keyboard is with " << focusedWindowName(session.desktop.x.display())
                                           << "\n" << readFile(session.varnoli.logFile);
    };
    auto down = [](int times, std::vector<std::string> then) {
        std::vector<std::string> keys(size_t(times), "Down");
        keys.insert(keys.end(), then.begin(), then.end());
        return keys;
    };

    // The single-row menu of a text row: Paste, Paste as Plain Text, Paste Transformed ▸, Copy,
    // Open, Edit, Preview, Add to (Remove from) Favourites, Delete. A pasted transform and a
    // committed edit come back as the newest row.
    struct Case {
        const char* item;
        std::vector<std::string> keys;  // in the open menu
        std::function<void()> outcome;
    };
    const std::vector<Case> cases = {
        {"Paste", down(1, {"Return"}), [&] { EXPECT_EQ(session.pasted(), top); }},
        {"Paste as Plain Text", down(2, {"Return"}), [&] { EXPECT_EQ(session.pasted(), top); }},
        {"Paste Transformed ▸ UPPERCASE", down(3, {"Right", "Down", "Down", "Return"}),
         [&] {
             EXPECT_EQ(session.pasted(), "MIXED CASE ROW");
             top = "MIXED CASE ROW";
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return storedTop().has_value(); }));
         }},
        {"Copy", down(4, {"Return"}),
         [&] {
             std::string copied;
             EXPECT_TRUE(VarnoliHome::waitFor([&] {
                 copied = runProgram({*programPath("xclip"), "-o", "-selection", "clipboard"}, session.desktop.env).out;
                 return copied == top;
             })) << copied;
             // Copying closes the popup and hands the keyboard back; an Escape now would close
             // the window in front instead.
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return !session.desktop.popupVisible(); }));
             // The keyboard goes back to the window in front a moment later; a popup opened before
             // that would lose it again.
             EXPECT_TRUE(session.desktop.waitForSettledActive("Target"));
         }},
        {"Open", down(5, {"Return"}),
         [&] {
             std::string path;
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return !(path = readFile(opened)).empty(); }));
             EXPECT_EQ(readFile(path.substr(0, path.find('\n'))), top) << path;
             EXPECT_TRUE(closePopup());
         }},
        {"Edit", down(6, {"Return"}),
         [&] {
             ASSERT_TRUE(session.keys({"End"}));
             ASSERT_TRUE(session.type("!"));
             ASSERT_TRUE(session.keys({"Return"}));
             EXPECT_EQ(session.pasted(), top + "!");
             top += "!";
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return storedTop().has_value(); }));
         }},
        {"Preview", down(7, {"Return"}),
         [&] {
             // The preview covers the list, drawn without a chosen row, until Space closes it again.
             QImage shot;
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return session.drawn(shot = grabScreen("menu-preview")) && !session.rowChosen(shot, 0); }));
             ASSERT_TRUE(session.keys({"space"}));
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return session.rowChosen(grabScreen("menu-preview-closed"), 0); }))
                 << "the keyboard is with " << focusedWindowName(session.desktop.x.display()) << "\n"
                 << readFile(session.varnoli.logFile);
             EXPECT_TRUE(session.desktop.popupVisible());
             EXPECT_TRUE(closePopup());
         }},
        {"Add to Favourites", down(8, {"Return"}),
         [&] {
             EXPECT_TRUE(VarnoliHome::waitFor([&] { auto row = storedTop(); return row && row->pin.has_value(); }));
             EXPECT_TRUE(closePopup());
         }},
        {"Remove from Favourites (no name, so no question)", down(8, {"Return"}),
         [&] {
             EXPECT_TRUE(VarnoliHome::waitFor([&] { auto row = storedTop(); return row && !row->pin.has_value(); }));
             EXPECT_TRUE(closePopup());
         }},
        {"Delete", {"Up", "Return"},
         [&] {
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return !storedTop() && storedRow(storedRows(session.varnoli), "older row").has_value(); }));
             EXPECT_TRUE(closePopup());
         }},
    };
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(session.openPopup()) << readFile(session.varnoli.logFile);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return session.rowChosen(before = grabScreen("menu-before"), 0); }));
        ASSERT_TRUE(session.rightClickRow(0));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return grabScreen("menu") != before; })) << "no menu came up";
        // The item chosen, on the screen before the last key runs it.
        ASSERT_TRUE(session.keys({c.keys.begin(), c.keys.end() - 1}));
        grabScreen("menu-" + std::to_string(++shown));
        ASSERT_TRUE(session.keys({c.keys.back()}));
        c.outcome();
    }
    EXPECT_EQ(session.instance->stop(), 0);
}

// A dictation row's kept recording, exported from its row menu through the save panel: the M4A
// lands where the user named it; a place that cannot take it brings up the alert.
TEST(PopupEndToEnd, AKeptRecordingIsExportedFromItsRowMenu) {
    if (!installed() || !programInstalled("ffmpeg") || !programInstalled("ffprobe") || !programInstalled("xclip"))
        GTEST_SKIP() << "Xvfb, xdotool, openbox, python3, ffmpeg or xclip is not installed";
    RowSession session;
    ClipEntry row = textRow("spoken words", nowMs() - 2000, true);
    row.audio = row.uid + "-0000abcd.m4a";
    fs::create_directories(session.varnoli.home / "audio");
    const fs::path kept = session.varnoli.home / "audio" / *row.audio;
    ASSERT_EQ(runProgram({*programPath("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=220:duration=2:sample_rate=16000", "-ac", "1", "-c:a", "aac", "-b:a", "32k",
                          kept.string()})
                  .exitCode,
              0);
    const fs::path out = session.varnoli.dir / "exports";
    fs::create_directories(out);
    ASSERT_TRUE(session.start({row})) << readFile(session.varnoli.logFile);
    auto app = screenReader();
    std::unique_ptr<BackgroundProgram> clipboardOwner;  // until the panel has taken the path
    auto exportTo = [&](const fs::path& destination) {
        EXPECT_TRUE(session.openPopup()) << readFile(session.varnoli.logFile);
        EXPECT_TRUE(session.keys({"ctrl+r"}));  // dictations are listed behind their filter
        QImage before;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return session.rowChosen(before = grabScreen("export-before"), 0); }));
        EXPECT_TRUE(session.rightClickRow(0));
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return grabScreen("export-menu") != before; })) << "no menu came up";
        // Delete, Add to Favourites, Export Recording…
        EXPECT_TRUE(session.keys({"Up", "Up", "Up", "Return"}));
        EXPECT_TRUE(session.windowShown("Save As")) << readFile(session.varnoli.logFile);
        EXPECT_TRUE(session.desktop.waitForActive("Save As"));
        // The path is pasted, not typed: the name field's list of completions holds the keyboard
        // while it shows, and on a loaded machine keys typed as it comes and goes reached it after
        // it had gone (letters of the name lost, or the Return).
        clipboardOwner = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{*programPath("xclip"), "-quiet", "-selection", "clipboard"}, destination.string());
        EXPECT_TRUE(VarnoliHome::waitFor([&] {
            return runProgram({*programPath("xclip"), "-o", "-selection", "clipboard"}, session.desktop.env).out ==
                   destination.string();
        })) << "xclip did not take the clipboard";
        EXPECT_TRUE(session.keys({"ctrl+a", "ctrl+v", "Return"}));
    };

    exportTo(out / "memo");
    ASSERT_TRUE(session.varnoli.waitForLog("dictation: exported a kept recording as m4a")) << readFile(session.varnoli.logFile);
    // The format's extension was added to the typed name.
    const test::ProgramResult probe = runProgram({*programPath("ffprobe"), "-v", "error", "-show_entries",
                                                  "stream=codec_name,sample_rate,channels", "-of",
                                                  "default=noprint_wrappers=1", (out / "memo.m4a").string()});
    EXPECT_EQ(probe.out, "codec_name=aac\nsample_rate=16000\nchannels=1\n") << probe.err;
    const std::string exported = readFile(out / "memo.m4a");

    // A file in place of the folder: nothing can be written there, and the alert says so.
    exportTo(out / "memo.m4a" / "inside.m4a");
    EXPECT_TRUE(session.windowShown("The recording could not be exported")) << readFile(session.varnoli.logFile);
    EXPECT_TRUE(session.keys({"Return"}));
    EXPECT_EQ(readFile(out / "memo.m4a"), exported);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    EXPECT_EQ(session.instance->stop(), 0);
}

// A dictation row's kept recording plays from its row menu as a stream on the sound server, and
// the same item, now Stop Recording, ends it.
TEST(PopupEndToEnd, AKeptRecordingPlaysAndStopsFromItsRowMenu) {
    if (!installed() || !PrivateSoundServer::installed() || !programInstalled("ffmpeg"))
        GTEST_SKIP() << "Xvfb, xdotool, openbox, python3, pulseaudio or ffmpeg is not installed";
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "the private pulseaudio did not start";
    RowSession session;
    for (const auto& [name, value] : sound.environment()) session.desktop.env[name] = value;
    ClipEntry row = textRow("spoken words", nowMs() - 2000, true);
    row.audio = row.uid + "-0000abcd.m4a";
    fs::create_directories(session.varnoli.home / "audio");
    ASSERT_EQ(runProgram({*programPath("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=220:duration=60:sample_rate=16000", "-ac", "1", "-c:a", "aac", "-b:a", "32k",
                          (session.varnoli.home / "audio" / *row.audio).string()})
                  .exitCode,
              0);
    ASSERT_TRUE(session.start({row})) << readFile(session.varnoli.logFile);
    auto app = screenReader();
    auto playing = [&] { return sound.pactl({"list", "sink-inputs"}).out.find("Varnoli recording") != std::string::npos; };
    auto chooseRecordingItem = [&] {
        QImage before;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return session.rowChosen(before = grabScreen("play-before"), 0); }));
        EXPECT_TRUE(session.rightClickRow(0));
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return grabScreen("play-menu") != before; })) << "no menu came up";
        // Delete, Add to Favourites, Export Recording…, Play (Stop) Recording
        EXPECT_TRUE(session.keys({"Up", "Up", "Up", "Up", "Return"}));
    };
    ASSERT_TRUE(session.openPopup()) << readFile(session.varnoli.logFile);
    ASSERT_TRUE(session.keys({"ctrl+r"}));  // dictations are listed behind their filter
    chooseRecordingItem();
    EXPECT_TRUE(VarnoliHome::waitFor(playing)) << readFile(session.varnoli.logFile);
    chooseRecordingItem();
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !playing(); })) << readFile(session.varnoli.logFile);
    EXPECT_EQ(session.instance->stop(), 0);
}

TEST(PopupEndToEnd, EachItemOfTheSelectionMenuRunsItsAction) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or python3 is not installed";
    RowSession session;
    const int64_t now = nowMs();
    ASSERT_TRUE(session.start({textRow("alpha", now - 4000), textRow("beta", now - 3000), textRow("gamma", now - 2000)}))
        << readFile(session.varnoli.logFile);
    auto app = screenReader();

    // Two rows selected, the menu opened on the first: Paste Joined ▸, Delete 2 Items, Clear Selection.
    struct Case {
        const char* item;
        std::vector<std::string> keys;  // in the open menu
        std::function<void()> outcome;
    };
    size_t rowsBefore = 0;
    const std::vector<Case> cases = {
        {"Clear Selection", {"Down", "Down", "Down", "Return"},
         [&] {
             ASSERT_TRUE(session.keys({"Return"}));
             EXPECT_EQ(session.pasted(), "gamma");
         }},
        {"Paste Joined ▸ With Commas", {"Down", "Right", "Down", "Down", "Down", "Down", "Return"},
         [&] { EXPECT_EQ(session.pasted(), "gamma, beta"); }},
        {"Delete 2 Items", {"Down", "Down", "Return"},
         [&] {
             ASSERT_TRUE(session.windowShown("Delete 2 items\\?"));
             EXPECT_EQ(storedRows(session.varnoli).size(), rowsBefore);
             ASSERT_TRUE(session.keys({"Return"}));
             EXPECT_TRUE(VarnoliHome::waitFor([&] { return storedRows(session.varnoli).size() == rowsBefore - 2; }));
         }},
    };
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(session.openPopup()) << readFile(session.varnoli.logFile);
        rowsBefore = storedRows(session.varnoli).size();
        ASSERT_TRUE(session.keys({"shift+Down"}));
        QImage before;
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return session.rowChosen(before = grabScreen("selection-menu-before"), 1); }));
        ASSERT_TRUE(session.rightClickRow(0));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return grabScreen("selection-menu") != before; })) << "no menu came up";
        ASSERT_TRUE(session.keys({c.keys.begin(), c.keys.end() - 1}));
        grabScreen("selection-menu-" + std::to_string(++shown));
        ASSERT_TRUE(session.keys({c.keys.back()}));
        c.outcome();
    }
    EXPECT_EQ(session.instance->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
