// Model downloads against a loopback HTTPS server of the test's own (its certificate trusted
// through CURL_CA_BUNDLE): progress, cancel and resume, truncated and refused answers, the free
// space asked for before anything is fetched, and a replacement that keeps the old file.
#include "tebrin/Dictation/Recognition/ModelDownload.h"

#include "Platform/HttpsClient.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Recognition/ModelServer.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = ModelDownload::Phase::Kind;
using Strings = std::vector<std::string>;
using test::ModelServer;
using test::put;
using test::randomBytes;
constexpr auto patience = std::chrono::seconds(20);

struct DownloadHome {
    test::SettingsTestDomain domain;
    test::ScopedEnv home{"HOME", (domain.dir() / "home").string()};
    fs::path models = domain.dir() / "home/.cache/varnoli/models";
    ModelServer server{domain.dir().path()};
    ManualMainQueue main;
    std::string model = randomBytes(300'000, 1);
    std::optional<int64_t> freeSpace;  // none: the volume's own answer

    DownloadHome() { put(server.folder / "model.bin", model); }

    ModelAsset asset(const std::string& query = "") const {
        ModelAsset asset = ModelStore::small();
        asset.filename = "ggml-test.bin";
        asset.sizeLabel = "293 KB";
        asset.expectedBytes = asset.minimumBytes = static_cast<int64_t>(model.size());
        asset.url = server.url("model.bin" + query);
        return asset;
    }
    std::shared_ptr<ModelDownload> download(const ModelAsset& asset) {
        return ModelDownload::make(asset, main, [this](const fs::path& folder) {
            return freeSpace ? freeSpace : ModelDownload::volumeAvailableBytes(folder);
        });
    }
    // Runs the main queue until the download leaves the phase it is in.
    Kind settle(ModelDownload& download) {
        main.runUntil([&] { return download.phase.kind != Kind::downloading; }, patience);
        return download.phase.kind;
    }
    fs::path destination() const { return models / "ggml-test.bin"; }
    // A download that the server holds after 100,000 bytes, cancelled there and settled.
    std::shared_ptr<ModelDownload> cancelledAfterAPart() {
        auto made = download(asset("?stall=100000"));
        made->start();
        EXPECT_TRUE(main.runUntil([&] { return made->receivedBytes >= 100'000; }, patience));
        made->cancel();
        made->refresh();  // nothing while the transfer runs
        EXPECT_EQ(made->phase.kind, Kind::downloading);
        EXPECT_EQ(settle(*made), Kind::idle);
        return made;
    }
};

TEST(ModelDownload, DownloadsWithProgressAndInstallsInTheModelsFolder) {
    DownloadHome home;
    auto download = home.download(home.asset());
    EXPECT_EQ(download->phase.kind, Kind::idle);
    int progress = 0, changes = 0;
    download->onProgress = [&] { ++progress; };
    download->onPhaseChange = [&] { ++changes; };
    home.domain.newLines();
    download->start();
    EXPECT_EQ(download->phase.kind, Kind::downloading);
    EXPECT_EQ(home.settle(*download), Kind::installed);
    EXPECT_EQ(test::readFile(home.destination()), home.model);
    EXPECT_EQ(download->receivedBytes, 300'000);
    EXPECT_GE(progress, 1);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(fs::exists(download->partialFile()));
    EXPECT_EQ(home.domain.newMessages("INFO"),
              (Strings{"downloading ggml-test.bin from " + home.asset().url,
                       "ggml-test.bin installed at " + home.destination().string()}));
    // Installed is final: a second start fetches nothing.
    download->start();
    EXPECT_EQ(download->phase.kind, Kind::installed);
    EXPECT_EQ(home.server.requests().size(), 1u);
}

TEST(ModelDownload, CancelKeepsThePartAndTheNextStartResumesIt) {
    DownloadHome home;
    auto download = home.cancelledAfterAPart();
    EXPECT_EQ(fs::file_size(download->partialFile()), 100'000u);
    EXPECT_FALSE(fs::exists(home.destination()));
    EXPECT_TRUE(home.domain.newErrors().empty());

    download->start();
    EXPECT_EQ(home.settle(*download), Kind::installed);
    EXPECT_EQ(test::readFile(home.destination()), home.model);
    EXPECT_THAT(home.domain.newMessages("INFO"), ::testing::Contains("resuming ggml-test.bin (0.1 MB already)"));
    Strings requests = home.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1], HasSubstr("range=bytes=100000- if-range=\"300000-"));
}

TEST(ModelDownload, AResumeOfAFileThatChangedOnTheServerStartsOver) {
    DownloadHome home;
    auto download = home.cancelledAfterAPart();
    std::string changed = randomBytes(300'000, 2);
    put(home.server.folder / "model.bin", changed);
    download->start();
    EXPECT_EQ(home.settle(*download), Kind::installed);
    EXPECT_EQ(test::readFile(home.destination()), changed);
}

TEST(ModelDownload, ATruncatedBodyFailsKeepsTheOldFileAndIsResumedLater) {
    DownloadHome home;
    put(home.destination(), "old");  // incomplete, so it is fetched
    auto download = home.download(home.asset("?truncate=120000"));
    home.domain.newLines();
    download->start();
    EXPECT_EQ(home.settle(*download), Kind::failed);
    Strings errors = home.domain.newErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("ggml-test.bin download failed: "));
    EXPECT_EQ(errors[0], "ggml-test.bin download failed: " + download->phase.failure);
    EXPECT_EQ(test::readFile(home.destination()), "old");

    download->start();
    EXPECT_EQ(home.settle(*download), Kind::installed);
    EXPECT_THAT(home.domain.newMessages("INFO"), ::testing::Contains("resuming ggml-test.bin (0.1 MB already)"));
    EXPECT_EQ(test::readFile(home.destination()), home.model);
    Strings left;  // the old file was moved aside and removed once the new one was in place
    for (const auto& entry : fs::directory_iterator(home.models)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, Strings{"ggml-test.bin"});
}

TEST(ModelDownload, RefusedAnswersFailAndLeaveTheOldFileAsItWas) {
    struct Case {
        std::string path;
        std::string shown;  // the English text, which is also the log's
    };
    const std::vector<Case> cases = {
        {"model.bin?status=404", "The download server answered with HTTP status 404."},
        {"missing.bin", "The download server answered with HTTP status 404."},
        {"short.bin", "The download ended early: 0.0 MB received of 293 KB."},
        {"model.bin?claim=99999999999", "the file on the server is larger than 293 KB"},
        {"model.bin?headers=200", ""},  // the transport's own words
    };
    DownloadHome home;
    put(home.server.folder / "short.bin", "too short");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        put(home.destination(), "old");
        ModelAsset asset = home.asset();
        asset.url = home.server.url(c.path);
        auto download = home.download(asset);
        home.domain.newLines();
        download->start();
        EXPECT_EQ(home.settle(*download), Kind::failed);
        if (!c.shown.empty()) {
            EXPECT_EQ(download->phase.failure, c.shown);
        }
        Strings errors = home.domain.newErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], HasSubstr(download->phase.failure));
        EXPECT_EQ(test::readFile(home.destination()), "old");
        EXPECT_FALSE(fs::exists(download->partialFile()));
    }
}

// No answer at all (nothing listens where the file is): the row says plainly that there is no
// connection and that a file of one's own will do; the transfer's own words go to the log.
TEST(ModelDownload, NoConnectionIsSaidPlainlyAndTheTransfersWordsAreLogged) {
    DownloadHome home;
    ModelAsset asset = home.asset();
    asset.url = "https://127.0.0.1:1/model.bin";
    auto download = home.download(asset);
    home.domain.newLines();
    download->start();
    EXPECT_EQ(home.settle(*download), Kind::failed);
    EXPECT_EQ(download->phase.failure, L10n::localized("dictation.model.noConnection"));
    Strings errors = home.domain.newErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("ggml-test.bin download failed: "));
    EXPECT_THAT(errors[0], ::testing::Not(HasSubstr(download->phase.failure)));
}

TEST(ModelDownload, TooLittleSpaceIsRefusedBeforeAnythingIsFetched) {
    DownloadHome home;
    home.freeSpace = 52'000'000;
    auto download = home.download(home.asset());
    home.domain.newLines();
    download->start();
    EXPECT_EQ(download->phase, ModelDownload::Phase::failed("Not enough free disk space: 0.0 GB available, but "
                                                            "ggml-test.bin needs 0.0 GB."));
    EXPECT_EQ(home.domain.newErrors(), Strings{"ggml-test.bin: " + download->phase.failure});
    EXPECT_TRUE(home.server.requests().empty());
}

TEST(ModelDownload, FreeSpaceNeedsTheFileAndAMarginLessWhatIsAlreadyThere) {
    struct Case {
        ModelAsset asset;
        int64_t received;
        int64_t needed;
    };
    const std::vector<Case> cases = {
        {ModelStore::turbo(), 0, 1'624'555'275 + 81'227'763},   // 5 %, rounded down
        {ModelStore::vad(), 0, 885'098 + 52'428'800},           // 50 MiB under 1000 MiB
        {ModelStore::turbo(), 1'000'000'000, 1'624'555'275 + 81'227'763 - 1'000'000'000},
    };
    DownloadHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset.filename + " " + std::to_string(c.received));
        auto download = home.download(c.asset);
        download->receivedBytes = c.received;
        home.freeSpace = c.needed;
        EXPECT_EQ(download->freeSpaceFailure(home.models), std::nullopt);
        home.freeSpace = c.needed - 1;
        auto failure = download->freeSpaceFailure(home.models);
        ASSERT_TRUE(failure);
        EXPECT_THAT(failure->logged, HasSubstr(c.asset.filename));
    }
    home.freeSpace = std::nullopt;  // a volume that cannot tell is not a failure
    auto unreadable = ModelDownload::make(ModelStore::turbo(), home.main, [](const fs::path&) { return std::nullopt; });
    EXPECT_EQ(unreadable->freeSpaceFailure(home.models), std::nullopt);
}

TEST(ModelDownload, AFileThatCannotBePlacedGivesTheOldOneBack) {
    DownloadHome home;
    ModelAsset asset = home.asset();
    asset.minimumBytes = 0;
    put(home.destination(), "old");
    auto download = home.download(asset);
    https::Response ok;
    ok.status = 200;
    auto failure = download->install(home.models / "vanished.download", ok);
    ASSERT_TRUE(failure);
    EXPECT_THAT(failure->logged, StartsWith("The downloaded model cannot be saved: "));
    EXPECT_EQ(test::readFile(home.destination()), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.models), fs::directory_iterator()), 1);
}

TEST(ModelDownload, TheUsersOwnFileIsNeverDownloadedOver) {
    DownloadHome home;
    fs::path own = home.domain.dir() / "mine/ggml-medium.bin";
    put(own, "a quantised model of mine");  // a known name, but smaller than ours
    Config config;
    config.whisperModel = own.string();
    ModelAsset asset = ModelStore::transcriptionModel(config);
    asset.url = home.server.url("model.bin");
    auto download = home.download(asset);
    home.domain.newLines();
    download->start();
    EXPECT_EQ(download->phase, ModelDownload::Phase::failed(own.string() + " is your own model file; a download never "
                                                                           "replaces it."));
    EXPECT_EQ(home.domain.newErrors(), Strings{"ggml-medium.bin: " + download->phase.failure});
    EXPECT_EQ(test::readFile(own), "a quantised model of mine");

    // A model of a name of its own counts as installed while it is there, and is never a target.
    fs::path converted = home.domain.dir() / "mine/converted-q5.bin";
    put(converted, "x");
    config.whisperModel = converted.string();
    auto convertedDownload = home.download(ModelStore::transcriptionModel(config));
    EXPECT_EQ(convertedDownload->phase.kind, Kind::installed);
    fs::remove(converted);
    convertedDownload->refresh();
    EXPECT_EQ(convertedDownload->phase.kind, Kind::idle);
    convertedDownload->start();
    EXPECT_EQ(convertedDownload->phase.kind, Kind::failed);
    EXPECT_FALSE(fs::exists(converted));
    EXPECT_TRUE(home.server.requests().empty());
}

// Two windows (or two processes) downloading one file would write one partial file: the second
// start is refused at once and touches nothing, and the first completes.
TEST(ModelDownload, ASecondDownloadOfTheSameFileIsRefusedWhileTheFirstRuns) {
    DownloadHome home;
    auto first = home.download(home.asset());
    auto second = home.download(home.asset());
    first->start();
    EXPECT_TRUE(ModelStore::downloadRunning(home.destination()));
    home.domain.newLines();
    second->start();
    EXPECT_EQ(second->phase, ModelDownload::Phase::failed("This model is already being downloaded."));
    EXPECT_FALSE(second->running());
    EXPECT_EQ(home.domain.newErrors(), Strings{"ggml-test.bin: This model is already being downloaded."});

    EXPECT_EQ(home.settle(*first), Kind::installed);
    EXPECT_EQ(test::readFile(home.destination()), home.model);
    EXPECT_EQ(home.server.requests().size(), 1u);
    EXPECT_FALSE(ModelStore::downloadRunning(home.destination()));
    Strings left;  // neither the part nor the lock file stays
    for (const auto& entry : fs::directory_iterator(home.models)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, Strings{"ggml-test.bin"});
    second->start();  // nothing left to fetch
    EXPECT_EQ(second->phase.kind, Kind::installed);
}

// A part that another download took over since a cancel is not resumed as this one's.
TEST(ModelDownload, AKeptPartThatChangedSinceTheCancelIsFetchedAfresh) {
    DownloadHome home;
    auto download = home.cancelledAfterAPart();
    put(download->partialFile(), home.model.substr(0, 150'000));
    download->start();
    EXPECT_EQ(download->receivedBytes, 0);
    // The server holds a whole-file request after 100,000 bytes: the part is then this download's own.
    EXPECT_TRUE(home.main.runUntil([&] { return download->receivedBytes >= 100'000; }, patience));
    download->cancel();
    EXPECT_EQ(home.settle(*download), Kind::idle);
    Strings requests = home.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1], HasSubstr("range=None"));
    EXPECT_EQ(test::readFile(download->partialFile()), home.model.substr(0, 100'000));
}

TEST(ModelDownload, RefreshFollowsTheFileWhileNoTransferRuns) {
    DownloadHome home;
    ModelAsset asset = home.asset();
    int changes = 0;
    auto download = home.download(asset);
    download->onPhaseChange = [&] { ++changes; };
    download->refresh();
    EXPECT_EQ(download->phase.kind, Kind::idle);
    put(home.destination(), home.model);
    download->refresh();
    EXPECT_EQ(download->phase.kind, Kind::installed);
    fs::remove(home.destination());
    download->refresh();
    EXPECT_EQ(download->phase.kind, Kind::idle);
    EXPECT_EQ(changes, 2);
    download->phase = ModelDownload::Phase::failed("earlier");
    download->refresh();  // a failure stays until the file is there
    EXPECT_EQ(download->phase, ModelDownload::Phase::failed("earlier"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
