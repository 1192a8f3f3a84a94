/*
 * Drives a StickyNoteController from a finished transcript to what follows from it: a typing
 * decision, a note, a clipboard copy, log lines, menu rows and files on disk. StickyHome joins the
 * controller to a test home folder and replaces its callbacks with recorders, so a test sets a
 * mode, routes text and reads what was recorded. Tests of a restart build a second controller on
 * the same folder, giving it the folder before restoreAtLaunch. Tests of damaged files and refused
 * writes compare the files before and after, because stored notes must not vanish unseen.
 */
#include "tebrin/Dictation/Sticky/ui/StickyNoteController.h"

#include "../../Settings/DictationTestHome.h"
#include "Platform/fake/FakePasteboard.h"
#include "Support/FailingFolders.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Texts = std::vector<std::string>;
using Kind = FocusProbe::Result::Kind;

struct StickyHome : test::DictationTestHome {
    // Members are built from top to bottom and destroyed in reverse, so the application exists
    // before the controller's widgets and outlives them. Moving this line below the controller
    // would break that.
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    FakePasteboard pasteboard;
    StickyNoteController controller{pasteboard};
    Texts copied, flashes;
    int probes = 0;
    Kind probeAnswer = Kind::caret;
    Config settings;
    std::vector<StatusMenuRow> rows;

    // The callbacks capture this, so a StickyHome must stay where it was built. Nothing is loaded
    // here: a test that wants stored notes writes the file first and then calls restoreAtLaunch
    // itself.
    StickyHome() {
        controller.notes.folder = config();
        controller.copyToClipboard = [this](const std::string& text) {
            copied.push_back(text);
            return true;
        };
        controller.onFlash = [this](const std::string& text, double) { flashes.push_back(text); };
        // Counting the calls shows whether the probe was asked at all, not only what it said. The
        // answer is read at the call, so a test can change probeAnswer between dictations.
        controller.probe = [this] {
            ++probes;
            return FocusProbe::Result{probeAnswer, {}};
        };
        controller.accessibilityGranted = [] { return true; };
        // Delete-all is refused unless a test replaces this callback, so a stray call cannot empty
        // a board.
        controller.confirmDeleteAll = [](int, int) { return false; };
    }
    // The settings are kept in the fixture so that a second controller can be given the same ones
    // after a simulated restart.
    void set(const std::string& mode, bool alsoInsert = false, int64_t maxCount = 20) {
        settings.stickyMode = mode;
        settings.stickyAlsoInsert = alsoInsert;
        settings.stickyMaxCount = maxCount;
        controller.applyConfig(settings);
    }
    // An empty result leaves the transcript to conventional insertion; a value means the note
    // route has settled it. The two flags become the Moment: own is logged as frontmostIsSelf, and
    // without granted the auto mode does not probe.
    std::optional<TypingDecision> route(const std::string& text, bool own = false, bool granted = true) {
        return controller.routeFinishedTranscript(text, std::nullopt, DictationDelivery::Moment{own, granted});
    }
    // Reads the whole log again at each call and cuts off what stands before the routing text.
    // Lines pile up over the life of a home, so callers index from an earlier count or look at the
    // last one.
    Texts routingLines() {
        Texts lines;
        for (const std::string& line : logLines())
            if (line.find("sticky routing: ") != std::string::npos) lines.push_back(line.substr(line.find("sticky routing: ")));
        return lines;
    }
    // Searches the top rows and one level of submenu. The pointer leads into the vector itself, so
    // it must be fetched again once rows are added or removed; an unknown id gives null.
    StatusMenuRow* row(const std::string& id) {
        for (StatusMenuRow& r : rows) {
            if (r.id == id) return &r;
            for (StatusMenuRow& inner : r.submenu)
                if (inner.id == id) return &inner;
        }
        return nullptr;
    }
};

TEST(StickyNoteController, TheModeTheRequestAndTheProbeChooseThePlan) {
    // The field probe is the answer laid ready, while probes is how often it should be fetched. A
    // case can thus lay out an answer that would change the plan and show that nobody asked for
    // it.
    struct Case {
        std::string mode;
        bool request, own, granted;
        Kind probe;
        std::optional<TypingDecision> decision;
        std::string line;
        int probes;
    };
    // A request wins even in mode off, and always needs no probe. Auto makes a note at once when
    // our own application is in front, gives up without the permission, and otherwise lets the
    // probe decide. The unknown mode "sometimes" is logged and handled as off: its nonTextElement
    // answer would make a note under auto, yet the probe count stays 0.
    const std::vector<Case> cases = {
        {"off", false, false, true, Kind::caret, std::nullopt,
         "mode=off requested=false selfTarget=false frontmostIsSelf=false probe=none -> plan=conventional", 0},
        {"off", true, false, true, Kind::caret, TypingDecision::stickyNote,
         "mode=off requested=true selfTarget=false frontmostIsSelf=false probe=none -> plan=sticky", 0},
        {"always", false, false, true, Kind::caret, TypingDecision::stickyNote,
         "mode=always requested=false selfTarget=false frontmostIsSelf=false probe=none -> plan=sticky", 0},
        {"auto", false, true, true, Kind::caret, TypingDecision::stickyNote,
         "mode=auto requested=false selfTarget=false frontmostIsSelf=true probe=none -> plan=sticky", 0},
        {"auto", false, false, false, Kind::caret, std::nullopt,
         "mode=auto requested=false selfTarget=false frontmostIsSelf=false probe=none -> plan=conventional", 0},
        {"auto", false, false, true, Kind::nonTextElement, TypingDecision::stickyNote,
         "mode=auto requested=false selfTarget=false frontmostIsSelf=false probe=nonTextElement -> plan=sticky", 1},
        {"auto", false, false, true, Kind::caret, std::nullopt,
         "mode=auto requested=false selfTarget=false frontmostIsSelf=false probe=caret -> plan=conventional", 1},
        {"sometimes", false, false, true, Kind::nonTextElement, std::nullopt,
         "mode=off requested=false selfTarget=false frontmostIsSelf=false probe=none -> plan=conventional", 0},
    };
    // One home serves all the cases, so every count below is a difference. Four of the cases make
    // a note, well under the limit of 20, so the board never fills on the way.
    StickyHome home;
    for (const Case& c : cases) {
        home.set(c.mode);
        home.probeAnswer = c.probe;
        // A request is good for one dictation. The last check of the loop shows that route used it
        // up; otherwise it would turn the next conventional case into a note.
        if (c.request) home.controller.requestNoteForNextDictation();
        const size_t lines = home.routingLines().size(), copies = home.copied.size();
        const int probes = home.probes, notes = home.controller.noteCount();
        EXPECT_EQ(home.route("a dictated line", c.own, c.granted), c.decision) << c.line;
        const Texts now = home.routingLines();
        // Must stop the test here, because the next line indexes the new entry. The plan is logged
        // first and a "note created" line can follow it, so the entry wanted is at the old size
        // and not at the back.
        ASSERT_GT(now.size(), lines) << c.line;
        EXPECT_EQ(now[lines], "sticky routing: " + c.line);
        EXPECT_EQ(home.probes - probes, c.probes) << c.line;
        EXPECT_EQ(home.controller.noteCount() - notes, c.decision ? 1 : 0) << c.line;
        EXPECT_EQ(home.copied.size() - copies, c.decision ? 1u : 0u) << c.line;
        EXPECT_FALSE(home.controller.noteRequested);
    }
}

TEST(StickyNoteController, AlsoInsertKeepsTheNoteAndTypesUnlessItWasAskedFor) {
    StickyHome home;
    home.set("always", true);
    // The empty result does not mean that no note was made: with alsoInsert on, the note is
    // created and the text still goes on to be typed. An explicit request overrides alsoInsert, so
    // the second dictation is a note only.
    EXPECT_EQ(home.route("typed as well"), std::nullopt);
    home.controller.requestNoteForNextDictation();
    EXPECT_EQ(home.route("only a note"), TypingDecision::stickyNote);
    EXPECT_EQ(home.controller.noteCount(), 2);
    // Each of the two dictations logs its plan and then its outcome, so the outcomes stand at 1
    // and 3.
    const Texts lines = home.routingLines();
    EXPECT_EQ(lines[1], "sticky routing: note created, also inserting");
    EXPECT_EQ(lines[3], "sticky routing: note created");
    // A registered window of our own takes the dictation itself.
    SelfDictationTarget practiceField{[](const std::string&) { return true; }};
    home.controller.selfTarget = &practiceField;
    EXPECT_EQ(home.route("for the practice page"), std::nullopt);
    // The target is a local declared after home and is destroyed first, so the controller must let
    // go of the pointer before the test ends.
    home.controller.selfTarget = nullptr;
    EXPECT_EQ(home.routingLines().back(),
              "sticky routing: mode=always requested=false selfTarget=true frontmostIsSelf=false probe=none -> plan=conventional");
}

TEST(StickyNoteController, AnEmptyDictationMakesNoNoteAndKeepsTheRequest) {
    StickyHome home;
    home.set("always");
    home.controller.requestNoteForNextDictation();
    // Text of nothing but white space counts as empty. It is turned away before the routing line,
    // the copy and the use of the request, so the request still applies to the next real
    // dictation.
    EXPECT_EQ(home.route(" \n "), std::nullopt);
    EXPECT_TRUE(home.controller.noteRequested);
    EXPECT_TRUE(home.copied.empty());
    EXPECT_TRUE(home.routingLines().empty());
    EXPECT_EQ(home.controller.noteCount(), 0);
}

TEST(StickyNoteController, ABoardFullOfPinnedNotesDropsTheNewOne) {
    StickyHome home;
    StickyNote pinned;
    pinned.id = "00000000-0000-0000-0000-000000000001";
    pinned.text = "pinned";
    pinned.pinned = true;
    // The routing call has no argument for pinning, so the pinned note comes in through a saved
    // board file.
    StickyNoteStore::save({pinned}, home.config() / "sticky-notes.json");
    // With a limit of one, the pinned note fills the board. A pinned note is not pushed out to
    // make room, so the new one is dropped and only its copy on the clipboard remains.
    home.set("always", false, 1);
    home.controller.notes.restoreAtLaunch();
    EXPECT_EQ(home.route("one too many"), TypingDecision::stickyFull);
    EXPECT_EQ(home.routingLines().back(), "sticky routing: board full, note dropped");
    EXPECT_EQ(home.flashes, Texts{L10n::localized("dictation.sticky.flash.full")});
    EXPECT_EQ(home.copied, Texts{"one too many"});  // copied all the same
}

TEST(StickyNoteController, TheMenuRowsFollowTheBoardAndTheTrash) {
    StickyHome home;
    home.set("always");
    // The rows are built once, while the board is empty. Later changes show up in home.rows
    // without another build, so the vector has to stay alive and in place while the controller
    // uses it.
    home.controller.buildMenuItems(home.rows, 0);
    EXPECT_FALSE(home.row(StickyNoteController::headingRowId)->visible);
    for (const char* text : {"one", "two", "three", "four", "five"}) home.route(text);
    // This is a copy of the list, so open[1] is still "two" after the first close has taken a note
    // off the board.
    const std::vector<StickyNote> open = home.controller.notes.notes();
    home.controller.notes.close(open[0].id);
    home.controller.notes.close(open[1].id);
    EXPECT_TRUE(home.controller.undoTag.onScreen());
    EXPECT_EQ(home.row(StickyNoteController::headingRowId)->title, "Sticky Notes (3)");
    StatusMenuRow* reopen = home.row("sticky.reopen");
    ASSERT_TRUE(reopen);
    EXPECT_TRUE(reopen->visible);
    EXPECT_EQ(reopen->title, "Reopen Closed (2)");
    ASSERT_EQ(reopen->submenu.size(), 4u);  // two notes, a separator, reopen all
    // The note closed last is listed first. Only three characters are compared because the closing
    // time follows the text in the title.
    EXPECT_EQ(reopen->submenu[0].title.substr(0, 3), "two");
    EXPECT_TRUE(reopen->submenu[2].isSeparator());
    reopen->submenu[0].action();  // reopens "two" and hides the toast
    EXPECT_FALSE(home.controller.undoTag.onScreen());
    EXPECT_EQ(home.controller.noteCount(), 4);
    // The four open notes join "one", which is still in the trash, and make five. The toast counts
    // only the four that this action closed.
    home.row("sticky.closeAll")->action();
    EXPECT_EQ(home.controller.noteCount(), 0);
    EXPECT_EQ(home.controller.notes.trash().size(), 5u);
    EXPECT_EQ(home.controller.undoTag.onScreen()->message, "4 notes closed");
    home.row("sticky.deleteAll")->action();  // cancelled
    EXPECT_EQ(home.controller.notes.trash().size(), 5u);
    // Answers yes only for 0 open and 5 closed notes, so the deletion below also proves that the
    // right counts were passed.
    home.controller.confirmDeleteAll = [](int open, int closed) { return open == 0 && closed == 5; };
    home.row("sticky.deleteAll")->action();
    EXPECT_FALSE(home.row(StickyNoteController::headingRowId)->visible);
    EXPECT_TRUE(StickyNoteStore::load(home.config() / "sticky-notes-trash.json").notes.empty());
}

TEST(StickyNoteController, UndoPutsTheClosedNotesBackAndTheLaunchRestoresTheBoard) {
    StickyHome home;
    home.set("always");
    home.route("kept");
    // The id stays the same through close, undo and restart, which is how the test finds the
    // note's panel again each time.
    const std::string id = home.controller.notes.notes().at(0).id;
    const Rect frame = home.controller.notes.openPanel(id)->frame();
    home.controller.notes.close(id);
    EXPECT_EQ(home.controller.noteCount(), 0);
    home.controller.undoTag.undoPressed();
    EXPECT_EQ(home.controller.noteCount(), 1);
    EXPECT_EQ(home.controller.notes.openPanel(id)->frame(), frame);
    EXPECT_TRUE(home.controller.notes.trash().empty());
    // Brings the board file up to date, since the next step reads it directly instead of asking
    // the controller.
    home.controller.notes.saveImmediately();
    // A crash between the two writes of a close: the note is in both files.
    std::vector<StickyNote> trash = StickyNoteStore::load(home.config() / "sticky-notes.json").notes;
    // The trash copy now has the same id as the note on the board and differs by its closing time.
    // On restore the board's copy wins and the duplicate leaves the trash, so the user does not
    // see the note twice.
    trash[0].closedAt = 5;
    StickyNoteStore::save(trash, home.config() / "sticky-notes-trash.json");

    StickyNoteController relaunched{home.pasteboard};
    relaunched.notes.folder = home.config();
    relaunched.applyConfig(home.settings);
    relaunched.notes.restoreAtLaunch();
    EXPECT_EQ(relaunched.noteCount(), 1);
    EXPECT_TRUE(relaunched.notes.trash().empty());
    EXPECT_EQ(relaunched.notes.openPanel(id)->frame(), frame);
    EXPECT_EQ(home.logLines().back(), "[INFO] sticky-notes: restored 1 note(s) (trash 0)");
}

// A program killed the moment a note appears (no event loop turn, so no save timer) still finds
// the note at its next start.
TEST(StickyNoteController, ANewNoteIsOnDiskBeforeAnyTimerRuns) {
    StickyHome home;
    home.set("always");
    home.route("said just before the end");
    // The first controller is still alive when the second one reads the folder, so nothing done in
    // its destructor can have put the note on disk.
    StickyNoteController relaunched{home.pasteboard};
    relaunched.notes.folder = home.config();
    relaunched.applyConfig(home.settings);
    relaunched.notes.restoreAtLaunch();
    ASSERT_EQ(relaunched.noteCount(), 1);
    EXPECT_EQ(relaunched.notes.notes().at(0).text, "said just before the end");
}

// Matches by prefix because the dated ending is not known beforehand. The folder must exist, or
// directory_iterator throws. The order found is the file system's own, which does not matter while
// a test expects one file at most.
std::vector<std::filesystem::path> setAsideFiles(const std::filesystem::path& folder, const std::string& name) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(name + ".bad-")) found.push_back(entry.path());
    return found;
}

// A file that does not read, whole or in part, is set aside under a dated name before anything
// writes over it: the notes of it that read are on the board, the user is told, and the next save
// begins a new file.
TEST(StickyNoteController, ABoardFileThatDoesNotReadIsSetAsideAndNeverWrittenOver) {
    namespace fs = std::filesystem;
    // A note with just an id, a text and a creation time reads well; the other fields may be
    // absent.
    const nlohmann::json good = {{"id", "00000000-0000-0000-0000-000000000001"}, {"text", "kept"}, {"createdAtMs", 5}};
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        size_t readable;
        const char* problem;
    };
    // Damage to one element costs only that element, while damage to the file as a whole costs all
    // of it: the note in the version 2 file is well formed, yet 0 are used. In the UTF-8 case, C3
    // opens a two-byte character and 28 cannot continue it. The 300 nested arrays are valid JSON
    // and fail on depth alone. A FIFO has to be recognised by its type, because opening one to
    // read can wait forever for a writer.
    const std::vector<Case> cases = {
        {"an element that is not an object",
         [&](const fs::path& file) { test::writeFile(file, nlohmann::json{{"version", 1}, {"notes", {good, 3}}}.dump()); }, 1,
         "holds 1 note(s) that do not read"},
        {"a newer version",
         [&](const fs::path& file) { test::writeFile(file, nlohmann::json{{"version", 2}, {"notes", {good}}}.dump()); }, 0,
         "is not of version 1 (it is 2)"},
        {"invalid UTF-8",
         [](const fs::path& file) { test::writeFile(file, "{\"version\": 1, \"notes\": [{\"text\": \"\xC3\x28\"}]}"); }, 0,
         "is not JSON, or nests too deep"},
        {"deep nesting",
         [](const fs::path& file) { test::writeFile(file, "{\"version\": 1, \"notes\": " + std::string(300, '[') + std::string(300, ']') + "}"); },
         0, "is not JSON, or nests too deep"},
        {"over 64 MB",
         [](const fs::path& file) {
             // The two bytes are then stretched to 67,108,865, one byte over the limit named in
             // the message.
             test::writeFile(file, "{}");
             fs::resize_file(file, (int64_t(64) << 20) + 1);
         },
         0, "is larger than 67108864 bytes"},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 0, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickyHome home;
        Logger::reopenShared();  // each case reads the log of its own home
        home.set("always");
        const fs::path board = home.config() / "sticky-notes.json";
        // Nothing has been saved in this new home yet, so the folder is made before the damaged
        // file is put in it.
        fs::create_directories(home.config());
        c.make(board);
        // Looks at the entry without opening it. The type is compared again after the move, which
        // shows that the FIFO itself was set aside and not replaced by a regular file.
        const fs::file_status kind = fs::symlink_status(board);
        // Contents are read only from regular files below 4096 bytes, which keeps the 64 MB file
        // out of memory and avoids blocking on the FIFO. For the large file the size is compared
        // instead.
        const std::string bytes = fs::is_regular_file(kind) && fs::file_size(board) < 4096 ? test::readFile(board) : "";
        const auto size = fs::is_regular_file(kind) ? fs::file_size(board) : 0;

        home.controller.notes.restoreAtLaunch();
        EXPECT_EQ(size_t(home.controller.noteCount()), c.readable);
        const std::vector<fs::path> aside = setAsideFiles(home.config(), "sticky-notes.json");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), kind.type());
        if (fs::is_regular_file(kind)) {
            EXPECT_EQ(fs::file_size(aside[0]), size);
            if (!bytes.empty()) {
                EXPECT_EQ(test::readFile(aside[0]), bytes);
            }
        }
        const std::string name = aside[0].filename().string();
        EXPECT_EQ(home.flashes, Texts{L10n::localized("dictation.sticky.flash.setAside", {name})});
        const Texts lines = home.logLines();
        // Searched for in the whole log, since the warning need not be the last line that the
        // restore writes.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "[WARN] sticky-notes: sticky-notes.json " + std::string(c.problem) + "; it is kept as " + name + " and " +
                                std::to_string(c.readable) + " note(s) of it are used"),
                  lines.end());

        // The new file must hold the notes that were rescued plus this one: 1 + 1 for the damaged
        // element and 0 + 1 for the other cases. It must also read without a problem, and saving
        // it must not set a second file aside.
        home.route("made after the start");
        EXPECT_TRUE(home.controller.notes.saveImmediately());
        const StickyNoteStore::Loaded written = StickyNoteStore::load(board);
        EXPECT_EQ(written.problem, std::nullopt);
        EXPECT_EQ(written.notes.size(), c.readable + 1);
        EXPECT_EQ(setAsideFiles(home.config(), "sticky-notes.json"), aside);
    }
}

// The trash file is read again at every close: one that does not read is set aside, not lost.
TEST(StickyNoteController, ATrashFileThatDoesNotReadIsSetAsideWhenANoteCloses) {
    StickyHome home;
    home.set("always");
    home.route("to be closed");
    const std::filesystem::path trash = home.config() / "sticky-notes-trash.json";
    const std::string newer = R"({"version": 2, "notes": [{"closed": "by a newer build"}]})";
    std::filesystem::create_directories(home.config());
    // No restore has run in this home, so the unreadable trash is met for the first time when the
    // note below is closed.
    test::writeFile(trash, newer);
    home.controller.notes.close(home.controller.notes.notes().at(0).id);
    const std::vector<std::filesystem::path> aside = setAsideFiles(home.config(), "sticky-notes-trash.json");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), newer);
    const std::vector<StickyNote> closed = StickyNoteStore::load(trash).notes;
    // Only the note just closed is in the new trash file. The entry of the version 2 file is not
    // carried over; it stays in the file set aside.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].text, "to be closed");
    EXPECT_EQ(home.flashes, Texts{L10n::localized("dictation.sticky.flash.setAside", {aside[0].filename().string()})});
}

// A write that fails is told on screen and the quit's save says so as an error; a file that did
// not read and could not be set aside is never written while it is there.
TEST(StickyNoteController, NotesThatCannotBeSavedAreToldAndTheQuitSaysSo) {
    StickyHome home;
    home.set("always");
    home.route("saved");
    ASSERT_TRUE(home.controller.notes.saveImmediately());
    const std::filesystem::path board = home.config() / "sticky-notes.json";
    const std::string saved = test::readFile(board);
    {
        test::ReadOnlyFolder locked(home.config());
        // Folder permissions do not bind a privileged user such as root. Without this check the
        // test would fail further down for a reason that has nothing to do with notes.
        ASSERT_TRUE(locked.refusesWrites);
        home.route("made on a disk that refuses it");
        EXPECT_FALSE(home.controller.notes.saveImmediately());
        ASSERT_FALSE(home.flashes.empty());
        // The message ends with a reason. Formatting it with an empty one gives the fixed part, so
        // the comparison does not depend on the wording of the reason.
        EXPECT_TRUE(home.flashes.back().starts_with(L10n::localized("dictation.sticky.flash.notSaved", {""}))) << home.flashes.back();
        // The 2 counts the whole board, the note saved earlier as well as the new one. The file
        // still has its old bytes, so a failed save does not leave it cut short.
        EXPECT_EQ(home.logLines().back(), "[ERROR] sticky-notes: 2 note(s) on the board were not saved");
        EXPECT_EQ(test::readFile(board), saved);
    }
    // The folder is writable again once the block has ended. The failed save did not make the
    // controller forget the note, so the same call now writes both.
    EXPECT_TRUE(home.controller.notes.saveImmediately());
    EXPECT_EQ(StickyNoteStore::load(board).notes.size(), 2u);

    const std::string unreadable = "{\"version\": 1, \"notes\": [";
    test::writeFile(board, unreadable);
    StickyNoteController relaunched{home.pasteboard};
    relaunched.notes.folder = home.config();
    // The second controller has its own recorder, so its messages do not mix with those the first
    // one left in home.flashes.
    Texts flashes;
    relaunched.onFlash = [&flashes](const std::string& text, double) { flashes.push_back(text); };
    {
        // Renaming a file needs write permission on its folder but not on the file. The lock
        // therefore stops the setting aside while the board file can still be read.
        test::ReadOnlyFolder locked(home.config());
        ASSERT_TRUE(locked.refusesWrites);
        relaunched.notes.restoreAtLaunch();
    }
    EXPECT_EQ(flashes, Texts{L10n::localized("dictation.sticky.flash.unreadableKept", {"sticky-notes.json"})});
    const Texts lines = home.logLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.starts_with("[ERROR] sticky-notes: sticky-notes.json is not JSON, or nests too deep and could not be "
                                          "set aside (");
              }),
              lines.end());
    // The folder is writable by now, so this refusal is the controller's own: it holds back as
    // long as the file it could not read is still there.
    EXPECT_FALSE(relaunched.notes.saveImmediately());
    EXPECT_EQ(test::readFile(board), unreadable);
    EXPECT_TRUE(setAsideFiles(home.config(), "sticky-notes.json").empty());
    std::filesystem::remove(board);  // taken away by the user: the board is written again
    EXPECT_TRUE(relaunched.notes.saveImmediately());
    EXPECT_EQ(StickyNoteStore::load(board).problem, std::nullopt);
}

// A board of many notes makes no text view per note: the face draws its text until the pointer
// comes over it or the text is longer than the note.
TEST(StickyNoteController, TheFaceDrawsItsTextUntilThePointerComesOver) {
    StickyHome home;
    home.set("always");
    home.route("a short note\r\nof two lines");
    home.route(std::string(4000, 'x'));
    StickyNotePanel::ContentView* shortFace = home.controller.notes.openPanel(home.controller.notes.notes()[0].id)->content();
    StickyNotePanel::ContentView* longFace = home.controller.notes.openPanel(home.controller.notes.notes()[1].id)->content();
    ASSERT_TRUE(shortFace && longFace);
    // Painted, a text longer than its note asks for the text view and its scroll bar.
    longFace->grab();
    // The short note is painted as well, so that it has the same chance to ask for a text view.
    // Only then does the missing view checked below mean anything.
    shortFace->grab();
    // The view is made from the event loop and not inside grab, so the test turns the loop until
    // it appears, for ten seconds at most.
    QElapsedTimer waited;
    waited.start();
    while (!longFace->hasTextView() && waited.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(longFace->hasTextView());
    EXPECT_FALSE(shortFace->hasTextView());

    // Drawn: the rows of the text hold pixels far from the note's background, which the right end of
    // a short line shows.
    const QImage image = shortFace->grab().toImage();
    // The background is sampled near the right edge at half height. The loop then counts pixels in
    // the left half of the middle third whose grey differs by more than 60; an image 120 high is
    // read from row 40 to row 79.
    const int background = qGray(image.pixel(image.width() - 4, image.height() / 2));
    int inked = 0;
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
        for (int x = 0; x < image.width() / 2; ++x) inked += std::abs(qGray(image.pixel(x, y)) - background) > 60;
    EXPECT_GT(inked, 20);
    // The copy gives back the text as dictated, with its \r\n, while the text view below reports
    // the same break as \n. Copying a whole note from the view would change it.
    EXPECT_EQ(shortFace->copySelectionOrAll(), "a short note\r\nof two lines");

    // The offscreen platform has no pointer to move, so the enter event is sent to the face
    // directly.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(shortFace, &enter);
    ASSERT_TRUE(shortFace->hasTextView());
    EXPECT_TRUE(shortFace->textView()->isVisible());
    EXPECT_EQ(shortFace->textView()->toPlainText(), "a short note\nof two lines");
}

TEST(StickyNoteController, TheNoteCopiesItsSelectionOrAllOfIt) {
    StickyHome home;
    home.set("always");
    home.route("first line\r\nsecond 👨‍👩‍👧");
    StickyNotePanel::ContentView* face = home.controller.notes.openPanel(home.controller.notes.notes()[0].id)->content();
    ASSERT_TRUE(face);
    // With nothing selected the whole text is copied. The return value and the pasteboard are both
    // checked, because the call has to deliver the same text to each.
    EXPECT_EQ(face->copySelectionOrAll(), "first line\r\nsecond 👨‍👩‍👧");
    EXPECT_EQ(home.pasteboard.string(), "first line\r\nsecond 👨‍👩‍👧");
    QTextCursor cursor = face->textView()->textCursor();
    // The first call sets the anchor at 0 and the second moves only the cursor to 5, which selects
    // the five letters of "first".
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    face->textView()->setTextCursor(cursor);
    EXPECT_EQ(face->copySelectionOrAll(), "first");
    face->flashCopied();
    // isVisibleTo asks whether the badge would show if the face did, so the check does not need
    // the window to be on screen.
    EXPECT_TRUE(face->copiedBadge()->isVisibleTo(face));
    // Line breaks are not counted, so "a\r\nb" gives 2 and two bare breaks give 0. The family
    // emoji is several code points joined into one visible character and counts as 1, with the
    // singular noun.
    EXPECT_EQ(StickyNotePanel::ContentView::characterCount("a\r\nb"), "2 characters");
    EXPECT_EQ(StickyNotePanel::ContentView::characterCount("\n\n"), "0 characters");
    EXPECT_EQ(StickyNotePanel::ContentView::characterCount("👨‍👩‍👧"), "1 character");
}

TEST(StickyNoteController, AClosedNoteIsListedByItsFirstLineAndWhenItWasClosed) {
    test::DictationTestHome home;
    StickyNote note;
    // Blank lines and the indent are skipped, 24 of the 40 letters are kept before the ellipsis,
    // and "more" is left out.
    note.text = "\n\n  " + std::string(40, 'x') + "\nmore";
    // The present is passed in as a fixed local time, so the expected titles do not depend on the
    // day the test runs.
    const double now = double(QDateTime(QDate(2026, 12, 14), QTime(15, 30)).toMSecsSinceEpoch()) / 1000;
    EXPECT_EQ(StickyNoteController::closedRowTitle(note, now), std::string(24, 'x') + "…");
    // One hour back is still the same day, so the time alone is shown. Without a closing time, as
    // above, the title has no time part.
    note.closedAt = now - 3600;
    // The locale's own patterns for a time, and for a month, day and time (ICU's, with the narrow
    // space it sets before the day period).
    EXPECT_EQ(StickyNoteController::closedRowTitle(note, now), std::string(24, 'x') + "… — 2:30\u202fPM");
    // A full day back falls on 13 December, so the date is put before the time.
    note.closedAt = now - 86400;
    EXPECT_EQ(StickyNoteController::closedRowTitle(note, now), std::string(24, 'x') + "… — Dec 13, 3:30\u202fPM");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
