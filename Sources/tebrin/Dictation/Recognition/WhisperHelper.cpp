/*
 * Keeps a child process with a loaded whisper model and sends it requests over a Unix socket, one
 * connection per request. A transcription first makes sure the model is loaded, then sends the
 * audio request; each exchange starts a helper if none runs and arranges for it to be stopped
 * after an idle time. The running helper, its generation number and the request counts are shared
 * under lock_, while waiting for replies and for a process to end happens outside it. Where the
 * helper cannot be used, callers get no text and fall back to whisper-cli; other failures are
 * thrown.
 */
#include "tebrin/Dictation/Recognition/WhisperHelper.h"

#include "Platform/AppBundle.h"
#include "Platform/SerialQueue.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Recognition/TranscriberError.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperHelperServer.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/SocketIO.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnoli {

namespace fs = std::filesystem;

// How one request went. `reply` is filled in for the kind reply alone, and `status` has a meaning
// only for ended, where -1 says that no exit status is known.
struct WhisperHelper::Exchange {
    enum class Kind { reply, unavailable, ended, timedOut, cancelled };
    Kind kind = Kind::unavailable;
    WhisperHelperWire::Reply reply;
    int status = 0;  // ended: the exit status, or the signal

    static Exchange of(Kind kind, int status = 0) {
        Exchange exchange;
        exchange.kind = kind;
        exchange.status = status;
        return exchange;
    }
};

namespace {

using HelperClock = std::chrono::steady_clock;

// One connection, closed when the last of the exchange and its cancel action lets go of it.
struct HelperConnection {
    explicit HelperConnection(int descriptor) : fd(descriptor) {}
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;
    int fd;
    ~HelperConnection() {
        if (fd >= 0) ::close(fd);
    }
};

// Rounds to the nearest millisecond: 1.2346 s gives "1235".
std::string wholeMilliseconds(double seconds) { return std::to_string(std::llround(seconds * 1000)); }

// A listening socket at `path`, for the helper alone: the folder keeps other users out, and the
// helper answers only its parent.
int listenForHelper(const std::string& path, std::string& failure) {
    sockaddr_un address{};
    // An equal length is refused as well, since the terminating zero needs a byte; the zero itself
    // comes from the value-initialised address.
    if (path.size() >= sizeof address.sun_path) {
        failure = "the socket path is too long: " + path;
        return -1;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    ::unlink(path.c_str());  // a helper that ended left it
    // Close-on-exec keeps the socket out of other programs started meanwhile; the helper gets it
    // through inheritedSocket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        // The reason is put together before close, which could overwrite errno.
        failure = "cannot listen at " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    ::chmod(path.c_str(), 0600);
    return fd;
}

}  // namespace

WhisperHelper::WhisperHelper(Options options)
    : options_(std::move(options)), queue_(std::make_unique<SerialQueue>("jp.varnoli.whisper-helper")) {}

WhisperHelper::~WhisperHelper() {
    // Tasks on the queue use this object, so the queue goes first, while the other members still
    // exist.
    queue_.reset();
    stop();
}

std::shared_ptr<WhisperHelper> WhisperHelper::standard() {
    // Never destroyed: the kernel ends the helper with the program, and a quit must not wait for a
    // transcription under way.
    static const auto* const helper = new std::shared_ptr<WhisperHelper>([]() -> std::shared_ptr<WhisperHelper> {
        // The helper is this same program started with a different argument. Under another
        // executable name, or without the library, the result is null, and it stays null for the
        // rest of the run because the static is set once.
        const auto program = app_bundle::executablePath();
        const auto helpers = app_bundle::helpersDir();
        std::error_code error;
        if (!program || program->filename() != "varnoli-app" || !helpers || !fs::exists(*helpers / "libwhisper.so.1", error))
            return nullptr;
        const fs::path own = PrivateFiles::ownDirectoryIn(xdg::temporaryDir(), "varnoli");
        if (own.empty()) return nullptr;
        return std::make_shared<WhisperHelper>(Options{program->string(), own / "whisper"});
    }());
    return *helper;
}

// Holds lock_ from the check to the launch, so two threads that find no helper cannot both start
// one.
std::optional<WhisperHelper::Running> WhisperHelper::ensureRunning() {
    std::lock_guard guard(lock_);
    // A wait of 0 seconds is a poll: false means that the process, or one of its pipes, is still
    // open.
    if (running_ && !running_->process->waitForEnd(0)) return running_;
    running_.reset();
    std::string failure;
    if (!PrivateFiles::ensureOwnDirectory(options_.folder)) failure = "no private folder at " + options_.folder.string();
    // Skipped when the folder failed, so `failure` keeps that first reason.
    const int listener = failure.empty() ? listenForHelper(socketPath().string(), failure) : -1;
    if (listener < 0) {
        appLog().log(LogLevel::warn, "whisper helper: " + failure + " — transcribing with whisper-cli");
        return std::nullopt;
    }
    // Nothing of the user's environment reaches it: ggml reads options from variables.
    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "GGML_NO_BACKTRACE=1"};
    // The socket listens before the child starts, so a connection made right away waits in its
    // queue instead of being refused. This program closes its own copy afterwards: the helper then
    // holds the socket alone, and connecting fails once it has ended.
    auto process = TranscriberProcess::launch(options_.program, {WhisperHelperServer::argument}, failure,
                                              {.environment = environment, .endsWithThisProgram = true,
                                               .inheritedSocket = listener});
    ::close(listener);
    if (!process) {
        appLog().log(LogLevel::warn, "whisper helper: cannot start " + options_.program + ": " + failure +
                                         " — transcribing with whisper-cli");
        return std::nullopt;
    }
    // Each start gets a new number, the first being 1. It lets a caller name the helper it used
    // after another has taken its place.
    running_ = Running{process, ++generation_};
    appLog().log(LogLevel::info, "whisper helper: started (pid " + std::to_string(process->pid()) + ")");
    return running_;
}

void WhisperHelper::end(uint64_t generation, const std::string& why, LogLevel level) {
    std::shared_ptr<TranscriberProcess> process;
    {
        std::lock_guard guard(lock_);
        // Two requests may see the same helper fail. The first to get here ends it; the second
        // finds none, or a newer number, and leaves the new helper alone.
        if (!running_ || running_->generation != generation) return;
        // Taken out under the lock but waited for outside it, so other calls need not sit through
        // the grace time and can start a fresh helper.
        process = std::move(running_->process);
        running_.reset();
    }
    appLog().log(level, "whisper helper: " + why);
    process->terminate();
    if (!process->waitForEnd(options_.stopGraceSeconds)) {
        process->kill();
        process->waitForEnd(5);
    }
}

void WhisperHelper::requestEnded() {
    std::lock_guard guard(lock_);
    if (requests_ > 0) --requests_;
    const uint64_t idle = ++idleGeneration_;
    // Only the stop of the latest request counts: an earlier one's must not end the helper that a
    // later dictation has used since.
    std::function<void()> stop = [this, idle] {
        std::optional<uint64_t> ending;
        {
            std::lock_guard guard(lock_);
            // The request count is needed besides the number: a request that has begun but not
            // ended has not raised idleGeneration_ yet, and its helper must stay.
            if (idle == idleGeneration_ && requests_ == 0 && running_) ending = running_->generation;
        }
        // end() takes lock_ itself, so the block above has to release it first.
        if (ending) end(*ending, "stopped after being idle", LogLevel::info);
    };
    if (options_.afterIdle) options_.afterIdle(options_.idleSeconds, std::move(stop));
    else queue_->asyncAfter(std::chrono::milliseconds(std::llround(options_.idleSeconds * 1000)), std::move(stop));
}

WhisperHelper::Exchange WhisperHelper::exchange(const WhisperHelperWire::Request& request, double deadlineSeconds,
                                                const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    {
        std::lock_guard guard(lock_);
        // Counted before a helper is looked for, so an idle stop that comes due now leaves the
        // helper running.
        ++requests_;
    }
    // Its destructor runs on every way out. Clearing the cancel action drops that action's hold on
    // the connection, which can then close; after that the idle time begins.
    struct Ends {
        WhisperHelper& helper;
        const std::shared_ptr<Transcriber::Cancellation>& cancellation;
        ~Ends() {
            if (cancellation) cancellation->clearAction();
            helper.requestEnded();
        }
    } ends{*this, cancellation};
    // Fixed before a helper is started, so the time for starting and connecting is taken from the
    // time for the answer.
    const auto deadline = HelperClock::now() + std::chrono::duration_cast<HelperClock::duration>(std::chrono::duration<double>(deadlineSeconds));

    // A helper that ended while idle is found out on connecting: the request goes to a fresh one.
    std::optional<Running> running;
    std::shared_ptr<HelperConnection> connection;
    for (int attempt = 0; attempt < 2 && !connection; ++attempt) {
        running = ensureRunning();
        if (!running) return Exchange::of(Exchange::Kind::unavailable);
        auto made = std::make_shared<HelperConnection>(SocketIO::connectTo(socketPath().string(), 0, 10));
        // A helper that dies between connecting and reading fails the write, which is treated like
        // a failed connection: that generation is ended, and the second attempt starts another.
        if (made->fd >= 0 && WhisperHelperWire::writeFrame(made->fd, WhisperHelperWire::encode(request)))
            connection = made;
        else
            end(running->generation, "did not take a request — starting a fresh one", LogLevel::warn);
    }
    if (!connection) return Exchange::of(Exchange::Kind::ended, -1);
    struct Awaits {
        WhisperHelper& helper;
        explicit Awaits(WhisperHelper& h) : helper(h) {
            std::lock_guard guard(helper.lock_);
            ++helper.awaiting_;
        }
        ~Awaits() {
            std::lock_guard guard(helper.lock_);
            --helper.awaiting_;
        }
    } awaits{*this};
    // shutdown wakes the read below, while the descriptor stays open. The action holds its own
    // reference, so the number cannot be closed and reused for something else before the action
    // runs.
    if (cancellation && !cancellation->adopt([connection] { ::shutdown(connection->fd, SHUT_RDWR); }))
        return Exchange::of(Exchange::Kind::cancelled);

    std::string body;
    const WhisperHelperWire::ReadStatus read = WhisperHelperWire::readFrame(connection->fd, WhisperHelperWire::replyLimit, deadline, body);
    if (read == WhisperHelperWire::ReadStatus::read)
        if (auto reply = WhisperHelperWire::decodeReply(body)) {
            {
                std::lock_guard guard(lock_);
                // Another helper may have replaced this one since the request was sent, and this
                // answer says nothing about what that one has loaded. A reply other than done
                // clears the model, so the next transcription loads it again.
                if (running_ && running_->generation == running->generation)
                    running_->model = reply->kind == WhisperHelperWire::Reply::Kind::done ? std::optional(request.model) : std::nullopt;
            }
            Exchange answered = Exchange::of(Exchange::Kind::reply);
            answered.reply = *reply;
            return answered;
        }
    // Reached without a usable reply. A cancelled request looks like a broken connection here, so
    // this is asked before the helper is blamed; a reply that was read in full counts even if a
    // cancel came late.
    if (cancellation && cancellation->isCancelled()) return Exchange::of(Exchange::Kind::cancelled);
    if (read == WhisperHelperWire::ReadStatus::timedOut) {
        // The helper may still be working on the abandoned request, so it is ended rather than
        // left to keep the next one waiting.
        end(running->generation, "did not answer within " + std::to_string(std::llround(deadlineSeconds)) + "s — ended",
            LogLevel::warn);
        return Exchange::of(Exchange::Kind::timedOut);
    }
    // It ended, or answered what nobody can read: the next request gets a fresh one.
    const auto& process = running->process;
    // The connection can break shortly before the process is reaped, so it gets the grace time to
    // end by itself and yield its real status. `running` is a copy, which keeps the process object
    // alive after end() has cleared the member.
    const bool ended = process->waitForEnd(options_.stopGraceSeconds);
    const int status = ended ? process->status() : -1;
    end(running->generation, ended ? std::string("ended") + (process->endedBySignal() ? " by signal " : " with status ") +
                                         std::to_string(status) + " during a request"
                                   : "gave an answer that cannot be read — ended",
        LogLevel::warn);
    return Exchange::of(Exchange::Kind::ended, status);
}

void WhisperHelper::prewarm(const std::string& model) {
    // Runs on the queue, so the caller does not wait for the load. It cannot be cancelled, and
    // failures are logged rather than passed on.
    queue_->async([this, model] {
        WhisperHelperWire::Request request;
        request.operation = "load";
        request.model = model;
        const Exchange loaded = exchange(request, options_.loadSeconds, nullptr);
        if (loaded.kind != Exchange::Kind::reply) return;  // said by the steps above
        if (loaded.reply.kind == WhisperHelperWire::Reply::Kind::done && loaded.reply.loadSeconds > 0)
            appLog().log(LogLevel::info, "whisper helper: model loaded in " + wholeMilliseconds(loaded.reply.loadSeconds) + " ms");
        else if (loaded.reply.kind != WhisperHelperWire::Reply::Kind::done)
            appLog().log(LogLevel::warn, "whisper helper: the model was not loaded: " + loaded.reply.reason);
    });
}

bool WhisperHelper::hasLoaded(const std::string& model) const {
    std::lock_guard guard(lock_);
    // True just for the moment of asking: the helper may end before the caller sends its request,
    // which exchange then handles by starting another.
    return running_ && running_->model == model && !running_->process->waitForEnd(0);
}

// Sorts the outcomes that brought no text. No value means that whisper-cli should try, after an
// unavailable helper or a declined request; the rest are thrown and end the transcription. Callers
// deal with a done reply before they come here.
std::optional<std::string> WhisperHelper::withoutText(const Exchange& exchange, double deadlineSeconds) {
    using Transcriber::TranscriberError;
    switch (exchange.kind) {
    case Exchange::Kind::unavailable: return std::nullopt;
    case Exchange::Kind::cancelled: throw TranscriberError::cancelled();
    case Exchange::Kind::timedOut: throw TranscriberError::timedOut(int64_t(deadlineSeconds));
    case Exchange::Kind::ended: throw TranscriberError::helperEnded(exchange.status);
    case Exchange::Kind::reply: break;
    }
    const WhisperHelperWire::Reply& reply = exchange.reply;
    if (reply.kind == WhisperHelperWire::Reply::Kind::failed) throw TranscriberError::exited(reply.status, reply.reason, reply.reason.size());
    appLog().log(LogLevel::info, "whisper helper: declined (" + reply.reason + ") — transcribing with whisper-cli");
    return std::nullopt;
}

std::optional<std::string> WhisperHelper::transcribe(const WhisperHelperWire::Request& request, double deadlineSeconds,
                                                     const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    using Transcriber::TranscriberError;
    using Kind = WhisperHelperWire::Reply::Kind;
    // Start of the one deadline that loading and recognition share.
    const auto asked = HelperClock::now();
    // A model not loaded yet is loaded in a request of its own: a helper that ends while it loads
    // was ended by the model (its memory bound stops a loader that a damaged file misleads), which
    // the user can mend, while an end during a recognition says nothing of the model.
    if (!hasLoaded(request.model)) {
        WhisperHelperWire::Request load;
        load.operation = "load";
        load.model = request.model;
        const Exchange loaded = exchange(load, deadlineSeconds, cancellation);
        if (loaded.kind == Exchange::Kind::ended)
            throw TranscriberError::modelRefused(
                request.model, L10n::localized("dictation.model.file.loadStopped", {std::filesystem::path(request.model).filename().string()}),
                "the whisper helper ended while loading it");
        // A load that timed out, was cancelled or was declined is handled like a recognition with
        // the same outcome.
        if (loaded.kind != Exchange::Kind::reply || loaded.reply.kind != Kind::done) return withoutText(loaded, deadlineSeconds);
        if (loaded.reply.loadSeconds > 0)
            appLog().log(LogLevel::info, "whisper helper: model loaded in " + wholeMilliseconds(loaded.reply.loadSeconds) + " ms");
    }
    logDebug([&] {
        return "whisper helper: transcribing (" + std::to_string(request.threads) + " threads, window " +
               (request.audioContext ? std::to_string(*request.audioContext) : std::string("whole")) + ")";
    });
    // With a deadline of 60 s and a load that took 15 s, 45 s remain. If the load used up nearly
    // everything, the recognition still gets 1 s, so the whole can run slightly past the deadline.
    const double left = deadlineSeconds - std::chrono::duration<double>(HelperClock::now() - asked).count();
    const auto heard = HelperClock::now();
    const Exchange answer = exchange(request, std::max(1.0, left), cancellation);
    if (answer.kind == Exchange::Kind::reply) {
        logDebug([&] {
            return "whisper helper: answered in " + wholeMilliseconds(std::chrono::duration<double>(HelperClock::now() - heard).count()) + " ms";
        });
        // Positive when the model was loaded within this request, as can happen when the helper
        // was replaced after the check above.
        if (answer.reply.loadSeconds > 0)
            appLog().log(LogLevel::info, "whisper helper: model loaded in " + wholeMilliseconds(answer.reply.loadSeconds) + " ms");
    }
    // Given the full deadline rather than what was left, so a timeout names the limit the caller
    // set.
    if (answer.kind != Exchange::Kind::reply || answer.reply.kind != Kind::done) return withoutText(answer, deadlineSeconds);
    return answer.reply.text;
}

void WhisperHelper::stop() {
    std::optional<uint64_t> generation;
    {
        // Just the number is read under the lock, since end() locks again; should the helper be
        // replaced in between, end() finds another number and does nothing.
        std::lock_guard guard(lock_);
        if (running_) generation = running_->generation;
    }
    if (generation) end(*generation, "stopped", LogLevel::info);
}

void WhisperHelper::settle() {
    // An empty task run synchronously comes back after the tasks queued before it, such as a
    // prewarm.
    if (queue_) queue_->sync([] {});
}

std::optional<pid_t> WhisperHelper::pid() const {
    std::lock_guard guard(lock_);
    if (!running_ || running_->process->waitForEnd(0)) return std::nullopt;
    return running_->process->pid();
}

int WhisperHelper::awaitingReplies() const {
    std::lock_guard guard(lock_);
    return awaiting_;
}

uint64_t WhisperHelper::starts() const {
    std::lock_guard guard(lock_);
    // The number goes up by one with each successful launch and is not reset, so it doubles as the
    // count of starts.
    return generation_;
}

}  // namespace varnoli
