// `varnoli dictate-file`: a recorded audio file through the whole dictation pipeline into the
// history of the data folder.
#include "Platform/WavFile.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Control/CommandRunLoop.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Control/DictationCommands.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Service/DictationController.h"
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/History/MigrateStore.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Foundations/InstanceLock.h"

#include <cstdio>
#include <vector>

namespace varnoli {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto dictationLimit = 300s;
constexpr auto loopSlice = 100ms;
// Far more than any dictation's recording: whisper-cli would read a larger file (a sparse one of
// 10 GB, say) for minutes before anything could be said about it.
constexpr uintmax_t maximumBytes = 512u << 20;

// A leading "~" is the home folder; a relative path is taken against the current directory.
fs::path fileOf(const std::string& path) {
    fs::path file = path == "~" ? xdg::homeDir() : path.starts_with("~/") ? xdg::homeDir() / path.substr(2) : fs::path(path);
    std::error_code ignored;
    fs::path absolute = fs::absolute(file, ignored);
    return absolute.empty() ? file : absolute;
}

// A file dictation never records: the recorder it is given refuses to start.
class NoRecorder final : public DictationRecorderPort {
public:
    fs::path start(int, bool, bool, double, bool, OutputMute::Fallback) override {
        throw Recorder::RecorderError(Recorder::RecorderError::Kind::noInputDevice, "a file dictation does not record");
    }
    std::optional<FinishedRecording> stop(RecordingStopReason, bool) override { return std::nullopt; }
    void cancel(bool) override {}
    void applySilenceSettings(bool, double) override {}
    void applyMaxSeconds(int) override {}
    bool isRecording() const override { return false; }
    bool prewarmRequested() const override { return false; }
    void prewarm() override {}
    void cancelPrewarm() override {}
    void setAutoStopHandler(std::function<void(RecordingStopReason)>) override {}
    void setReadyToSpeakHandler(std::function<void()>) override {}
};

// Why the file is not taken for a dictation: larger than any recording, not a WAV recording with
// sound in it, or one longer than the longest dictation (`max_recording_seconds`, when it sets
// one). None when it is taken.
std::optional<std::string> refusal(const fs::path& file, const Config& config) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    if (!error && size > maximumBytes)
        return file.string() + " is " + std::to_string(size) + " bytes; dictate-file takes a recording of at most " +
               std::to_string(maximumBytes) + " bytes";
    const std::optional<WavFile> wav = WavFile::open(file);
    if (!wav) return file.string() + " is not a WAV file; dictate-file takes a WAV recording";
    if (config.maxRecordingSeconds > 0 && wav->duration() > double(config.maxRecordingSeconds))
        return file.string() + " holds " + fixedDecimals(wav->duration(), 1) + " s of audio; a dictation is at most " +
               std::to_string(config.maxRecordingSeconds) + " s long (max_recording_seconds)";
    return std::nullopt;
}

// What the pipeline left undone and why, as the log says it: the log's lines no longer reach the
// terminal, and a transcript typed as spoken would otherwise pass for a formatted one.
std::vector<std::string> skippedSteps(const DictationPostProcess::Result& result) {
    std::vector<std::string> lines;
    if (const auto& why = result.warning ? result.warning : result.quietWarning)
        lines.push_back("formatting skipped: " + *why);
    if (result.translationFailure) lines.push_back("translation skipped: " + result.translationFailure->logged);
    return lines;
}

void reportTranscript(const std::string& text, const std::vector<std::string>& skipped, History& history,
                      size_t before) {
    for (const std::string& line : skipped) demo::print(line);
    demo::print("transcript: " + text);
    const std::vector<ClipEntry> rows = history.recent();
    demo::print("history: " + std::to_string(before) + " -> " + std::to_string(rows.size()) + " rows");
    if (rows.empty()) return;
    const ClipEntry& newest = rows.front();
    demo::print("newest row: kind=" + newest.kind.str() + " text=" + (newest.text && !newest.text->empty() ? *newest.text : "<none>"));
}

}  // namespace

int runDictateFile(const std::string& path, const std::string& modeWord) {
    // The terminal shows the result and what went wrong; the log's lines stay in its file, which
    // a failure names.
    appLog().stopEchoing();
    const fs::path file = fileOf(path);
    std::error_code missing;
    if (!fs::exists(file, missing)) {
        SocketIO::printError("varnoli: no such file: " + file.string());
        return 2;
    }
    // whisper-cli reads a recording from a file; a pipe or a device named here would hold it.
    if (!fs::is_regular_file(file, missing)) {
        SocketIO::printError("varnoli: not a regular file: " + file.string());
        return 2;
    }
    const Config config = Config::current();
    if (const std::optional<std::string> refused = refusal(file, config)) {
        SocketIO::printError("varnoli: " + *refused);
        return 2;
    }
    L10n::apply(config.language);
    const DictationMode mode = parseDictationMode(modeWord).value_or(DictationMode::fast);
    demo::print("mode: " + std::string(rawValue(mode)));
    std::fflush(stdout);

    // The running instance keeps the history in memory and rewrites it whole: a row added here
    // behind its back would be lost at its next write, or would overwrite its newer rows. Holding
    // the instance lock for the whole dictation also keeps an instance from starting meanwhile.
    const fs::path home = Paths::resolvedHome().home;
    auto lock = InstanceLock::acquire(home / InstanceLock::fileName);
    if (!lock || MigrateStore::controlSocketAnswers(home)) {
        SocketIO::printError("varnoli: Varnoli is running and holds the history; dictate-file would rewrite it behind "
                             "the app's back.\nvarnoli: quit the app and run this again, or dictate in the app.");
        return 5;
    }

    CommandRunLoop loop;
    History history;
    const size_t before = history.recent().size();
    DictationController controller(history, std::make_unique<NoRecorder>(), standardDictationEnvironment(loop, nullptr),
                                   {});
    int code = 1;
    bool done = false;
    std::vector<std::string> skipped;
    std::optional<std::string> failure;
    controller.onTranscript = [&](const std::string&, const std::optional<DictationPostProcess::Result>& result) {
        if (result) skipped = skippedSteps(*result);
    };
    controller.onError = [&](const DictationService::DictationError& error) { failure = error.description(); };
    controller.dictateFile(file, mode, [&](const std::optional<std::string>& text) {
        if (text) {
            reportTranscript(*text, skipped, history, before);
            code = 0;
            if (const Unsaved unsaved = history.retrySave()) {
                SocketIO::printError("varnoli: the dictation row could not be saved: " + unsaved->reason);
                code = 1;
            }
        } else {
            // Why, when the log says it: a missing model is mended by the user, not found in a file.
            SocketIO::printError("varnoli: no transcript" + (failure ? ": " + *failure : std::string()) + " (see " +
                                 appLog().fileURL().string() + ")");
        }
        done = true;
    });
    const auto deadline = CommandRunLoop::Clock::now() + dictationLimit;
    while (!done) {
        if (CommandRunLoop::Clock::now() >= deadline) {
            SocketIO::printError("varnoli: dictation timed out");
            return 1;
        }
        loop.runFor(loopSlice);
    }
    return code;
}

}  // namespace varnoli
