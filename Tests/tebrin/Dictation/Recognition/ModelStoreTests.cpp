#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A model file of the given size; sparse, so a file of gigabytes costs nothing.
void makeModel(const fs::path& path, int64_t size) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "");
    fs::resize_file(path, static_cast<uintmax_t>(size));
}

struct ModelsHome {
    test::SettingsTestDomain domain;
    test::ScopedEnv home{"HOME", (domain.dir() / "home").string()};
    fs::path models = domain.dir() / "home/.cache/varnoli/models";

    Config configFor(const std::string& whisperModel) const {
        Config config;
        config.whisperModel = whisperModel;
        return config;
    }
};

TEST(ModelStore, CompletenessIsTheSizeOfTheFileALinkPointsAt) {
    ModelsHome home;
    makeModel(home.models / "real.bin", 1000);
    fs::create_symlink(home.models / "real.bin", home.models / "link.bin");
    EXPECT_TRUE(ModelStore::isComplete(home.models / "real.bin", 1000));
    EXPECT_FALSE(ModelStore::isComplete(home.models / "real.bin", 1001));
    EXPECT_TRUE(ModelStore::isComplete(home.models / "link.bin", 1000));
    EXPECT_FALSE(ModelStore::isComplete(home.models / "missing.bin", 0));
    EXPECT_FALSE(ModelStore::isComplete(home.models, 0));  // a folder
}

TEST(ModelStore, TakesTheConfiguredModelWhenComplete) {
    ModelsHome home;
    fs::path turbo = home.domain.dir() / "elsewhere" / ModelStore::turbo().filename;
    makeModel(turbo, ModelStore::turbo().minimumBytes);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(home.configFor(turbo.string()), home.models), turbo.string());
    // A file under a name of its own is taken at any size; "~" is the home folder.
    makeModel(home.domain.dir() / "home/custom.bin", 10);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(home.configFor("~/custom.bin"), home.models),
              (home.domain.dir() / "home/custom.bin").string());
}

TEST(ModelStore, FallsBackToTheFirstCompleteModelAndLogsEachNewFallbackOnce) {
    ModelsHome home;
    home.domain.newLines();
    Config config = home.configFor((home.models / ModelStore::large().filename).string());  // missing
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models), std::nullopt);

    makeModel(home.models / ModelStore::small().filename, ModelStore::small().minimumBytes - 1);  // truncated
    makeModel(home.models / ModelStore::medium().filename, ModelStore::medium().minimumBytes);
    std::string medium = (home.models / ModelStore::medium().filename).string();
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models), medium);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models), medium);
    EXPECT_EQ(home.domain.newMessages("INFO"),
              Strings{"whisper: " + config.whisperModel + " is not there — using ggml-medium.bin instead"});

    makeModel(home.models / ModelStore::turbo().filename, ModelStore::turbo().minimumBytes);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(config, home.models),
              (home.models / ModelStore::turbo().filename).string());
    EXPECT_EQ(home.domain.newMessages("INFO").size(), 1u);
}

TEST(ModelStore, AnIncompleteConfiguredModelIsNotItsOwnFallback) {
    ModelsHome home;
    fs::path turbo = home.models / ModelStore::turbo().filename;
    makeModel(turbo, ModelStore::turbo().minimumBytes - 1);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(home.configFor(turbo.string()), home.models), std::nullopt);
}

TEST(ModelStore, UsableModelIsLookedForInTheHomeModelsFolder) {
    ModelsHome home;
    Config defaults;  // the turbo model in ~/.cache/varnoli/models
    EXPECT_FALSE(ModelStore::hasUsableWhisperModel(defaults));
    makeModel(home.models / ModelStore::small().filename, ModelStore::small().minimumBytes);
    EXPECT_TRUE(ModelStore::hasUsableWhisperModel(defaults));
}

// One rule for the models folder: "varnoli/models" in $XDG_CACHE_HOME, where every download goes,
// while the settings' defaults name ~/.cache/varnoli/models; a model already there (where models
// went whatever XDG_CACHE_HOME said) is found, as the setting's own model and as a fallback, until
// the cache folder holds one of that name.
TEST(ModelStore, ModelsGoToTheCacheFolderAndThoseInHomeDotCacheAreStillFound) {
    ModelsHome home;
    test::ScopedEnv cache{"XDG_CACHE_HOME", (home.domain.dir() / "cache").string()};
    const fs::path folder = home.domain.dir() / "cache/varnoli/models", former = home.models;
    EXPECT_EQ(ModelStore::modelsDir(), folder);
    const Config defaults;
    const ModelAsset turbo = ModelStore::turbo(), small = ModelStore::small(), vad = ModelStore::vad();
    for (const ModelAsset& asset : {ModelStore::transcriptionModel(defaults), ModelStore::previewModel(defaults),
                                    ModelStore::chosenLanguageModel(defaults), vad})
        EXPECT_EQ(asset.destination(), folder / asset.filename) << asset.filename;
    EXPECT_FALSE(ModelStore::hasUsableWhisperModel(defaults));

    makeModel(former / turbo.filename, turbo.minimumBytes);
    makeModel(former / small.filename, small.minimumBytes);
    makeModel(former / vad.filename, vad.minimumBytes);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(defaults, ModelStore::modelsDir()), (former / turbo.filename).string());
    EXPECT_EQ(ModelStore::transcriptionModel(defaults).destination(), former / turbo.filename) << "installed: not fetched again";
    EXPECT_EQ(ModelStore::previewModel(defaults).destination(), former / small.filename);
    EXPECT_EQ(vad.destination(), former / vad.filename);
    EXPECT_EQ(QuestionRecheckRun::modelPath(defaults), (former / turbo.filename).string());
    Config missing = home.configFor((folder / ModelStore::large().filename).string());
    EXPECT_EQ(ModelStore::usableWhisperModelPath(missing, ModelStore::modelsDir()), (former / turbo.filename).string());

    // One of the name in the cache folder comes first; a file named elsewhere is where it is named.
    makeModel(folder / turbo.filename, turbo.minimumBytes);
    EXPECT_EQ(ModelStore::usableWhisperModelPath(defaults, ModelStore::modelsDir()), (folder / turbo.filename).string());
    EXPECT_EQ(ModelStore::modelFile("~/models/" + turbo.filename), (home.domain.dir() / "home/models" / turbo.filename).string());
    EXPECT_EQ(ModelStore::shownModelsDir(), folder.string());
    test::ScopedEnv below{"XDG_CACHE_HOME", (home.domain.dir() / "home/cache").string()};
    EXPECT_EQ(ModelStore::shownModelsDir(), "~/cache/varnoli/models");
}

TEST(ModelStore, SetupInstallsTheAssetOfTheConfiguredModelWhereTheSettingPoints) {
    ModelsHome home;
    const std::string elsewhere = (home.domain.dir() / "elsewhere").string();
    makeModel(elsewhere + "/converted.bin", 10);
    makeModel(elsewhere + "/ggml-base.bin", 147'951'465);
    makeModel(elsewhere + "/pipe.bin/inside", 1);  // a folder of a model's name
    struct Case {
        std::string setting;
        std::string title;  // empty: the download's own title
        std::string sizeLabel;
        fs::path destination;
        int64_t minimumBytes;
    };
    const std::vector<Case> cases = {
        // The small model named by the setting is the model a transcription needs: required too.
        {"~/.cache/varnoli/models/ggml-small.bin", "", "488 MB", home.models / "ggml-small.bin", 460'000'000},
        {elsewhere + "/ggml-medium.bin", "", "1.5 GB", elsewhere + "/ggml-medium.bin", 1'400'000'000},
        {elsewhere + "/ggml-large-v3.bin", "", "3.1 GB", elsewhere + "/ggml-large-v3.bin", 2'900'000'000},
        // The user's own model, shown by its own name and size: installed at any size while it is there.
        {elsewhere + "/converted.bin", "converted.bin", "1 KB", elsewhere + "/converted.bin", 0},
        {elsewhere + "/ggml-base.bin", "ggml-base.bin", "148 MB", elsewhere + "/ggml-base.bin", 0},
        // ... and while it is missing (or no file), the turbo model in the models folder, never a download there.
        {elsewhere + "/gone.bin", "", "1.6 GB", home.models / "ggml-large-v3-turbo.bin", 1'500'000'000},
        {elsewhere + "/pipe.bin", "", "1.6 GB", home.models / "ggml-large-v3-turbo.bin", 1'500'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ModelAsset asset = ModelStore::transcriptionModel(home.configFor(c.setting));
        EXPECT_TRUE(asset.required);
        if (!c.title.empty()) {
            EXPECT_EQ(asset.title, c.title);
            EXPECT_TRUE(asset.url.empty());  // nothing is ever downloaded over the user's file
        }
        EXPECT_EQ(asset.sizeLabel, c.sizeLabel);
        EXPECT_EQ(asset.destination(), c.destination);
        EXPECT_EQ(asset.minimumBytes, c.minimumBytes);
    }
}

TEST(ModelStore, TheLanguageModelIsWhereTheSettingPointsOrTheUsersOwnFile) {
    ModelsHome home;
    const fs::path elsewhere = home.domain.dir() / "elsewhere";
    makeModel(elsewhere / "mine.gguf", 2'500'000);
    const ModelAsset model = ModelStore::languageModel();
    EXPECT_EQ(model.filename, "qwen2.5-1.5b-instruct-q4_k_m.gguf");
    EXPECT_FALSE(model.required);
    EXPECT_TRUE(model.url.starts_with("https://") && model.url.ends_with("/resolve/main/" + model.filename)) << model.url;
    // The download never goes over the user's own file: it then fetches the model to the models folder.
    struct Case {
        std::string setting;
        std::string title;
        fs::path destination;
        fs::path download;
    };
    const std::vector<Case> cases = {
        {Config().localModel, model.title, home.models / model.filename, home.models / model.filename},
        {(elsewhere / model.filename).string(), model.title, elsewhere / model.filename, elsewhere / model.filename},
        {(elsewhere / "mine.gguf").string(), "mine.gguf", elsewhere / "mine.gguf", home.models / model.filename},
        {(elsewhere / "gone.gguf").string(), model.title, home.models / model.filename, home.models / model.filename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Config config;
        config.localModel = c.setting;
        const ModelAsset asset = ModelStore::chosenLanguageModel(config);
        EXPECT_EQ(asset.title, c.title);
        EXPECT_EQ(asset.destination(), c.destination);
        const ModelAsset download = ModelStore::languageModelDownload(config);
        EXPECT_EQ(download.destination(), c.download);
        EXPECT_EQ(download.url, model.url);
        EXPECT_EQ(download.minimumBytes, model.minimumBytes);
    }
    Config own;
    own.localModel = (elsewhere / "mine.gguf").string();
    EXPECT_EQ(ModelStore::chosenLanguageModel(own).sizeLabel, "2 MB");
    EXPECT_EQ(ModelStore::chosenLanguageModel(own).minimumBytes, 0);
}

TEST(ModelStore, ThePreviewModelIsWhereTheSettingPointsOrTheUsersOwnFile) {
    ModelsHome home;
    const fs::path elsewhere = home.domain.dir() / "elsewhere";
    makeModel(elsewhere / "ggml-tiny.bin", 77'691'713);
    Config config;
    EXPECT_EQ(ModelStore::previewModel(config).destination(), home.models / "ggml-small.bin");
    EXPECT_EQ(ModelStore::previewModel(config).minimumBytes, 460'000'000);
    config.previewModel = (elsewhere / "ggml-tiny.bin").string();
    const ModelAsset own = ModelStore::previewModel(config);
    EXPECT_EQ(own.title, "ggml-tiny.bin");
    EXPECT_EQ(own.sizeLabel, "78 MB");
    EXPECT_EQ(own.minimumBytes, 0);
    EXPECT_EQ(own.destination(), elsewhere / "ggml-tiny.bin");
    EXPECT_FALSE(own.required);
}

TEST(ModelStore, SizeLabelsReadLikeTheDownloadSizes) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 KB"}, {885'098, "886 KB"}, {147'951'465, "148 MB"}, {487'601'967, "488 MB"}, {1'624'555'275, "1.6 GB"},
    };
    for (const auto& [bytes, label] : cases) EXPECT_EQ(ModelStore::sizeLabel(bytes), label) << bytes;
}

TEST(ModelStore, AssetsAndTheirPlaces) {
    ModelsHome home;
    struct Case {
        ModelAsset asset;
        std::string filename;
        int64_t expectedBytes;
        bool required;
    };
    const std::vector<Case> cases = {
        {ModelStore::turbo(), "ggml-large-v3-turbo.bin", 1'624'555'275, true},
        {ModelStore::large(), "ggml-large-v3.bin", 3'095'033'483, true},
        {ModelStore::medium(), "ggml-medium.bin", 1'533'763'059, true},
        {ModelStore::small(), "ggml-small.bin", 487'601'967, false},
        {ModelStore::vad(), "ggml-silero-v5.1.2.bin", 885'098, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(c.asset.filename, c.filename);
        EXPECT_EQ(c.asset.expectedBytes, c.expectedBytes);
        EXPECT_EQ(c.asset.required, c.required);
        EXPECT_TRUE(c.asset.url.starts_with("https://") && c.asset.url.ends_with("/resolve/main/" + c.filename)) << c.asset.url;
        EXPECT_FALSE(c.asset.title.empty() || c.asset.title.starts_with("dictation."));
        EXPECT_EQ(c.asset.destination(), home.models / c.filename);
    }
    EXPECT_EQ(ModelStore::turbo().redirected(" \n\t").destination(), home.models / "ggml-large-v3-turbo.bin");
    EXPECT_EQ(ModelStore::turbo().redirected("  /data/m.bin\n").destination(), fs::path("/data/m.bin"));
}

// One writer for each model file: a second lock is refused while the first is held, a look never
// takes it, and letting go removes the lock file. A lock file left behind is nobody's.
TEST(ModelStore, ADownloadLockHasOneHolderAndALookDoesNotTakeIt) {
    ModelsHome home;
    const fs::path destination = home.models / "m.gguf";
    const fs::path lockFile = home.models / "m.gguf.download.lock";
    fs::create_directories(home.models);
    EXPECT_FALSE(ModelStore::downloadRunning(destination));
    test::writeFile(lockFile, "");  // a quit mid-download leaves at most this
    EXPECT_FALSE(ModelStore::downloadRunning(destination));
    {
        ModelStore::DownloadLock first = ModelStore::lockDownload(destination);
        ASSERT_TRUE(first.held) << first.error;
        EXPECT_TRUE(ModelStore::downloadRunning(destination));
        EXPECT_TRUE(ModelStore::downloadRunning(destination));  // looking did not take it
        ModelStore::DownloadLock second = ModelStore::lockDownload(destination);
        EXPECT_FALSE(second.held);
        EXPECT_TRUE(second.busy);
        EXPECT_EQ(ModelStore::lockDownload(home.models / "other.gguf").busy, false);  // each file its own lock
    }
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_FALSE(ModelStore::downloadRunning(destination));
    {
        ModelStore::DownloadLock again = ModelStore::lockDownload(destination);
        EXPECT_TRUE(again.held);
        EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }

    // A link in the lock file's place is never followed; a FIFO is no lock file.
    const fs::path target = home.domain.dir() / "target";
    test::writeFile(target, "keep");
    fs::create_symlink(target, lockFile);
    ModelStore::DownloadLock linked = ModelStore::lockDownload(destination);
    EXPECT_FALSE(linked.held || linked.busy);
    EXPECT_FALSE(linked.error.empty());
    EXPECT_FALSE(ModelStore::downloadRunning(destination));
    EXPECT_EQ(test::readFile(target), "keep");
    fs::remove(lockFile);
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    ModelStore::DownloadLock fifo = ModelStore::lockDownload(destination);
    EXPECT_FALSE(fifo.held || fifo.busy);
    EXPECT_EQ(fifo.error, lockFile.string() + " is not a regular file");
    EXPECT_FALSE(ModelStore::downloadRunning(destination));
}

// Letting go removes the lock file first and unlocks it after: a download starting between the two
// would lock a file that then loses its name, and the next one a new file of that name, so two
// downloads would write one file. The kernel reports the two steps on the file in their order.
TEST(ModelStore, ALockFileLosesItsNameBeforeItIsUnlocked) {
    ModelsHome home;
    fs::create_directories(home.models);
    ModelStore::DownloadLock lock = ModelStore::lockDownload(home.models / "m.gguf");
    ASSERT_TRUE(lock.held) << lock.error;
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, (home.models / "m.gguf.download.lock").c_str(), IN_ATTRIB | IN_CLOSE_WRITE), 0);
    lock.held.reset();
    std::vector<std::string> steps;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got; at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event*>(buffer + at)->len) {
            const uint32_t mask = reinterpret_cast<inotify_event*>(buffer + at)->mask;
            if (mask & IN_ATTRIB) steps.push_back("name removed");  // the link count fell
            if (mask & IN_CLOSE_WRITE) steps.push_back("unlocked");   // its last descriptor closed
        }
    ::close(events);
    EXPECT_EQ(steps, (std::vector<std::string>{"name removed", "unlocked"}));
}

// Run as a child with VARNOLI_TEST_CHILD=download-lock-holder, this program holds the download lock
// of VARNOLI_TEST_DESTINATION until it is ended.
[[maybe_unused]] const bool lockHolderChild = test::registerChildRole("download-lock-holder", [] {
    const ModelStore::DownloadLock lock = ModelStore::lockDownload(std::getenv("VARNOLI_TEST_DESTINATION"));
    if (!lock.held) return 1;
    for (;;) ::pause();
});

TEST(ModelStore, ADownloadLockHeldByAnotherProcessRefusesThisOneUntilItEnds) {
    ModelsHome home;
    const fs::path destination = home.models / "m.gguf";
    fs::create_directories(home.models);
    std::optional<test::BackgroundProgram> holder;
    {
        test::ScopedEnv role("VARNOLI_TEST_CHILD", "download-lock-holder");
        test::ScopedEnv file("VARNOLI_TEST_DESTINATION", destination.string());
        holder.emplace(std::vector<std::string>{fs::read_symlink("/proc/self/exe").string()});
    }
    ASSERT_TRUE(test::eventually([&] { return ModelStore::downloadRunning(destination); }));
    const ModelStore::DownloadLock refused = ModelStore::lockDownload(destination);
    EXPECT_TRUE(refused.busy && !refused.held);
    holder.reset();  // the holder ends; the system lets go of its lock
    EXPECT_FALSE(ModelStore::downloadRunning(destination));
    EXPECT_TRUE(ModelStore::lockDownload(destination).held);
}

TEST(ModelStore, EnsureDirectoryLogsWhatCannotBeMade) {
    ModelsHome home;
    home.domain.newLines();
    EXPECT_TRUE(ModelStore::ensureDirectory(home.models / "a/b"));
    EXPECT_TRUE(fs::is_directory(home.models / "a/b"));
    makeModel(home.models / "file", 1);
    EXPECT_FALSE(ModelStore::ensureDirectory(home.models / "file/sub"));
    Strings errors = home.domain.newErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("cannot create " + (home.models / "file/sub").string() + ": ")) << errors[0];
}

// The recheck always runs the turbo model: the configured file when it is a complete turbo file,
// else the models folder's turbo when complete.
TEST(QuestionRecheckModel, IsACompleteTurboFileAndNothingElse) {
    ModelsHome home;
    const ModelAsset turbo = ModelStore::turbo();
    const fs::path elsewhere = home.domain.dir() / "elsewhere" / turbo.filename;
    const fs::path inFolder = home.models / turbo.filename;
    makeModel(home.models / ModelStore::large().filename, ModelStore::large().minimumBytes);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor((home.models / ModelStore::large().filename).string())),
              std::nullopt);
    makeModel(elsewhere, turbo.minimumBytes - 1);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor(elsewhere.string())), std::nullopt);
    makeModel(inFolder, turbo.minimumBytes);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor(elsewhere.string())), inFolder.string());
    makeModel(elsewhere, turbo.minimumBytes);
    EXPECT_EQ(QuestionRecheckRun::modelPath(home.configFor(elsewhere.string())), elsewhere.string());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
