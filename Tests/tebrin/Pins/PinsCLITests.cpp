#include "tebrin/Pins/PinsCLI.h"

#include "tebrin/History/HistoryTestStore.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string credential = "token ghp_abcdefghijklmnopqrstuvwxyz0123456789AB";

class PinsRequests : public test::HistoryStoreTest {
public:
    test::TempDir files;

    static ClipEntry::Pin pinAt(int64_t order) {
        ClipEntry::Pin pin;
        pin.order = order;
        return pin;
    }

    // A history with a text pin, a credential pin, an empty text pin and a file pin.
    std::unique_ptr<History> pinnedHistory() {
        ClipEntry empty = textRow("");
        empty.pin = ClipEntry::Pin{};
        ClipEntry file;
        file.kind = "file";
        file.tsms = nowMs();
        file.cid = *ContentID::files({std::string(64, 'a')});
        file.owner = "owner-1";
        file.files = std::vector<ClipEntry::FileElement>{{"a.txt", 3, std::nullopt, "/tmp/a.txt"}};
        file.uid = "uid-file";
        file.pin = pinAt(1);
        ClipEntry plain = textRow("plain text");
        plain.pin = pinAt(2);
        ClipEntry secret = textRow(credential);
        secret.pin = pinAt(3);
        writeRows({empty, file, plain, secret});
        return open();
    }
};

TEST_F(PinsRequests, BadRequestsAreAnsweredWithOneErrorText) {
    auto history = open();
    struct Case {
        json request;
        std::string error;
    };
    for (const Case& c : {Case{json{{"path", "a.varnolipins"}}, "a file path is required"},
                          Case{json{{"op", "pins-export"}, {"path", 5}}, "a file path is required"},
                          Case{json{{"op", "pins-sync"}, {"path", "/tmp/a"}}, "unknown request"},
                          Case{json{{"path", "/tmp/a"}}, "unknown request"},
                          Case{json{{"op", "pins-import"}, {"path", (files / "missing").string()}},
                               "could not read " + (files / "missing").string() + ": No such file or directory"},
                          Case{json{{"op", "pins-export"}, {"path", (files / "no" / "x").string()}},
                               "could not write " + (files / "no" / "x").string() + ": No such file or directory"}}) {
        SCOPED_TRACE(c.request.dump());
        EXPECT_EQ(PinsCLI::handle(c.request, *history), (json{{"error", c.error}}));
    }
    test::writeFile(files / "newer", R"({"format":"varnoli-pins","version":99,"pins":[]})");
    test::writeFile(files / "other", R"({"format":"something else"})");
    EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", (files / "newer").string()}}, *history),
              (json{{"error", "the file was written by a newer Varnoli"}}));
    EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", (files / "other").string()}}, *history),
              (json{{"error", "not a Varnoli pins file"}}));
}

// What a user may name by mistake, or another program may put in a document's place: a pipe with
// no writer would hold the control socket for every later request, a device would never end and
// a sparse file would fill memory. Each is refused at once.
TEST_F(PinsRequests, AnImportOfAPipeADeviceAFolderOrAHugeFileIsRefusedAtOnce) {
    auto history = open();
    ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0600), 0);
    fs::create_directories(files / "folder");
    {
        std::ofstream huge(files / "huge");
    }
    fs::resize_file(files / "huge", uintmax_t(1) << 40);
    struct Case {
        std::string path;
        std::string error;
    };
    for (const Case& c : {Case{(files / "pipe").string(), "could not read " + (files / "pipe").string() + ": is not a regular file"},
                          Case{"/dev/zero", "could not read /dev/zero: is not a regular file"},
                          Case{(files / "folder").string(), "could not read " + (files / "folder").string() + ": is not a regular file"},
                          Case{(files / "huge").string(), "the file is over 50 MB"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", c.path}}, *history), (json{{"error", c.error}}));
    }
    // The next request is answered as ever.
    EXPECT_EQ(PinsCLI::handle({{"op", "pins-export"}, {"path", (files / "out").string()}}, *history).value("count", -1), 0);
}

TEST_F(PinsRequests, ExportLeavesOutFilesEmptyTextsAndUnlessAskedCredentials) {
    auto history = pinnedHistory();
    const std::string path = (files / "a.varnolipins").string();
    for (const json& flag : {json(false), json("true")}) {
        EXPECT_EQ(PinsCLI::handle({{"op", "pins-export"}, {"path", path}, {"includeSecrets", flag}}, *history),
                  (json{{"count", 1}, {"skippedFiles", 1}, {"skippedImages", 0}, {"skippedSecrets", 1}}));
        EXPECT_EQ(test::readFile(path).find("ghp_"), std::string::npos);
    }
    EXPECT_EQ(test::modeOf(path), 0600u);
    EXPECT_EQ(PinsCLI::handle({{"op", "pins-export"}, {"path", path}, {"includeSecrets", true}}, *history),
              (json{{"count", 2}, {"skippedFiles", 1}, {"skippedImages", 0}, {"skippedSecrets", 0}}));
    EXPECT_NE(test::readFile(path).find("ghp_"), std::string::npos);
}

TEST_F(PinsRequests, ImportPreviewsThenAddsNewPinsAndStarsMatchingRows) {
    const std::string path = (files / "a.varnolipins").string();
    {
        auto source = pinnedHistory();
        PinsCLI::handle({{"op", "pins-export"}, {"path", path}, {"includeSecrets", true}}, *source);
    }
    fs::remove(store());
    fs::remove(pinState());
    writeRows({textRow("plain text")});  // here, but not pinned
    auto history = open();
    const std::string before = storeBytes();
    EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", path}, {"apply", "true"}}, *history),
              (json{{"add", 1}, {"existing", 1}, {"unreadable", 0}}));
    EXPECT_EQ(storeBytes(), before);  // a preview changes nothing

    EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", path}, {"apply", true}}, *history),
              (json{{"add", 1}, {"existing", 1}, {"unreadable", 0}, {"added", 1}}));
    EXPECT_EQ(texts(history->pinned()).size(), 2u);
    EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", path}}, *history),
              (json{{"add", 0}, {"existing", 2}, {"unreadable", 0}}));
}

TEST_F(PinsRequests, AnImportThatCannotBeSavedIsAnErrorAndIsSavedByTheNextWrite) {
    const std::string path = (files / "a.varnolipins").string();
    {
        auto source = pinnedHistory();
        PinsCLI::handle({{"op", "pins-export"}, {"path", path}}, *source);
    }
    fs::remove(store());
    fs::remove(pinState());
    auto history = open();
    fs::create_directories(store() / "in-the-way");  // the swap cannot replace a folder

    EXPECT_EQ(PinsCLI::handle({{"op", "pins-import"}, {"path", path}, {"apply", true}}, *history),
              (json{{"error", "the imported favourites could not be saved (Is a directory); they are kept in the "
                              "running Varnoli and saved with its next write that succeeds"}}));
    fs::remove_all(store());
    history->add(textRow("next"));
    EXPECT_NE(storeBytes().find("plain text"), std::string::npos);
}

TEST(PinsCommand, PathsAreMadeAbsoluteFromTheWorkingFolderAndHome) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", "/home/someone");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(PinsCLI::absolute("a.varnolipins"), (fs::current_path() / "a.varnolipins").string());
    EXPECT_EQ(PinsCLI::absolute("./x/../b"), (fs::current_path() / "b").string());
    fs::current_path(previous);
    EXPECT_EQ(PinsCLI::absolute("~/pins"), "/home/someone/pins");
    EXPECT_EQ(PinsCLI::absolute("/abs/p"), "/abs/p");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
