#include "tebrin/Remote/RelayChannel.h"

#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/Peers.h"
#include "tebrin/Remote/RelayIngest.h"
#include "tebrin/Remote/RelayLineReader.h"
#include "tebrin/Remote/RelayWire.h"
#include "tebrin/Remote/SshProcess.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Foundations/AppVersion.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <variant>

namespace varnoli {
namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::chrono::milliseconds millis(double seconds) { return std::chrono::milliseconds(int64_t(seconds * 1000)); }

void error(const std::string& text) { appLog().log(LogLevel::error, "relay: " + text); }
void debug(const std::string& text) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "relay: " + text);
}

}  // namespace

struct RelayChannel::Core {
    History& history;
    Options options;
    std::mutex postLock;
    SerialQueue* queue = nullptr;  // none once the channel is gone

    State state = State::disabled;
    std::shared_ptr<SshProcess> process;
    uint64_t generation = 0;
    int backoffAttempt = 0;
    std::optional<SteadyClock::time_point> steadySince;
    uint64_t tasks = 0, reconnectTask = 0, helloTimeoutTask = 0, pingTask = 0;  // 0: none pending
    std::deque<std::string> outstandingPingNonces;
    std::optional<std::string> peerOwner;
    std::mt19937_64 random{std::random_device{}()};

    Core(History& history, Options options) : history(history), options(std::move(options)) {}
};

namespace {

using Core = RelayChannel::Core;
using State = RelayChannel::State;

void post(const std::weak_ptr<Core>& weak, std::function<void(Core&)> work, double afterSeconds = -1) {
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard guard(core->postLock);
    if (!core->queue) return;
    auto job = [weak, work = std::move(work)] {
        if (auto alive = weak.lock()) work(*alive);
    };
    if (afterSeconds < 0) core->queue->async(job);
    else core->queue->asyncAfter(millis(afterSeconds), job);
}

Config settingsOf(Core& core) { return core.options.settings ? core.options.settings() : Config::current(); }

void spawnLocked(Core& core, const std::weak_ptr<Core>& weak);
void handleFailureLocked(Core& core, const std::weak_ptr<Core>& weak, const std::string& reason);

void killProcessLocked(Core& core) {
    ++core.generation;
    if (!core.process) return;
    core.process->removeExitHandler();
    core.process->closeInput();
    core.process->terminate();
    core.process.reset();
}

void teardownLocked(Core& core) {
    core.reconnectTask = core.helloTimeoutTask = core.pingTask = 0;
    core.outstandingPingNonces.clear();
    killProcessLocked(core);
    core.state = State::disabled;
    core.steadySince.reset();
    core.backoffAttempt = 0;
    core.peerOwner.reset();
}

void scheduleReconnectLocked(Core& core, const std::weak_ptr<Core>& weak) {
    double jitter = core.options.jitter ? core.options.jitter()
                                        : std::uniform_real_distribution<double>(0, 1)(core.random);
    double delay = RelayWire::backoffDelay(core.backoffAttempt, jitter);
    ++core.backoffAttempt;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", delay);
    debug(std::string("reconnecting in ") + seconds + "s");
    uint64_t task = core.reconnectTask = ++core.tasks;
    post(weak, [weak, task](Core& c) {
        if (c.reconnectTask != task) return;
        c.reconnectTask = 0;
        if (c.state == State::reconnecting) spawnLocked(c, weak);
    }, delay * core.options.backoffScale);
}

void writeRecordLocked(Core& core, const std::weak_ptr<Core>& weak, const std::string& record) {
    if (!core.process) return;
    if (!core.process->write(record + "\n")) handleFailureLocked(core, weak, "write failed");
}

void handleFailureLocked(Core& core, const std::weak_ptr<Core>& weak, const std::string& reason) {
    if (core.state != State::connecting && core.state != State::steady) return;
    error(reason);
    // Only an attempt that itself stayed steady for a while earns a fresh start of the back-off;
    // a peer that acknowledges and drops at once keeps backing off.
    if (core.state == State::steady && core.steadySince &&
        SteadyClock::now() - *core.steadySince >= millis(core.options.steadyResetThresholdSeconds))
        core.backoffAttempt = 0;
    core.helloTimeoutTask = core.pingTask = 0;
    core.outstandingPingNonces.clear();
    killProcessLocked(core);
    core.state = State::reconnecting;
    scheduleReconnectLocked(core, weak);
}

void pingTickLocked(Core& core, const std::weak_ptr<Core>& weak) {
    if (core.state != State::steady) return;
    if (int(core.outstandingPingNonces.size()) < RelayWire::maxMissedPongs) {
        std::string nonce = RelayWire::newNonce();
        core.outstandingPingNonces.push_back(nonce);
        writeRecordLocked(core, weak, RelayWire::ping(MachineIdentity::owner(), nowMs(), nonce));
    } else {
        handleFailureLocked(core, weak, std::to_string(RelayWire::maxMissedPongs) + " missed pongs");
    }
}

void schedulePingLocked(Core& core, const std::weak_ptr<Core>& weak, uint64_t task) {
    post(weak, [weak, task](Core& c) {
        if (c.pingTask != task) return;
        pingTickLocked(c, weak);
        if (c.pingTask == task) schedulePingLocked(c, weak, task);
    }, core.options.pingIntervalSeconds);
}

void startPingTimerLocked(Core& core, const std::weak_ptr<Core>& weak) {
    core.outstandingPingNonces.clear();
    core.pingTask = ++core.tasks;
    schedulePingLocked(core, weak, core.pingTask);
}

void handleHelloAckLocked(Core& core, const std::weak_ptr<Core>& weak, const nlohmann::json& record) {
    core.helloTimeoutTask = 0;
    if (core.state != State::connecting) return;
    auto parsed = RelayWire::parseHelloAck(record);
    if (auto* failure = std::get_if<RelayWire::HelloAckFailure>(&parsed)) {
        error("incompatible peer (" + RelayWire::name(*failure) + ")");
        killProcessLocked(core);
        core.state = State::incompatible;
        return;
    }
    const auto& ack = std::get<RelayWire::HelloAck>(parsed);
    if (ack.cacheRoot == Paths::transferCacheDir().string() && ack.owner != MachineIdentity::owner()) {
        error("peer advertised this machine's own cache root, refusing");
        killProcessLocked(core);
        core.state = State::incompatible;
        return;
    }
    core.peerOwner = ack.owner;
    Peers::shared().record(ack.owner, ack.label, nowMs(), false);
    core.state = State::steady;
    core.steadySince = SteadyClock::now();
    debug("steady, peer=" + ack.label.value_or(ack.owner));
    startPingTimerLocked(core, weak);
}

void handlePongLocked(Core& core, const nlohmann::json& record) {
    auto nonce = RelayWire::pongNonce(record);
    if (!nonce) {
        core.outstandingPingNonces.clear();
        return;
    }
    for (auto it = core.outstandingPingNonces.begin(); it != core.outstandingPingNonces.end(); ++it)
        if (*it == *nonce) {
            core.outstandingPingNonces.erase(core.outstandingPingNonces.begin(), it + 1);
            return;
        }
}

void handleRecordLocked(Core& core, const std::weak_ptr<Core>& weak, const nlohmann::json& record, uint64_t generation) {
    if (generation != core.generation || record.empty()) return;
    auto kind = record.find("kind");
    if (kind == record.end() || !kind->is_string()) return;
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == "hello-ack") return handleHelloAckLocked(core, weak, record);
    if (name == "pong") return handlePongLocked(core, record);
    if (name != "text" && name != "decline") return;
    // Copies count only from the peer that acknowledged, and never in this machine's name.
    RelayWire::InboundRecord inbound = RelayWire::classify(record);
    if (inbound.kind == RelayWire::InboundRecord::Kind::ignored) return;
    if (core.state != State::steady || inbound.owner != core.peerOwner || inbound.owner == MachineIdentity::owner()) {
        debug("dropped a " + name + " record that is not the acknowledged peer's");
        return;
    }
    RelayIngest::handle(inbound, core.history, nowMs());
}

void startReadLoopLocked(Core& core, const std::weak_ptr<Core>& weak, uint64_t generation) {
    std::thread([weak, generation, process = core.process] {
        RelayLineReader reader(process->outputFd());
        while (auto line = reader.readLine()) {
            if (line->empty()) continue;
            auto record = RelayWire::decodeRecord(*line);
            if (!record) {
                error("dropped a line that was not valid JSON");
                continue;
            }
            post(weak, [weak, generation, record = std::move(*record)](Core& c) {
                handleRecordLocked(c, weak, record, generation);
            });
        }
        post(weak, [weak, generation](Core& c) {
            if (c.generation == generation) handleFailureLocked(c, weak, "channel closed");
        });
    }).detach();
}

void spawnLocked(Core& core, const std::weak_ptr<Core>& weak) {
    Config config = settingsOf(core);
    std::string host = config.remotePasteHost, command = config.relayCommand;
    if (auto invalid = SshProcess::invalidHost(host)) {
        error("the host setting is invalid (" + *invalid + "), not connecting");
        core.state = State::disabled;
        return;
    }
    if (!SshProcess::isValidCommand(command)) {
        error("the relay command holds a control character, not connecting");
        core.state = State::disabled;
        return;
    }
    auto argv = SshProcess::arguments({"-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=15",
                                       "-o", "ServerAliveCountMax=3"},
                                      host, command);
    if (!core.options.sshProgram.empty()) argv[0] = core.options.sshProgram;
    uint64_t generation = ++core.generation;
    int launchError = 0;
    auto process = SshProcess::launch(argv, launchError);
    if (!process) {
        error("ssh failed to start");
        core.state = State::reconnecting;
        scheduleReconnectLocked(core, weak);
        return;
    }
    readStandardError(process->errorFd(), [](const std::string& text) { error(text); });
    process->onExit([weak, generation](int status) {
        post(weak, [weak, generation, status](Core& c) {
            if (c.generation == generation) handleFailureLocked(c, weak, "ssh exited status=" + std::to_string(status));
        });
    });
    core.process = process;
    core.state = State::connecting;
    debug("connecting to " + host);
    startReadLoopLocked(core, weak, generation);
    writeRecordLocked(core, weak,
                      RelayWire::hello(MachineIdentity::owner(), nowMs(), appVersionText(), Paths::transferCacheDir().string()));
    if (core.state != State::connecting) return;
    uint64_t task = core.helloTimeoutTask = ++core.tasks;
    post(weak, [weak, task](Core& c) {
        if (c.helloTimeoutTask != task) return;
        c.helloTimeoutTask = 0;
        if (c.state == State::connecting) handleFailureLocked(c, weak, "hello-ack timeout");
    }, core.options.helloTimeoutSeconds);
}

void maybeStartLocked(Core& core, const std::weak_ptr<Core>& weak) {
    Config config = settingsOf(core);
    if (!config.relayEnabled || config.remotePasteHost.empty()) {
        core.state = State::disabled;
        return;
    }
    if (core.state == State::disabled) spawnLocked(core, weak);
}

}  // namespace

RelayChannel::RelayChannel(History& history) : RelayChannel(history, Options{}) {}

RelayChannel::RelayChannel(History& history, Options options)
    : queue_("jp.varnoli.app.relay-channel"), core_(std::make_shared<Core>(history, std::move(options))) {
    core_->queue = &queue_;
}

RelayChannel::~RelayChannel() {
    stop();
    std::lock_guard guard(core_->postLock);
    core_->queue = nullptr;
}

void RelayChannel::applyConfig() {
    std::weak_ptr<Core> weak = core_;
    post(weak, [weak](Core& c) {
        teardownLocked(c);
        maybeStartLocked(c, weak);
    });
}

void RelayChannel::stop() {
    queue_.sync([core = core_] { teardownLocked(*core); });
}

RelayChannel::State RelayChannel::state() {
    State state = State::disabled;
    queue_.sync([&] { state = core_->state; });
    return state;
}

std::string RelayChannel::name(State state) {
    switch (state) {
    case State::disabled: return "disabled";
    case State::connecting: return "connecting";
    case State::steady: return "steady";
    case State::reconnecting: return "reconnecting";
    case State::incompatible: return "incompatible";
    }
    return "disabled";
}

}  // namespace varnoli
