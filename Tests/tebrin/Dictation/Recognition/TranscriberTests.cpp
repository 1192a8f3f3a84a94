// The transcriber against stand-in programs written by each test: a shell script in place of
// whisper-cli that records its arguments and does what the test needs (write a transcript, fail,
// crash, hang, flood its pipes).
#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Support/TranscriberFailure.h"
#include "Support/WhisperFixture.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/VoiceEditHint.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Dictation/Recognition/ThreadCount.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Kind = Transcriber::TranscriberError::Kind;
using test::failureOf;
using Reason = RecordingStopReason;

// A 16 kHz mono 16-bit recording of silence.
void writeWav(const fs::path& path, double seconds) {
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto data = uint32_t(seconds * 16000) * 2;
    std::string header = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + std::string{1, 0, 1, 0} + le32(16000) +
                         le32(32000) + std::string{2, 0, 16, 0} + "data" + le32(data);
    test::writeFile(path, header + std::string(data, '\0'));
}

// The stand-in whisper-cli. Each call appends its arguments (separated by US, one call a line) to
// "calls" and its pid to "pid"; $out is the transcript it is asked to write; $vad is set with --vad;
// $pf is the prompt file it is given.
struct StandIn {
    test::SettingsTestDomain domain;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", (domain.dir() / "runtime").string()};
    fs::path dir = domain.dir() / "standin";
    fs::path program = dir / "whisper-cli";

    explicit StandIn(const std::string& body) { rewrite(body); }

    // A new script, its record of calls started afresh.
    void rewrite(const std::string& body) {
        fs::create_directories(dir);
        fs::remove(dir / "calls");
        fs::remove(dir / "pid");
        test::writeFile(program, "#!/bin/sh\n"
                                 "dir=$(dirname \"$0\")\n"
                                 "printf '%s\\037' \"$@\" >> \"$dir/calls\"; echo >> \"$dir/calls\"\n"
                                 "echo $$ > \"$dir/pid\"\n"
                                 "out=; vad=; pf=; prev=\n"
                                 "for a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; [ \"$a\" = --vad ] && vad=1; "
                                 "[ \"$prev\" = --prompt-file ] && pf=$a; prev=$a; done\n" +
                                     body + "\n");
        fs::permissions(program, fs::perms::owner_all);
    }

    Strings call(size_t index) const {
        std::vector<Strings> all;
        std::string text = test::readFile(dir / "calls");
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            Strings arguments;
            std::string line = text.substr(start, end - start);
            for (size_t from = 0, sep; (sep = line.find('\037', from)) != std::string::npos; from = sep + 1)
                arguments.push_back(line.substr(from, sep - from));
            all.push_back(arguments);
        }
        return index < all.size() ? all[index] : Strings{};
    }
    size_t calls() const {
        std::string text = test::readFile(dir / "calls");
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
    pid_t pid() const { return pid_t(std::atoi(test::readFile(dir / "pid").c_str())); }

    Transcriber::Transcriber transcriber() const {
        Transcriber::Transcriber t;
        t.cliPath = program.string();
        t.modelPath = "/models/ggml-test.bin";
        t.language = "ja";
        return t;
    }
    fs::path wav(double seconds) const {
        fs::path path = domain.dir() / ("rec-" + std::to_string(int(seconds * 10)) + ".wav");
        writeWav(path, seconds);
        return path;
    }
    fs::path vadModel(uintmax_t size) const {
        fs::path path = domain.dir() / "ggml-silero-v5.1.2.bin";
        test::writeFile(path, "");
        fs::resize_file(path, size);
        return path;
    }
};

// The value after an option in a recorded call.
std::string valueOf(const Strings& call, const std::string& option) {
    auto it = std::find(call.begin(), call.end(), option);
    return it == call.end() || it + 1 == call.end() ? "" : *(it + 1);
}

// The pids of this test's child processes, zombies included.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string stat = test::readFile(entry.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == ::getpid())
            found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
}

// True once no child of the test is left, ended and reaped (the reaper runs on its own thread).
bool nothingLeftBehind() {
    for (int i = 0; i < 250; ++i) {
        if (children().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The log without the lines every run writes (its arguments, exit, timing and output).
Strings withoutRunLines(Strings lines) {
    std::erase_if(lines, [](const std::string& line) {
        return line.starts_with("[DEBUG] whisper-cli ") || line.starts_with("[DEBUG] whisper output") ||
               line.starts_with("[INFO] transcribed in ");
    });
    return lines;
}

TEST(Transcriber, RunsWhisperCliWithTheExactArgumentsAndRemovesItsTranscript) {
    StandIn standIn("printf '%s\\n' 'こんにちは' > \"$out\"");
    auto t = standIn.transcriber();
    fs::path shortWav = standIn.wav(1.5), longWav = standIn.wav(2.0);

    EXPECT_EQ(t.transcribeResult(shortWav, Reason::manual).text, "こんにちは");
    Strings first = standIn.call(0);
    std::string base = valueOf(first, "-of");
    // Last the thread count, which follows the processors this process may use.
    EXPECT_EQ(test::threadsAsN(first), (Strings{"-m", "/models/ggml-test.bin", "-f", shortWav.string(), "-l", "ja", "-otxt",
                                                "-of", base, "-np", "-t", "N"}));
    EXPECT_EQ(fs::path(base).parent_path().filename(), "varnoli");
    EXPECT_TRUE(fs::path(base).filename().string().starts_with("tr-"));
    EXPECT_EQ(fs::path(base).filename().string().size(), 11u);
    EXPECT_FALSE(fs::exists(base + ".txt"));

    struct Case {
        fs::path wav;
        std::string prompt;
        bool readsPromptFile;
        std::optional<int> pad;
        Strings tail;  // what follows "-np"; "PROMPT" stands for the run's prompt file
    };
    const std::string vad = standIn.vadModel(900'000).string();
    const Case cases[] = {
        {shortWav, "a、b", true, std::nullopt,
         {"--prompt-file", "PROMPT", "--vad", "--vad-model", vad, "--vad-speech-pad-ms", "300", "-t", "N"}},
        {longWav, "", true, std::nullopt, {"--vad", "--vad-model", vad, "-t", "N"}},
        {longWav, "", false, 300, {"--vad", "--vad-model", vad, "--vad-speech-pad-ms", "300", "-t", "N"}},
        // A program that reads no prompt file runs without the prompt.
        {longWav, "a、b", false, std::nullopt, {"--vad", "--vad-model", vad, "-t", "N"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        t.vocabPrompt = cases[i].prompt;
        t.readsPromptFile = cases[i].readsPromptFile;
        t.vadModelPath = vad;
        t.vadSpeechPadMs = cases[i].pad;
        t.transcribeResult(cases[i].wav, std::nullopt);
        Strings call = test::threadsAsN(standIn.call(i + 1));
        Strings tail = cases[i].tail;
        std::replace(tail.begin(), tail.end(), std::string("PROMPT"), valueOf(call, "-of") + "-prompt.txt");
        auto np = std::find(call.begin(), call.end(), "-np");
        EXPECT_EQ(Strings(np + 1, call.end()), tail) << i;
    }
    // A pad without a voice-activity model adds nothing.
    t.vadModelPath.reset();
    t.transcribeResult(shortWav, std::nullopt);
    const Strings last = test::threadsAsN(standIn.call(5));
    EXPECT_EQ(Strings(std::find(last.begin(), last.end(), "-np") + 1, last.end()), (Strings{"-t", "N"}));
}

// What was said is never readable by another user: the transcript is made owner-only before
// whisper-cli writes it, whatever whisper-cli's umask, and a "varnoli" folder that another user
// made in the temporary folder is never written into.
TEST(Transcriber, TheTranscriptIsOwnerOnlyAndNeverInAnotherUsersFolder) {
    StandIn standIn("umask 000; stat -c %a \"$out\" > \"$dir/mode\"; echo 'said' > \"$out\"");
    const fs::path shared = standIn.domain.dir() / "runtime" / "varnoli";
    fs::create_directories(shared);
    const bool foreign = ::geteuid() == 0 && ::chown(shared.c_str(), 65534, 65534) == 0;
    if (foreign) fs::permissions(shared, fs::perms(0777));

    EXPECT_EQ(standIn.transcriber().transcribeResult(standIn.wav(1), Reason::manual).text, "said");
    EXPECT_EQ(trimmed(test::readFile(standIn.dir / "mode")), "600");
    const fs::path folder = fs::path(valueOf(standIn.call(0), "-of")).parent_path();
    EXPECT_EQ(test::modeOf(folder), 0700u);
    if (!foreign) GTEST_SKIP() << "another user's folder needs root to be made here";
    EXPECT_NE(folder, shared);
    EXPECT_TRUE(fs::is_empty(shared));
}

TEST(Transcriber, ReadsTheTranscriptOrStandardOutputAndCleansIt) {
    struct Case {
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"printf '「明日行きます」。\\n[BLANK_AUDIO]\\n' > \"$out\"", "明日行きます。"},
        {": > \"$out\"", ""},                              // an empty transcript is no error
        {"echo 'from standard output'", "from standard output"},
        {"echo 'ご視聴ありがとうございました' > \"$out\"", ""},  // a known hallucination
    };
    StandIn standIn("exit 0");
    auto error = failureOf([&] { standIn.transcriber().transcribeResult(standIn.wav(1), Reason::manual); });
    EXPECT_EQ(error.kind, Kind::noOutput);
    EXPECT_EQ(error.detail, valueOf(standIn.call(0), "-of") + ".txt");
    for (const Case& c : cases) {
        standIn.rewrite(c.body);
        EXPECT_EQ(standIn.transcriber().transcribeResult(standIn.wav(1), Reason::manual).text, c.text) << c.body;
    }

    standIn.rewrite("echo 'thanks for watching' > \"$out\"");
    standIn.domain.newLines();
    standIn.transcriber().transcribeResult(standIn.wav(1), Reason::manual);
    Strings info = standIn.domain.newMessages("INFO");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_TRUE(info[0].starts_with("transcribed in ")) << info[0];
    EXPECT_TRUE(info[0].ends_with("s, 19 chars")) << info[0];
    EXPECT_EQ(info[1], "transcript was only a known whisper hallucination — treated as no speech");
}

TEST(Transcriber, CompletionAndLoggedBodiesFollowTheStopReason) {
    StandIn standIn("echo 'secret words' > \"$out\"");
    appLog().setDebugEnabled(true);
    auto t = standIn.transcriber();
    auto wav = standIn.wav(1);
    standIn.domain.newLines();

    TranscriptResult file = t.transcribeResult(wav, std::nullopt);
    EXPECT_EQ(file.completion, TranscriptCompletion::complete());
    EXPECT_GE(file.elapsed, 0);
    Strings debug = standIn.domain.newMessages("DEBUG");
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_EQ(test::threadsAsN(debug[0]), "whisper-cli argv: " + standIn.program.string() + " -m /models/ggml-test.bin -f " +
                                              wav.string() + " -l ja -otxt -of " + valueOf(standIn.call(0), "-of") + " -np -t N");
    EXPECT_TRUE(debug[1].starts_with("whisper-cli exited 0 after ")) << debug[1];
    EXPECT_TRUE(debug[1].ends_with("s wall (deadline was 60s)")) << debug[1];
    EXPECT_EQ(debug[2], "whisper output before cleanup withheld for an incomplete recording; 13 chars");

    EXPECT_EQ(t.transcribeResult(wav, Reason::maxDurationReached).completion,
              TranscriptCompletion::incomplete(Reason::maxDurationReached));
    standIn.domain.newLines();
    EXPECT_EQ(t.transcribeResult(wav, Reason::silenceAfterSpeech).completion, TranscriptCompletion::complete());
    EXPECT_EQ(standIn.domain.newMessages("DEBUG").back(), "whisper output before cleanup=「secret words\\n」");

    // Arguments are shell-quoted; the prompt is not among them.
    t.vocabPrompt = "it's a \"test\"";
    t.readsPromptFile = true;
    t.modelPath = "/models/my model's.bin";
    t.transcribeResult(wav, Reason::manual);
    std::string argv = standIn.domain.newMessages("DEBUG").front();
    EXPECT_NE(argv.find(" -m '/models/my model'\\''s.bin' -f "), std::string::npos) << argv;
    const std::string base = valueOf(standIn.call(standIn.calls() - 1), "-of");
    EXPECT_TRUE(test::threadsAsN(argv).ends_with(" -np --prompt-file " + base + "-prompt.txt -t N")) << argv;
}

// What the user dictates with (the dictionary's words, the words around a selection being edited
// by voice) never stands on whisper-cli's command line, which every user of the computer can read:
// it goes in a file of the user's own, byte for byte, gone when the run ends. A program that cannot
// read it from a file runs without it, and the log says so once.
TEST(Transcriber, ThePromptGoesInAPrivateFileAndNeverOnTheCommandLine) {
    StandIn standIn("cat \"$pf\" > \"$dir/prompt\"; stat -c %a \"$pf\" > \"$dir/prompt-mode\"\n"
                    "tr '\\0' '\\n' < /proc/$$/cmdline > \"$dir/cmdline\"; echo 'ok' > \"$out\"");
    auto t = standIn.transcriber();
    t.readsPromptFile = true;
    t.vocabPrompt = "ハテナマーク、ProjectNightjar、社外秘コード、it's \"quoted\"\n次の行";
    EXPECT_EQ(t.transcribeResult(standIn.wav(1), Reason::manual).text, "ok");
    EXPECT_EQ(test::readFile(standIn.dir / "prompt"), t.vocabPrompt);
    EXPECT_EQ(trimmed(test::readFile(standIn.dir / "prompt-mode")), "600");
    const std::string cmdline = test::readFile(standIn.dir / "cmdline");
    for (const char* word : {"ProjectNightjar", "社外秘", "ハテナマーク", "quoted", "次の行"})
        EXPECT_EQ(cmdline.find(word), std::string::npos) << word << " in\n" << cmdline;
    const std::string promptFile = valueOf(standIn.call(0), "--prompt-file");
    EXPECT_EQ(promptFile, valueOf(standIn.call(0), "-of") + "-prompt.txt");
    EXPECT_FALSE(fs::exists(promptFile)) << "removed when the run ended";

    standIn.domain.newLines();
    t.readsPromptFile = false;
    t.transcribeResult(standIn.wav(1), Reason::manual);
    t.transcribeResult(standIn.wav(1), Reason::manual);
    for (size_t call : {1, 2}) {
        const Strings arguments = standIn.call(call);
        EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--prompt-file"), 0);
        EXPECT_EQ(test::readFile(standIn.dir / "cmdline").find("ProjectNightjar"), std::string::npos);
    }
    EXPECT_EQ(standIn.domain.newMessages("WARN"),
              Strings{"whisper: " + standIn.program.string() + " cannot read its prompt from a file — transcribing "
                      "without the vocabulary prompt, which on its command line every user of this computer could read; "
                      "set whisper_cli to " + Paths::bundledWhisperCLI().value_or("") +
                      " to use the copy that comes with Varnoli"});
}

// whisper-cli runs in its own folder, not in the working folder of the program that starts it:
// ggml loads its CPU code from the working folder too. Paths given relative to the working folder
// are made absolute, so that they still name the same files.
TEST(Transcriber, WhisperCliRunsInItsOwnFolderWithAbsolutePaths) {
    StandIn standIn("pwd -P > \"$dir/cwd\"; echo 'here' > \"$out\"");
    const fs::path work = standIn.domain.dir() / "work";
    fs::create_directories(work);
    test::writeFile(work / "model.bin", "weights");
    const fs::path wav = standIn.wav(1);
    fs::copy_file(wav, work / "rec.wav");
    struct InFolder {
        fs::path before = fs::current_path();
        explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(before); }
    };
    auto t = standIn.transcriber();
    t.cliPath = "../standin/whisper-cli";
    t.modelPath = "model.bin";
    {
        const InFolder inWork(work);
        EXPECT_EQ(t.transcribeResult("rec.wav", Reason::manual).text, "here");
    }
    EXPECT_EQ(trimmed(test::readFile(standIn.dir / "cwd")), fs::canonical(standIn.dir).string());
    const Strings call = standIn.call(0);
    EXPECT_EQ(valueOf(call, "-m"), (fs::canonical(work) / "model.bin").string());
    EXPECT_EQ(valueOf(call, "-f"), (fs::canonical(work) / "rec.wav").string());
}

TEST(Transcriber, FailuresCarryTheirStatusAndWithholdStandardErrorOfIncompleteRecordings) {
    StandIn failing("printf 'a\\n\\nb\\nc\\nd\\ne\\n' >&2; exit 3");
    auto t = failing.transcriber();
    auto error = failureOf([&] { t.transcribeResult(failing.wav(1), Reason::manual); });
    EXPECT_EQ(error.kind, Kind::exited);
    EXPECT_EQ(error.status, 3);
    EXPECT_STREQ(error.what(), "whisper-cli exited 3: b / c / d / e");
    error = failureOf([&] { t.transcribeResult(failing.wav(1), Reason::audioConfigurationChanged); });
    EXPECT_STREQ(error.what(), "whisper-cli exited 3: (stderr withheld for incomplete recording)");

    // A crash names the model it happened on; a kill from outside (a whisper-cli of the user's own,
    // no helper) is a stop, said with its signal, never the model's fault.
    failing.rewrite("echo 'whisper_model_load: loading model' >&2; kill -SEGV $$");
    error = failureOf([&] { t.transcribeResult(failing.wav(1), Reason::manual); });
    EXPECT_EQ(error.kind, Kind::exited);
    EXPECT_EQ(error.status, SIGSEGV);
    EXPECT_STREQ(error.what(), "whisper-cli crashed (SIGSEGV) on the model ggml-test.bin: whisper_model_load: loading model");
    failing.rewrite("echo 'whisper_model_load: loading model' >&2; kill -KILL $$");
    error = failureOf([&] { t.transcribeResult(failing.wav(1), Reason::manual); });
    EXPECT_EQ(error.kind, Kind::stopped);
    EXPECT_EQ(error.status, SIGKILL);
    EXPECT_STREQ(error.what(), "whisper-cli was stopped by SIGKILL before it finished");

    auto missing = failing.transcriber();
    missing.cliPath = (failing.dir / "absent").string();
    error = failureOf([&] { missing.transcribeResult(failing.wav(1), Reason::manual); });
    EXPECT_EQ(error.kind, Kind::launchFailed);
    EXPECT_STREQ(error.what(), "cannot launch whisper-cli: No such file or directory");
}

TEST(Transcriber, AVadFailureIsRetriedOnceWithoutVadAndDiagnosed) {
    StandIn standIn("[ -n \"$vad\" ] && { echo 'error: unknown argument: --vad' >&2; exit 1; }\necho 'retried' > \"$out\"");
    appLog().setDebugEnabled(true);
    auto t = standIn.transcriber();
    t.vadModelPath = standIn.vadModel(1000).string();  // truncated
    standIn.domain.newLines();

    EXPECT_EQ(t.transcribeResult(standIn.wav(3), Reason::manual).text, "retried");
    EXPECT_EQ(standIn.calls(), 2u);
    EXPECT_EQ(valueOf(standIn.call(0), "--vad-model"), *t.vadModelPath);
    Strings retry = standIn.call(1);
    EXPECT_EQ(std::count(retry.begin(), retry.end(), "--vad"), 0);
    // The log splits the diagnosis at its line break: its second line is the command to run.
    EXPECT_EQ(withoutRunLines(standIn.domain.newLines()),
              (Strings{"[WARN] whisper-cli exited 1 with --vad — retrying without it to find out whether --vad was the problem",
                       "[DEBUG] failed --vad run's stderr: 「error: unknown argument: --vad\\n」",
                       "[ERROR] the Silero VAD model at " + *t.vadModelPath + " is 1000 bytes, well under the ~865 KB it "
                       "should be — it looks truncated or corrupt, which is why --vad failed while the same run without it "
                       "worked. Delete it and re-run ./setup, or fetch it from Setup Assistant…:",
                       "         rm " + *t.vadModelPath}));

    t.vadModelPath = standIn.vadModel(900'000).string();
    t.transcribeResult(standIn.wav(3), Reason::forcedStop);
    Strings lines = standIn.domain.newLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[DEBUG] failed --vad run's stderr withheld for an incomplete recording; 31 chars"),
              lines.end());
    EXPECT_EQ(lines.back(), "[WARN] --vad failed but the same audio transcribed without it, and the VAD model at " +
                                *t.vadModelPath + " is a plausible size — the likeliest cause is a whisper.cpp too old for "
                                "--vad. Upgrade it (or clear whisper_cli to use the one that comes with Varnoli), or set \"whisper_vad\": false to stop paying "
                                "for the retry on every dictation.");

    standIn.rewrite("echo 'model broken' >&2; exit 2");
    standIn.domain.newLines();
    auto error = failureOf([&] { t.transcribeResult(standIn.wav(1), Reason::manual); });
    EXPECT_STREQ(error.what(), "whisper-cli exited 2: model broken");
    EXPECT_EQ(standIn.calls(), 2u);
    EXPECT_EQ(standIn.domain.newErrors(),
              Strings{"the retry without --vad failed too — this is not a --vad problem; the error below is the real one"});
}

// With a window smaller than whisper's whole one, a transcript that repeats itself or holds nothing
// is made again with the whole window before it goes anywhere; a good one is kept as it is.
TEST(Transcriber, AWindowedRunThatLoopsOrHearsNothingIsMadeAgainWithTheWholeWindow) {
    StandIn standIn("");
    const fs::path model = standIn.domain.dir() / "ggml-model.bin";
    const int32_t header[3] = {0x67676d6c, 51865, 1500};  // "ggml", the vocabulary, the audio context
    test::writeFile(model, std::string(reinterpret_cast<const char*>(header), sizeof header));
    auto t = standIn.transcriber();
    t.modelPath = model.string();
    const std::string again = "whisper: the transcript with the encoder's window of 384 frames ";
    struct Case {
        std::string windowed;  // what the run with "-ac" writes
        std::string text;
        size_t calls;
        Strings warnings;
    };
    const Case cases[] = {
        {"printf '%s' 'ありがとう。ありがとう。ありがとう。ありがとう。'", "こんにちは", 2,
         {again + "repeated itself — transcribing again with the whole window"}},
        {"printf ''", "こんにちは", 2, {again + "was empty — transcribing again with the whole window"}},
        {"echo 'thanks for watching'", "こんにちは", 2, {again + "was empty — transcribing again with the whole window"}},
        {"echo 'はい、そうです。'", "はい、そうです。", 1, {}},
    };
    for (const Case& c : cases) {
        standIn.rewrite("case \" $* \" in *' -ac '*) " + c.windowed + " > \"$out\";; *) echo 'こんにちは' > \"$out\";; esac");
        standIn.domain.newLines();
        EXPECT_EQ(t.transcribeResult(standIn.wav(3), Reason::manual).text, c.text) << c.windowed;
        ASSERT_EQ(standIn.calls(), c.calls) << c.windowed;
        EXPECT_EQ(valueOf(standIn.call(0), "-ac"), "384");
        const Strings whole = standIn.call(1);
        EXPECT_EQ(std::count(whole.begin(), whole.end(), "-ac"), 0);
        Strings warnings = standIn.domain.newMessages("WARN");
        std::erase_if(warnings, [](const std::string& line) { return !line.starts_with("whisper: "); });
        EXPECT_EQ(warnings, c.warnings) << c.windowed;
    }
    // Detecting the language encodes the whole window first: no smaller one, and no run again.
    t.language = "auto";
    EXPECT_EQ(t.transcribeResult(standIn.wav(3), Reason::manual).text, "こんにちは");
    const Strings detecting = standIn.call(standIn.calls() - 1);
    EXPECT_EQ(std::count(detecting.begin(), detecting.end(), "-ac"), 0);
}

TEST(Transcriber, TheDeadlineEndsAHungRunWithSigkillAndIsNotRetried) {
    // The stand-in ignores SIGTERM, so only the SIGKILL five seconds later ends it.
    StandIn standIn("trap '' TERM\nexec sleep 600");
    auto t = standIn.transcriber();
    t.vadModelPath = standIn.vadModel(900'000).string();
    t.deadlineSeconds = 1;
    standIn.domain.newLines();
    auto error = failureOf([&] { t.transcribeResult(standIn.wav(1), Reason::manual); });
    EXPECT_EQ(error.kind, Kind::timedOut);
    EXPECT_STREQ(error.what(), "whisper-cli did not finish within 1s and was killed — check the model path and that the "
                               "machine is not swapping.");
    EXPECT_EQ(standIn.calls(), 1u);
    EXPECT_EQ(standIn.domain.newErrors(), Strings{"whisper-cli exceeded its 1s deadline — terminating"});
    EXPECT_TRUE(nothingLeftBehind());
}

TEST(Transcriber, BothPipesAreDrainedWhileItRuns) {
    // Far more than a pipe holds on each stream before the transcript is written.
    StandIn standIn("head -c 3000000 /dev/zero | tr '\\0' o\nhead -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                    "echo 'done' > \"$out\"");
    auto t = standIn.transcriber();
    t.deadlineSeconds = 300;  // a stall would show as timedOut, not as a hang of the test
    EXPECT_EQ(t.transcribeResult(standIn.wav(1), Reason::manual).text, "done");
}

TEST(Transcriber, CancellingEndsTheRunningProcessAndLeavesNothingBehind) {
    StandIn standIn("exec sleep 600");
    auto t = standIn.transcriber();
    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    auto wav = standIn.wav(1);
    auto running = std::async(std::launch::async, [&] { return failureOf([&] { t.transcribeResult(wav, Reason::manual); }); });
    while (standIn.calls() == 0 || standIn.pid() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(children(), std::vector<pid_t>{standIn.pid()});
    t.cancellation->cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(running.get().kind, Kind::cancelled);
    EXPECT_TRUE(nothingLeftBehind());

    // Cancelled before the process could be adopted: it is ended at once.
    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    t.cancellation->cancel();
    EXPECT_EQ(failureOf([&] { t.transcribeResult(wav, Reason::manual); }).kind, Kind::cancelled);
    EXPECT_TRUE(nothingLeftBehind());
}

TEST(Transcriber, MakeTakesTheSettingsTheVocabularyAndTheVoiceEditHint) {
    StandIn standIn("exit 0");
    fs::path model = standIn.domain.dir() / "custom-model.bin";
    test::writeFile(model, "weights");
    Config config;
    config.whisperCLI = standIn.program.string();
    config.whisperModel = model.string();
    config.spokenLanguage = "ja";
    config.spokenPunctuation = true;
    config.whisperVAD = true;

    auto t = Transcriber::make(config, "語彙、用語");
    EXPECT_EQ(t.cliPath, standIn.program.string());
    EXPECT_FALSE(t.readsPromptFile);  // only the copy that comes with Varnoli does
    EXPECT_EQ(t.modelPath, model.string());
    EXPECT_EQ(t.language, "ja");
    EXPECT_EQ(t.vocabPrompt, "ハテナマーク、ビックリマーク、語彙、用語");
    EXPECT_EQ(t.vadModelPath, std::nullopt);  // no Silero model in the test's home
    EXPECT_EQ(t.vadSpeechPadMs, std::nullopt);
    EXPECT_EQ(t.cancellation, nullptr);

    fs::path silero = standIn.domain.dir() / ".cache/varnoli/models/ggml-silero-v5.1.2.bin";
    fs::create_directories(silero.parent_path());
    test::writeFile(silero, "");
    VoiceEdit::setStoredHint("前後の文");
    config.spokenPunctuation = false;
    t = Transcriber::make(config, "");
    EXPECT_EQ(t.vocabPrompt, "前後の文");
    EXPECT_EQ(t.vadModelPath, silero.string());
    EXPECT_EQ(t.vadSpeechPadMs, 300);
    VoiceEdit::setStoredHint(std::nullopt);

    appLog().setDebugEnabled(true);
    standIn.domain.newLines();
    config.whisperVAD = false;
    EXPECT_EQ(Transcriber::resolveVADModel(config), std::nullopt);
    EXPECT_EQ(standIn.domain.newMessages("DEBUG"), Strings{"whisper_vad is off — transcribing without --vad"});

    config.whisperModel = (standIn.domain.dir() / ".cache/varnoli/models/ggml-large-v3.bin").string();
    auto error = failureOf([&] { Transcriber::make(config, ""); });
    EXPECT_EQ(error.kind, Kind::modelMissing);
    config.whisperModel = "~/.cache/varnoli/models/ggml-large-v3.bin";
    EXPECT_EQ(failureOf([&] { Transcriber::make(config, ""); }).detail,
              (standIn.domain.dir() / ".cache/varnoli/models/ggml-large-v3.bin").string());

    // "auto" finds a copy on the machine, else the one built beside this program, which reads its
    // prompt from a file. That one is given a model only once it passes the model check.
    config.whisperCLI = "auto";
    const auto whole = test::writeWhisperTestModel(standIn.domain.dir() / "whole-model.bin");
    ASSERT_TRUE(whole);
    config.whisperModel = whole->string();
    const auto found = DictationFiles::resolveWhisperCLI(config);
    ASSERT_TRUE(found);
    t = Transcriber::make(config, "");
    EXPECT_EQ(t.cliPath, *found);
    EXPECT_EQ(t.readsPromptFile, fs::equivalent(*found, test::builtWhisperCLI()));
}

// A model file that is there but cannot be the model is named for what it is, not as missing.
TEST(Transcriber, AModelThatIsThereButUnusableIsNamedForWhatItIs) {
    StandIn standIn("exit 0");
    const fs::path models = standIn.domain.dir() / ".cache/varnoli/models";
    fs::create_directories(models);
    const fs::path pipe = standIn.domain.dir() / "pipe.bin", truncated = models / "ggml-large-v3.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    test::writeFile(truncated, std::string(1000, 'w'));
    const std::string tail = " — choose a model file in the Dictation pane of the settings (Whisper program and models), "
                             "or put one into ~/.cache/varnoli/models.";
    struct Case {
        fs::path model;
        std::string description;
    };
    const Case cases[] = {
        {pipe, "whisper model at " + pipe.string() + " is not a regular file" + tail},
        {models, "whisper model at " + models.string() + " is not a regular file" + tail},
        {truncated, "whisper model at " + truncated.string() + " is only 1000 bytes, where a complete ggml-large-v3.bin "
                    "holds 3095033483 — it looks truncated" + tail},
        {models / "ggml-medium.bin", "whisper model not found at " + (models / "ggml-medium.bin").string() + tail},
    };
    for (const Case& c : cases) {
        Config config;
        config.whisperCLI = standIn.program.string();
        config.whisperModel = c.model.string();
        const auto error = failureOf([&] { Transcriber::make(config, ""); });
        EXPECT_EQ(error.kind, Kind::modelMissing) << c.model;
        EXPECT_EQ(error.what(), c.description);
    }
}

// Four threads at a quiet moment, two once other programs take the processors (the count of
// runnable threads includes the asker), never more than the physical cores allowed. Pinned to a
// share of the machine, only that share of the other programs' threads is counted against it: they
// are spread over every processor, not only over the ones this process may use.
TEST(Transcriber, ThreadsFollowTheCoresAndWhatOtherProgramsLeaveFree) {
    struct Row {
        const char* name;
        int cores, allowed, machine, runnable, threads;
    };
    for (const Row& row : {Row{"quiet, 8 of 8", 8, 8, 8, 1, 4}, Row{"unreadable load", 8, 8, 8, 0, 4},
                           Row{"4 other programs", 8, 8, 8, 5, 4}, Row{"5 other programs", 8, 8, 8, 6, 3},
                           Row{"every core busy", 8, 8, 8, 9, 2}, Row{"three times the cores", 8, 8, 8, 25, 2},
                           Row{"4 cores with their second threads", 4, 8, 8, 1, 4},
                           Row{"pinned to 4, quiet", 4, 4, 8, 1, 4}, Row{"pinned to 4 of 8, 8 busy", 4, 4, 8, 9, 2},
                           Row{"pinned to 8 of 16, 6 other programs", 8, 8, 16, 7, 4},
                           Row{"pinned to 6 of 12, 6 other programs", 6, 6, 12, 7, 3},
                           Row{"one core", 1, 1, 8, 1, 1}, Row{"two cores busy", 2, 2, 2, 5, 2}}) {
        EXPECT_EQ(Transcriber::threadCount(row.cores, row.allowed, row.machine, row.runnable), row.threads) << row.name;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
