// Two real running instances with data folders of their own: pins travel through an exported file
// and through a shared sync folder.
#include "EndToEnd/VarnoliProcess.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/HistoryLine.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/PasteboardWatcherTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::BackgroundVarnoli;
using test::readFile;
using test::VarnoliHome;
using testing::HasSubstr;

const std::string credential = "ghp_abcdefghijklmnopqrstuvwxyz0123456789AB";

ClipEntry pinned(ClipEntry row, int64_t order, const std::string& key) {
    row.tsms = 1'767'225'600'000 + order;
    row.owner = "owner";
    row.uid = "uid-" + key;
    row.pin = ClipEntry::Pin{};
    row.pin->order = order;
    row.pin->key = key;
    row.pin->rev = order + 1;
    row.pin->pos = std::string(1, char('a' + order));
    return row;
}

ClipEntry text(const std::string& body) {
    ClipEntry row;
    row.kind = "text";
    row.cid = ContentID::text(body);
    row.text = body;
    return row;
}

// Writes the pinned rows (and an image's files) into the data folder before the instance starts.
void seed(const VarnoliHome& home, const std::string& png) {
    fs::create_directories(home.home);
    ClipEntry image;
    image.kind = "image";
    image.cid = ContentID::image({{"public.png", png}});
    image.types = std::vector<std::string>{"public.png"};
    image.width = 4;
    image.height = 3;
    ASSERT_TRUE(ImageCapture::materialize({{"public.png", png}}, ContentID::shortId(image.cid), home.home / "blobs"));
    ClipEntry file;
    file.kind = "file";
    file.cid = *ContentID::files({std::string(64, 'b')});
    file.files = std::vector<ClipEntry::FileElement>{{"a.txt", 3, std::nullopt, "/tmp/a.txt"}};
    std::string lines;
    HistoryLine::encode(pinned(text("hello from a"), 0, "k-text"), lines);
    HistoryLine::encode(pinned(image, 1, "k-image"), lines);
    HistoryLine::encode(pinned(text(credential), 2, "k-secret"), lines);
    HistoryLine::encode(pinned(file, 3, "k-file"), lines);
    test::writeFile(home.home / "history.jsonl", lines);
}

void setSyncFolder(const VarnoliHome& home, const fs::path& space) {
    fs::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                    nlohmann::json{{"pinSyncFolder", space.string()}}.dump());
}

TEST(PinsEndToEnd, ExportOnOneInstanceThenPreviewAndImportOnAnother) {
    VarnoliHome a, b;
    seed(a, test::pngImage(4, 3, 5));
    BackgroundVarnoli first(a), second(b);
    ASSERT_TRUE(test::waitUntilLaunched(a)) << first.standardError();
    ASSERT_TRUE(test::waitUntilLaunched(b)) << second.standardError();

    const fs::path file = a.dir / "a.varnolipins";
    auto exported = a.run({"pins", "export", file.string()});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported 2 pin(s) to " + file.string() +
                                "; 1 file pin(s) left out; 1 likely secret(s) left out (--include-secrets to keep them)\n");
    EXPECT_THAT(readFile(file), testing::Not(HasSubstr("ghp_")));
    EXPECT_EQ(test::modeOf(file), 0600u);
    const fs::path withSecrets = a.dir / "s.varnolipins";
    auto all = a.run({"pins", "export", withSecrets.string(), "--include-secrets"});
    EXPECT_EQ(all.out, "exported 3 pin(s) to " + withSecrets.string() + "; 1 file pin(s) left out\n");
    EXPECT_THAT(readFile(withSecrets), HasSubstr(credential));

    auto preview = b.run({"pins", "import", file.string()});
    EXPECT_EQ(preview.exitCode, 2) << preview.err;
    EXPECT_EQ(preview.out,
              "new: 2, already here: 0, unreadable: 0\nnothing was changed; run again with --yes to add the 2 new pin(s)\n");
    EXPECT_FALSE(fs::exists(b.home / "history.jsonl"));

    auto applied = b.run({"pins", "import", file.string(), "--yes"});
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_EQ(applied.out, "new: 2, already here: 0, unreadable: 0\nadded 2 pin(s)\n");
    EXPECT_THAT(readFile(b.home / "history.jsonl"), HasSubstr("hello from a"));
    auto again = b.run({"pins", "import", file.string()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "new: 0, already here: 2, unreadable: 0\n");

    auto refused = b.run({"pins", "import", (a.dir / "missing").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("varnoli: could not read " + (a.dir / "missing").string() + ": "));
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

TEST(PinsEndToEnd, WithoutARunningInstanceTheCommandsSaySoAndFail) {
    VarnoliHome home;
    for (const auto& words : {std::vector<std::string>{"pins", "export", "/tmp/x.varnolipins"},
                              std::vector<std::string>{"pins", "import", "/tmp/x.varnolipins", "--yes"}}) {
        auto result = home.run(words);
        EXPECT_EQ(result.exitCode, 1);
        // A first run also logs what it set up in the new data folder, and the log's echo may come
        // before or after the message.
        EXPECT_THAT(result.err, testing::HasSubstr("varnoli: no running varnoli daemon found (socket: " +
                                                   home.socketPath + ")\n"));
    }
}

TEST(PinsEndToEnd, TwoInstancesJoinedToOneFolderReceiveEachOthersPins) {
    VarnoliHome a, b;
    test::TempDir space;
    const std::string png = test::pngImage(4, 3, 6);
    seed(a, png);
    setSyncFolder(a, space.path());
    setSyncFolder(b, space.path());
    BackgroundVarnoli first(a), second(b);
    ASSERT_TRUE(test::waitUntilLaunched(a)) << first.standardError();
    ASSERT_TRUE(test::waitUntilLaunched(b)) << second.standardError();

    // The text and the image (not the file row) arrive through the folder.
    const std::string imageFolder = ContentID::shortId(ContentID::image({{"public.png", png}}));
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        const std::string rows = readFile(b.home / "history.jsonl");
        // B writes its own device file after taking the pins in.
        return rows.find("hello from a") != std::string::npos && fs::exists(b.home / "blobs" / imageFolder) &&
               std::distance(fs::directory_iterator(space / "devices"), fs::directory_iterator()) == 2;
    })) << readFile(b.logFile);
    EXPECT_EQ(readFile(b.home / "blobs" / imageFolder / "public.png"), png);
    EXPECT_THAT(readFile(b.home / "history.jsonl"), testing::Not(HasSubstr("a.txt")));
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
