// The resident whisper over an engine that records its calls, and the whisper library as the program
// bundles it, next to stand-in libraries built here for what the real one cannot show (another
// version, a missing function).
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"

#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Recognition/WhisperLibrary.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Kind = ResidentWhisper::Published::Kind;
using Clock = std::chrono::steady_clock;

// An engine that loads nothing and writes down the order in which it is called. The model name
// "bad" fails to load and other names succeed.
struct CountingEngine final : ResidentWhisperBackend {
    struct Calls {
        std::mutex lock;
        std::vector<std::string> list;
    };
    // Shared because the engine is moved into the ResidentWhisper under test; the test keeps its
    // own pointer and can still read the list afterwards. The mutex is there because calls may be
    // noted on another thread while the test reads.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    void note(std::string call) {
        std::lock_guard guard(calls->lock);
        calls->list.push_back(std::move(call));
    }
    std::optional<ResidentWhisperError> load(const std::string& model) override {
        note("load " + model);
        if (model == "bad") return ResidentWhisperError{ResidentWhisperError::Kind::model, {}, 0};
        return std::nullopt;
    }
    WhisperHearing transcribe(const std::vector<float>&, const std::optional<std::string>&, std::optional<int>,
                              const WhisperAbortFlag&) override {
        note("transcribe");
        return std::string("はい");
    }
    void unload() override { note("unload"); }
};

// Waits up to ten seconds for a state with exactly this kind and model. With the default empty
// model it matches idle or unusable states that name no model. Callers compare the returned kind
// again, so a wait that ran out shows up as a failed expectation.
ResidentWhisper::Published settle(ResidentWhisper& resident, Kind kind, const std::string& model = {}) {
    return resident.waitFor([&](const ResidentWhisper::Published& p) { return p.kind == kind && p.model == model; },
                            Clock::now() + std::chrono::seconds(10));
}

TEST(ResidentWhisper, LoadsOnceReleasesWhenIdleAndStaysUnusableAfterAFailedLoad) {
    test::SettingsTestDomain domain;
    auto engine = std::make_unique<CountingEngine>();
    auto calls = engine->calls;
    // An idle time of an hour keeps the timed release out of this part, so the expected call list
    // has one possible order.
    ResidentWhisper resident(std::move(engine), 3600);
    resident.preload("a");
    // The repeated request must not load again: the list checked below holds a single "load a".
    resident.preload("a");
    EXPECT_EQ(settle(resident, Kind::loaded, "a").kind, Kind::loaded);
    WhisperAbortFlag abort;
    EXPECT_EQ(std::get<std::string>(*resident.transcribe("a", {}, std::nullopt, std::nullopt, abort)), "はい");
    // The flag is raised before the call, and the list below still shows one "transcribe": an
    // aborted request is answered without reaching the engine.
    abort.raise();
    auto aborted = resident.transcribe("a", {}, std::nullopt, std::nullopt, abort);
    EXPECT_EQ(std::get<ResidentWhisperError>(*aborted).description(), "aborted");
    resident.preload("b");  // the loaded model goes first
    EXPECT_EQ(settle(resident, Kind::loaded, "b").kind, Kind::loaded);
    resident.releaseNow(10);
    // Checked without settle(): once releaseNow returns, the idle state has to be published
    // already.
    EXPECT_EQ(resident.published().kind, Kind::idle);
    {
        // The inner block frees the lock before `resident` is used again; held any longer, it
        // would block the engine's next note().
        std::lock_guard guard(calls->lock);
        EXPECT_EQ(calls->list, (std::vector<std::string>{"load a", "transcribe", "unload", "load b", "unload"}));
    }
    const auto lines = domain.newMessages("INFO");
    // One release when "b" replaced "a", one from releaseNow.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "question recheck: whisper model released"), 2);

    // Without use the model goes after its idle time.
    ResidentWhisper idle(std::make_unique<CountingEngine>(), 3.0);
    idle.preload("a");
    EXPECT_EQ(settle(idle, Kind::loaded, "a").kind, Kind::loaded);
    // The three idle seconds fit within settle's ten, and they are long enough for the loaded
    // state to be seen first.
    EXPECT_EQ(settle(idle, Kind::idle).kind, Kind::idle);

    // Back to the first object, which is idle by now and whose engine still records into `calls`.
    resident.preload("bad");
    EXPECT_EQ(settle(resident, Kind::unusable).kind, Kind::unusable);
    // An empty optional means the resident whisper has no answer to give, unlike the abort above,
    // which is an error held in the optional. Model "a" loaded well earlier, yet it is refused
    // too: a failed load counts against the whole object, not just that model.
    EXPECT_EQ(resident.transcribe("a", {}, std::nullopt, std::nullopt, WhisperAbortFlag()), std::nullopt);
    resident.releaseNow(1);
    // Declared after `resident` and so destroyed before it; an unload noted by the destructor can
    // still take the lock.
    std::lock_guard guard(calls->lock);
    EXPECT_EQ(calls->list.back(), "load bad");  // nothing was tried again
    const auto warnings = domain.newMessages("WARN");
    // The refused transcribe after the failed load adds no second warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "question recheck: the resident whisper could not be loaded (the model would not load) — "
                           "using whisper-cli for the rest of this launch");
}

// A folder of stand-in libraries: a libwhisper of these C functions and a ggml that loads nothing.
fs::path standInLibraries(const fs::path& folder, const std::string& whisperSource) {
    fs::create_directories(folder);
    test::writeFile(folder / "whisper.c", whisperSource);
    test::writeFile(folder / "ggml.c", "void ggml_backend_load_all_from_path(const char* p) { (void)p; }\n");
    // The versioned names matter, as the loader looks for its libraries by file name.
    for (const auto& [source, library] : {std::pair{"whisper.c", "libwhisper.so.1"}, std::pair{"ggml.c", "libggml.so.0"}}) {
        auto built = test::runProgram({test::programPath("cc").value_or("cc"), "-shared", "-fPIC", "-o", (folder / library).string(), (folder / source).string()});
        EXPECT_EQ(built.exitCode, 0) << built.err;
    }
    // Its name resembles a ggml library but its content is plain text, so picking it up would make
    // the load fail with a different message.
    test::writeFile(folder / "libggml.base.so", "not a candidate");
    return folder;
}

// Covers the ways a load can fail, in the order in which the loader meets them: no libraries, a
// wrong version, a missing function, and a model file that is not one.
TEST(WhisperLibrary, OnlyTheBundledVersionWithEveryFunctionIsUsed) {
    test::SettingsTestDomain domain;
    test::TempDir dir;
    const std::string common = "void whisper_log_set(void* c, void* d) { (void)c; (void)d; }\n";
    struct Case {
        std::string source, description;
    };
    // A version function returning null is reported as "?". The third row has the right version
    // and several functions but no whisper_full, so the failure names that function.
    const Case cases[] = {
        {common + "const char* whisper_version(void) { return \"1.8.0\"; }\n",
         "library: whisper.cpp 1.8.0, not 1.9.1"},
        {common + "const char* whisper_version(void) { return 0; }\n", "library: whisper.cpp ?, not 1.9.1"},
        {common + "const char* whisper_version(void) { return \"1.9.1\"; }\n"
                  "void* whisper_context_default_params_by_ref(void) { return 0; }\n"
                  "void whisper_free_context_params(void* p) { (void)p; }\n"
                  "void* whisper_init_from_file_with_params(void) { return 0; }\n"
                  "void* whisper_full_default_params_by_ref(int s) { (void)s; return 0; }\n"
                  "void whisper_free_params(void* p) { (void)p; }\n",
         "library: missing whisper_full"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A folder per case ("0", "1", "2") keeps the dynamic loader from handing back a library
        // already opened from the same path. Folder "0" is used again below.
        WhisperLibrary library(standInLibraries(dir / std::to_string(index++), c.source));
        // The model path need not exist: these loads fail on the library before the model matters.
        auto failure = library.load("/models/m.bin");
        ASSERT_TRUE(failure) << c.description;
        EXPECT_EQ(failure->description(), c.description);
    }
    // The resident whisper says so once and leaves the rest of this launch to whisper-cli.
    domain.newLines();
    ResidentWhisper resident(std::make_unique<WhisperLibrary>(dir / "0"), 60);
    resident.preload("/models/m.bin");
    EXPECT_EQ(settle(resident, Kind::unusable).kind, Kind::unusable);
    resident.releaseNow(10);  // the queue has finished the failed load and its warning
    EXPECT_EQ(domain.newMessages("WARN"),
              std::vector<std::string>{"question recheck: the resident whisper could not be loaded (library: whisper.cpp "
                                       "1.8.0, not 1.9.1) — using whisper-cli for the rest of this launch"});

    // This folder is not created, and the message names the place that was searched.
    auto missing = WhisperLibrary(dir / "nothing").load("/models/m.bin");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->description(), "library: no libggml/libwhisper in " + (dir / "nothing").string());

    // The bundled library opens, checks its parameter block and refuses a model that is not one.
    const fs::path helpers = test::builtWhisperCLI().parent_path();
    // The file exists and can be read, so the refusal must come from its content: 4096 times "x"
    // is no model header.
    test::writeFile(dir / "corrupt.bin", std::string(4096, 'x'));
    auto corrupt = WhisperLibrary(helpers).load((dir / "corrupt.bin").string());
    ASSERT_TRUE(corrupt);
    EXPECT_EQ(corrupt->description(), "the model would not load");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
