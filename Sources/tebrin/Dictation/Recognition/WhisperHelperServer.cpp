#include "tebrin/Dictation/Recognition/WhisperHelperServer.h"

#include "Platform/WavFile.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"
#include "tebrin/Dictation/Recognition/WhisperHelperWire.h"
#include "tebrin/Dictation/Recognition/WhisperEngine.h"
#include "tebrin/Foundations/SocketIO.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace varnoli::WhisperHelperServer {
namespace {

using WhisperHelperWire::Reply;
using WhisperHelperWire::Request;

constexpr auto helperRequestSeconds = std::chrono::seconds(10);  // a request is written at once, after connecting
constexpr uint32_t helperSampleRate = 16000;  // what recordings are, and whisper hears

// Only the program that started this helper may use it: another process of the same user could
// otherwise hear a recording through it, or keep it busy.
bool fromHelperParent(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid() &&
           peer.pid == ::getppid();
}

// Raises the flag when the program hangs up while whisper runs (its dictation was cancelled), so
// that the run stops and the model stays.
class HangUpWatch {
public:
    HangUpWatch(int connection, WhisperAbortFlag& abort) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([connection, &abort, stop = stop_[0]] {
            pollfd watched[2] = {{connection, POLLRDHUP, 0}, {stop, POLLIN, 0}};
            for (;;) {
                const int ready = ::poll(watched, 2, -1);
                if (ready < 0 && errno == EINTR) continue;
                if (ready > 0 && watched[1].revents == 0) abort.raise();
                return;
            }
        });
    }
    ~HangUpWatch() {
        if (!thread_.joinable()) return;
        while (::write(stop_[1], "x", 1) < 0 && errno == EINTR) {}
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// The helper's data memory: its own, and the bound of the largest model and the longest recording it
// has been given (modelMemoryLimit), up to the hard limit, so that a loader or a run misled by a damaged
// model ends at the bound instead of taking the computer's memory. Never lowered: what a longer
// recording left in the heap must not make the next, shorter one fail.
class MemoryBound {
public:
    void cover(const std::string& model, double audioSeconds) {
        std::optional<int64_t> bytes = modelMemoryLimit(model, audioSeconds);
        if (bytes) *bytes += own_;
        rlimit own{};
        if (!bytes || rlim_t(*bytes) <= set_ || ::getrlimit(RLIMIT_DATA, &own) != 0) return;
        own.rlim_cur = rlim_t(*bytes);
        if (own.rlim_max != RLIM_INFINITY) own.rlim_cur = std::min(own.rlim_cur, own.rlim_max);
        if (::setrlimit(RLIMIT_DATA, &own) == 0) set_ = own.rlim_cur;
    }

private:
    // What the helper itself holds before any model (this program and its libraries), beside what
    // whisper takes.
    static int64_t ownData() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmData:")) return std::atoll(line.c_str() + 7) * 1024;
        return 0;
    }
    int64_t own_ = ownData();
    rlim_t set_ = 0;
};

class HelperServer {
public:
    Reply handle(const Request& request, int connection) {
        Reply reply;
        const auto started = std::chrono::steady_clock::now();
        if (auto declined = ensureLoaded(request.model)) return *declined;
        if (loadedNow_) reply.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (request.operation == "load") return done(reply, "");
        // Any other audio whisper-cli reads and converts itself.
        auto file = WavFile::open(request.wav);
        std::optional<std::vector<float>> samples;
        if (file && file->format().sampleRate == helperSampleRate && file->format().channels == 1) {
            memory_.cover(request.model, file->duration());
            samples = file->floatSamples();
        }
        if (!samples) return declined("the audio is not a 16 kHz mono 16-bit WAV file");
        const WhisperEngine::Run run{request.language, request.prompt, request.vadModel, request.vadSpeechPadMs,
                                     request.threads, request.audioContext};
        WhisperAbortFlag abort;
        WhisperHearing hearing;
        {
            HangUpWatch watch(connection, abort);
            hearing = engine_.transcribe(*samples, run, abort);
        }
        if (auto* text = std::get_if<std::string>(&hearing)) return done(reply, *text);
        const auto& error = std::get<ResidentWhisperError>(hearing);
        if (error.kind == ResidentWhisperError::Kind::library) return declined(error.message);
        // whisper-cli's status and words for a run that failed
        return {Reply::Kind::failed, {}, "failed to process audio (whisper_full returned " + std::to_string(error.result) + ")",
                10, reply.loadSeconds};
    }

private:
    static Reply done(Reply reply, std::string text) {
        reply.kind = Reply::Kind::done;
        reply.text = std::move(text);
        return reply;
    }
    static Reply declined(std::string reason) { return {Reply::Kind::declined, {}, std::move(reason), 0, 0}; }

    // None when the model is loaded; else the reply that says why not.
    std::optional<Reply> ensureLoaded(const std::string& model) {
        loadedNow_ = false;
        if (libraryFault_) return declined(*libraryFault_);
        if (loaded_ == model) return std::nullopt;
        if (loaded_) engine_.unload();
        loaded_.reset();
        memory_.cover(model, 0);
        if (auto failure = engine_.load(model)) {
            if (failure->kind == ResidentWhisperError::Kind::library) {
                libraryFault_ = failure->message;
                return declined(*libraryFault_);
            }
            // whisper-cli's status and words when its context cannot be made, also for a model the
            // check refused: the program checks it itself before a dictation and says why.
            return Reply{Reply::Kind::failed, {}, "error: failed to initialize whisper context", 3, 0};
        }
        loaded_ = model;
        loadedNow_ = true;
        return std::nullopt;
    }

    WhisperEngine engine_{std::nullopt};
    MemoryBound memory_;
    std::optional<std::string> loaded_;
    std::optional<std::string> libraryFault_;
    bool loadedNow_ = false;
};

void answerHelperRequest(HelperServer& helper, int connection) {
    std::string body;
    if (WhisperHelperWire::readFrame(connection, WhisperHelperWire::requestLimit, std::chrono::steady_clock::now() + helperRequestSeconds, body) != WhisperHelperWire::ReadStatus::read) return;
    const std::optional<Request> request = WhisperHelperWire::decodeRequest(body);
    const Reply reply = request ? helper.handle(*request, connection)
                                : Reply{Reply::Kind::declined, {}, "a request the helper does not understand", 0, 0};
    WhisperHelperWire::writeFrame(connection, WhisperHelperWire::encode(reply));
}

}  // namespace

int serve(int listener) {
    HelperServer helper;
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            SocketIO::printError("whisper helper: the socket failed: " + std::string(std::strerror(errno)));
            return 1;
        }
        if (fromHelperParent(connection)) {
            SocketIO::setTimeouts(connection, 10, 10);
            answerHelperRequest(helper, connection);
        }
        ::close(connection);
    }
}

}  // namespace varnoli::WhisperHelperServer
