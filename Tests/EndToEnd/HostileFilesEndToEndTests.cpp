// The real program with something hostile in the place of each file it reads from its data folder
// (and from the pin-sync space it is given): a pipe, a link to /dev/zero, a folder, a sparse file of
// 10 GB, invalid UTF-8, JSON nested too deep, and a file of mode 0000 (met as a user who is not
// root). For each, the program starts and keeps answering, does not grow, ends cleanly, names the
// file in a WARN or ERROR line, and never writes over it: it stays as it was, or is set aside under
// a dated name where that is the store's rule. The sticky notes' board, which the user keeps, tells
// it on the message pill. The files a dictation reads on first use are reached through
// `varnoli dictate-file`.
#include "EndToEnd/HostileFilesProgram.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/HostileFiles.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// What the store does with a file that does not read.
enum class Rule {
    kept,      // left as it is, and not written while it does not read
    setAside,  // renamed to "<name>.bad-<date>", and a new file written in its place when needed
    rejected,  // left as it is; lines of it that do not read are moved to "<name>.rejected"
    dropped,   // a left-over record of the process's own, removed once named in the log
};

struct DataFile {
    fs::path path;
    std::string readable;  // a file of its kind that reads: what the file of mode 0000 holds
    std::string named;     // the words of the WARN or ERROR line that names it
    Rule rule;
    std::set<std::string> readAsText = {};  // the forms its store reads as plain text, without a word
};

// What stood at a path before the program ran.
struct Seen {
    std::string identity;  // type, inode and size
    unsigned mode = 0;
    std::string bytes;  // a regular file's, when small
};

Seen seen(const fs::path& at) {
    std::error_code error;
    const bool small = fs::is_regular_file(fs::symlink_status(at)) && fs::file_size(at, error) < (1 << 20);
    return {entryIdentity(at, false), modeOf(at), small ? readFile(at) : ""};
}

// A WARN or ERROR line of the log that holds the words.
bool loggedAsAProblem(const VarnoliHome& varnoli, const std::string& words) {
    std::ifstream log(varnoli.logFile);
    for (std::string line; std::getline(log, line);)
        if ((line.find(" [WARN] ") != std::string::npos || line.find(" [ERROR] ") != std::string::npos) &&
            line.find(words) != std::string::npos)
            return true;
    return false;
}

// The program makes the entries at the top of its data folder owner-only as it starts (files 0600,
// folders 0700): a file of mode 0000 there is then read as any other.
bool madeOwnerOnly(const DataFile& file, const std::string& form, const VarnoliHome& varnoli) {
    return form == "mode 0000" && file.path.parent_path() == varnoli.home;
}

// Whether the program must name the file as one it cannot read.
bool isAProblem(const DataFile& file, const std::string& form, const VarnoliHome& varnoli) {
    return !file.readAsText.contains(form) && !madeOwnerOnly(file, form, varnoli);
}

// The entry at the path is the one that was there: its type, inode, size and bytes, and its mode, or
// the mode the program gives every entry at the top of its data folder.
void expectUnchanged(const fs::path& at, const Seen& before, const VarnoliHome& varnoli) {
    EXPECT_EQ(entryIdentity(at, false), before.identity);
    if (!before.bytes.empty()) {
        EXPECT_EQ(readFile(at), before.bytes);
    }
    const fs::file_status status = fs::symlink_status(at);
    const unsigned ownerOnly = fs::is_directory(status) ? 0700u : fs::is_regular_file(status) ? 0600u : before.mode;
    const unsigned mode = modeOf(at);
    EXPECT_TRUE(mode == before.mode || (at.parent_path() == varnoli.home && mode == ownerOnly)) << std::oct << mode;
}

// What the user must find afterwards: the file never written over, by its store's rule.
void expectKeptByItsRule(const DataFile& file, const std::string& form, const Seen& before, const VarnoliHome& varnoli) {
    SCOPED_TRACE(file.path.string());
    const fs::path& at = file.path;
    if (file.rule == Rule::dropped) {
        EXPECT_EQ(entryIdentity(at), "missing");
        return;
    }
    if (!isAProblem(file, form, varnoli)) {
        EXPECT_FALSE(loggedAsAProblem(varnoli, file.named)) << readFile(varnoli.logFile);
        // Read as any other: a store may have written it since, as it does with a file that reads.
        if (madeOwnerOnly(file, form, varnoli)) {
            EXPECT_EQ(modeOf(at), 0600u);
        } else {
            expectUnchanged(at, before, varnoli);
        }
        return;
    }
    switch (file.rule) {
    case Rule::kept:
        expectUnchanged(at, before, varnoli);
        break;
    case Rule::rejected:
        if (entryIdentity(at, false) == before.identity) {
            expectUnchanged(at, before, varnoli);
        } else {
            EXPECT_FALSE(before.bytes.empty());
            EXPECT_TRUE(readFile(fs::path(at.string() + ".rejected")).starts_with(before.bytes));
        }
        break;
    case Rule::setAside:
        // Whatever stands in its place now is a regular file the program wrote.
        EXPECT_TRUE(entryIdentity(at) == "missing" || fs::is_regular_file(fs::symlink_status(at))) << entryIdentity(at);
        EXPECT_TRUE(foundAside(at, ".bad-", before.identity)) << before.identity << " is not set aside under a dated name";
        break;
    case Rule::dropped:
        break;
    }
}

// The most memory the process has held, in kilobytes (VmHWM); -1 when it cannot be read.
long peakMemoryKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// The answer of the running program's local API to a request for the history, asked by its own
// user (the API answers no one else): its HTTP status.
std::string historyAnswerStatus(const VarnoliHome& varnoli, const HostileFilesStart& start) {
    return runProgram(start.sameUser({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                      "--unix-socket", (varnoli.home / "api.sock").string(),
                                      "http://localhost/v1/history?limit=1"}))
        .out;
}

// The titles of the message pills shown on `display` now (each pill's window is named by its text).
void notePills(const std::string& display, std::set<std::string>& seen) {
    if (display.empty()) return;
    const ProgramResult found = runProgram({programPath("xdotool").value_or("xdotool"), "search", "--onlyvisible", "--name",
                                            "^ⓘ ", "getwindowname", "%@"},
                                           {{"DISPLAY", display}});
    for (const std::string& line : linesOf(found.out)) seen.insert(line);
}

// The pin-sync space the settings name: a shared folder other machines write to.
fs::path syncSpace(const VarnoliHome& varnoli) { return varnoli.dir / "shared" / "Varnoli Pins"; }

// The files read at start, in groups that can stand together: the pin state is read only once the
// history has been, so an unreadable history goes alone.
std::vector<std::vector<DataFile>> filesReadAtStart(const VarnoliHome& varnoli) {
    const std::string retryItem = "20261217T100000Z-5E1F6A3C-7B2D-4C8E-9F10-A1B2C3D4E5F6";
    const fs::path otherDevice = syncSpace(varnoli) / "devices" / "other.json";
    auto named = [&](const std::string& component, const char* file) { return component + (varnoli.home / file).string() + " "; };
    return {
        {
            {varnoli.home / "sticky-notes.json", R"({"notes": [], "version": 1})", "sticky-notes: sticky-notes.json ", Rule::setAside},
            {varnoli.home / "sticky-notes-trash.json", R"({"notes": [], "version": 1})", "sticky-notes: sticky-notes-trash.json ",
             Rule::setAside},
            {varnoli.home / "retry-queue" / retryItem / "item.json", "{}", "retry queue: " + retryItem + " cannot be read (", Rule::kept},
            {varnoli.home / "peers.json", R"({"peers": {}, "schemaVersion": 1})", named("peers: ", "peers.json"), Rule::setAside},
            {varnoli.home / "pin-state.json", R"({"clock": 1, "tombstones": []})", named("history: ", "pin-state.json"), Rule::setAside},
            {varnoli.home / "output-mute-pending.json", R"({"deviceUID": "gone", "kind": "mute", "was": 0})",
             named("output mute: ", "output-mute-pending.json"), Rule::dropped},
            {otherDevice, "{}", "pin sync: skipped " + otherDevice.string() + ": it ", Rule::kept},
        },
        {
            {varnoli.home / "history.jsonl", "", (varnoli.home / "history.jsonl").string(), Rule::rejected},
        },
    };
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!programInstalled("curl")) GTEST_SKIP() << "curl is not installed";
        // On a desktop when there is one to start, so that the message pill can be seen.
        if (Xvfb::installed() && programInstalled("xdotool")) {
            xvfb_ = std::make_unique<Xvfb>();
            ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        }
    }
    std::string display() const { return xvfb_ ? xvfb_->display() : ""; }

    // Starts the program with every file of `group` in the `form`'s place and checks what the user gets.
    void startWithEach(const std::vector<DataFile>& group, size_t form, const VarnoliHome& varnoli) {
        const std::string formName = hostileJsonFiles("{}").at(form).name;
        SCOPED_TRACE(formName);
        fs::create_directories(varnoli.home);
        fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(varnoli.dir / "config" / "varnoli");
        fs::create_directories(syncSpace(varnoli) / "devices");
        writeFile(syncSpace(varnoli) / "space.json", R"({"createdAt":1,"format":"varnoli-pins-space","id":"x","version":1})");
        writeFile(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                  nlohmann::json{{"apiEnabled", true}, {"setup_assistant_seen_revision", 1}, {"pinSyncFolder", syncSpace(varnoli).string()}}
                      .dump());
        std::vector<Seen> before;
        for (const DataFile& file : group) {
            fs::create_directories(file.path.parent_path());
            ASSERT_NO_FATAL_FAILURE(hostileJsonFiles(file.readable).at(form).make(file.path));
            before.push_back(seen(file.path));
        }
        // A history to read, where it is not the file under test: the pin state is read with it.
        if (fs::symlink_status(varnoli.home / "history.jsonl").type() == fs::file_type::not_found)
            writeFile(varnoli.home / "history.jsonl", "");
        HostileFilesStart start;
        if (formName == "mode 0000") start = startAsUserWhoIsNotRoot(varnoli);
        if (!display().empty()) start.environment["QT_QPA_PLATFORM"] = "xcb";

        BackgroundVarnoli instance(varnoli, start.words, start.environment, start.program);
        std::set<std::string> pills;
        // The pills are looked for from the start: the stores are read, and say so, while it launches.
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            notePills(display(), pills);
            return SocketProbe::state(varnoli.socketPath, 1) == SocketProbe::PathState::live &&
                   readFile(varnoli.logFile).find("first-run check: ") != std::string::npos;
        })) << instance.standardError() << readFile(varnoli.logFile);
        if (formName == "mode 0000") {
            EXPECT_NE(instance.standardError().find("tightened permissions on "), std::string::npos);
        }
        for (const DataFile& file : group) {
            if (!isAProblem(file, formName, varnoli)) continue;
            EXPECT_TRUE(VarnoliHome::waitFor([&] {
                notePills(display(), pills);
                return loggedAsAProblem(varnoli, file.named);
            })) << file.path << " is not named in a WARN or ERROR line:\n"
                << readFile(varnoli.logFile);
        }
        EXPECT_EQ(historyAnswerStatus(varnoli, start), "200") << readFile(varnoli.logFile);
        // No file was read whole: a sparse file of 10 GB would show here.
        const long peak = peakMemoryKilobytes(instance.pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 1L << 20) << "kilobytes at the most";
        for (const DataFile& file : group) {
            // The board's file set aside is told on the screen.
            if (file.path.filename() != "sticky-notes.json" || display().empty() || !isAProblem(file, formName, varnoli)) continue;
            EXPECT_TRUE(VarnoliHome::waitFor([&] {
                notePills(display(), pills);
                for (const std::string& pill : pills)
                    if (pill.find("Some sticky notes could not be read. Their file is kept as sticky-notes") != std::string::npos)
                        return true;
                return false;
            })) << "the pills shown: " << testing::PrintToString(pills);
        }
        EXPECT_EQ(instance.stop(), 0) << instance.standardError();
        for (size_t i = 0; i < group.size(); ++i) expectKeptByItsRule(group[i], formName, before[i], varnoli);
    }

    std::unique_ptr<Xvfb> xvfb_;
};

TEST_F(HostileFiles, EachFileReadAtStartIsNamedInTheLogAndNeverWrittenOver) {
    const size_t forms = hostileJsonFiles("{}").size();
    for (size_t form = 0; form < forms; ++form) {
        for (size_t group = 0; group < 2; ++group) {
            VarnoliHome varnoli;
            ASSERT_NO_FATAL_FAILURE(startWithEach(filesReadAtStart(varnoli).at(group), form, varnoli));
        }
    }
}

// The files a dictation reads on first use, reached with `varnoli dictate-file` as a user runs it
// (a stand-in whisper-cli hears the recording): the dictionary of the spoken language, English
// then Japanese, and the prompts of formatting and translation. Each is named in the log, the
// dictation still ends with its text in the history, and the file stays as it was. The lines of
// these files are free text: JSON nested deep is a text like any other, and so is a prompt that is
// not UTF-8.
TEST(HostileFilesOnFirstUse, EachFileADictationReadsIsNamedInTheLogAndNeverWrittenOver) {
    const size_t forms = hostileJsonFiles("{}").size();
    for (size_t form = 0; form < forms; ++form) {
        const std::string formName = hostileJsonFiles("{}").at(form).name;
        SCOPED_TRACE(formName);
        VarnoliHome varnoli;
        std::optional<fs::path> wav = writeSpokenWav(varnoli.dir / "spoken.wav", "Please write this down.");
        if (!wav) GTEST_SKIP() << "espeak-ng cannot speak here";
        const fs::path cli = varnoli.dir / "bin" / "whisper-cli";
        fs::create_directories(cli.parent_path());
        writeFile(cli, "#!/bin/sh\nout=; prev=\nfor a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; prev=$a; done\n"
                       "printf '%s' 'write this down' > \"$out\"\n");
        fs::permissions(cli, fs::perms::owner_all);
        writeFile(varnoli.dir / "model.bin", "weights");
        fs::create_directories(varnoli.home / "dictionary");
        fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(varnoli.dir / "config" / "varnoli");
        const std::vector<DataFile> files = {
            {varnoli.home / "dictionary" / "en.tsv", "正しい\t誤り\n", "dictionary: en.tsv ", Rule::kept, {"deep JSON"}},
            {varnoli.home / "dictionary" / "ja.tsv", "正しい\t誤り\n", "dictionary: ja.tsv ", Rule::kept, {"deep JSON"}},
            {varnoli.home / "prompt.txt", "Tidy the text.\n", "prompt.txt cannot be read (", Rule::kept, {"deep JSON", "invalid UTF-8"}},
            {varnoli.home / "translate-prompt.txt", "Translate.\n", "translate-prompt.txt cannot be read (", Rule::kept,
             {"deep JSON", "invalid UTF-8"}},
        };
        std::vector<Seen> before;
        for (const DataFile& file : files) {
            ASSERT_NO_FATAL_FAILURE(hostileJsonFiles(file.readable).at(form).make(file.path));
            before.push_back(seen(file.path));
        }
        HostileFilesStart start;
        for (const char* language : {"en", "ja"}) {
            // Written in place: the settings file keeps the owner it was given.
            writeFile(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                      nlohmann::json{{"whisper_cli", cli.string()},
                                     {"whisper_model", (varnoli.dir / "model.bin").string()},
                                     {"recognition_backend", "whisper"},
                                     {"spoken_language", language}}
                          .dump());
            if (formName == "mode 0000" && start.words.empty()) start = startAsUserWhoIsNotRoot(varnoli);
            std::vector<std::string> words = start.words;
            for (const std::string& word : {std::string("dictate-file"), wav->string(), std::string("--mode"), std::string("translate")})
                words.push_back(word);
            const ProgramResult dictated = varnoli.run(words, start.environment, start.program);
            EXPECT_EQ(dictated.exitCode, 0) << dictated.err;
            EXPECT_NE(dictated.out.find("newest row: kind=text text=write this down"), std::string::npos) << dictated.out;
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (isAProblem(files[i], formName, varnoli)) {
                EXPECT_TRUE(loggedAsAProblem(varnoli, files[i].named)) << files[i].path << "\n" << readFile(varnoli.logFile);
            }
            expectKeptByItsRule(files[i], formName, before[i], varnoli);
        }
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
