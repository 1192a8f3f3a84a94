// Every input checked in under fuzz/corpus/<target>/ (what the fuzzers found, and the inputs that
// once broke a reader) runs through the same entry as its fuzzer. Inputs named "deep-*" must be
// refused as malformed, inputs named "special-*" (a pipe, a folder or a huge file in a file's
// place, FuzzEntries.h) refused as unreadable, and inputs named "valid-*" taken.
#include "FuzzEntries.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sstream>

namespace varnoli::Fuzz {

void PrintTo(const Named& named, std::ostream* out) { *out << named.name; }

namespace {

namespace fs = std::filesystem;

// The stack of an API connection thread: an input that recurses too deep for the program's own
// small-stack threads fails here as it would there.
constexpr size_t connectionStackBytes = 524288;

bool runOnConnectionStack(Entry entry, const std::string& bytes) {
    struct Job {
        Entry entry;
        const std::string* bytes;
        bool accepted = false;
    } job{entry, &bytes};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, connectionStackBytes);
    pthread_t thread;
    auto run = [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        job->accepted = job->entry(*job->bytes);
        return nullptr;
    };
    bool started = pthread_create(&thread, &attributes, run, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        ADD_FAILURE() << "cannot start a thread";
        return false;
    }
    pthread_join(thread, nullptr);
    return job.accepted;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class FuzzCorpus : public ::testing::TestWithParam<Named> {};

TEST_P(FuzzCorpus, EveryCheckedInInputIsReadWithoutACrash) {
    // The stand-in's data, log and settings go below one folder for the whole run: the stand-in
    // is made once per process, by whichever format comes first, and kept to the end.
    static const test::TempDir scratch;
    static const test::ScopedEnv tmp{"TMPDIR", scratch.path().string()};
    const fs::path folder = fs::path(VARNOLI_FUZZ_CORPUS) / GetParam().name;
    std::vector<fs::path> inputs;
    for (const auto& item : fs::directory_iterator(folder)) inputs.push_back(item.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << folder;
    bool sawValid = false;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        bool accepted = runOnConnectionStack(GetParam().entry, contents(input));
        const std::string name = input.filename().string();
        if (name.starts_with("deep-") || name.starts_with("special-")) {
            EXPECT_FALSE(accepted);
        }
        if (name.starts_with("valid-")) {
            EXPECT_TRUE(accepted);
            sawValid = true;
        }
    }
    EXPECT_TRUE(sawValid) << "each format keeps one valid input, so a harness that refuses everything shows";
}

INSTANTIATE_TEST_SUITE_P(Formats, FuzzCorpus, ::testing::ValuesIn(entries),
                         [](const ::testing::TestParamInfo<Named>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnoli::Fuzz
