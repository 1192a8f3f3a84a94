#include "tebrin/Remote/RemotePaste.h"

#include "Platform/BoundedFile.h"
#include "Platform/ImageCodec.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/StoreMigrationRules.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Remote/SshProcess.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varnoli::RemotePaste {
namespace {

using RemotePasteWire::Decision;
using RemotePasteWire::Outcome;
using RemotePasteWire::Target;
namespace fs = std::filesystem;

constexpr size_t sliceBytes = 1'048'576;

void error(const std::string& text) { appLog().log(LogLevel::error, "remote paste: " + text); }

using libcrypto::sha256Hex;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

Config settingsOf(const Environment& environment) {
    return environment.settings ? environment.settings() : Config::current();
}

// A regular file of at most `cap` bytes: a pipe or a device would block, a huge file fill memory.
std::optional<std::string> readWhole(const fs::path& path, int64_t cap) {
    BoundedFile::Contents contents = BoundedFile::read(path, cap);
    if (!contents.ok()) return std::nullopt;
    return std::move(contents.bytes);
}

Payload single(const std::string& kind, const std::string& cid, const std::string& name, const std::string& mime,
               std::string bytes) {
    Target target{name, mime, int64_t(bytes.size()), sha256Hex(bytes)};
    return Payload{kind, cid, {target}, {Block{std::move(bytes), "", 0}}};
}

std::optional<Payload> imagePayload(const ClipEntry& row, const Environment& environment) {
    fs::path folder = (environment.blobsDir.empty() ? Paths::blobsDir() : fs::path(environment.blobsDir)) /
                      ContentID::shortId(row.cid);
    std::vector<std::pair<std::string, std::string>> stored;
    for (const std::string& type : row.types.value_or(std::vector<std::string>{})) {
        if (type.empty() || type.find('/') != std::string::npos || type.front() == '.') continue;
        if (auto bytes = readWhole(folder / type, ImageCapture::maximumBytes)) stored.emplace_back(type, std::move(*bytes));
    }
    auto derived = [&](const std::string& type, std::string bytes) {
        std::string mime = RemotePasteWire::mimeForUTI(type);
        return single("image", row.cid, RemotePasteWire::imageTargetName(mime), mime, std::move(bytes));
    };
    for (const char* preferred : imageTypesByPreference)
        for (auto& [type, bytes] : stored)
            if (type == preferred) return derived(type, bytes);
    for (auto& [type, bytes] : stored) {
        if (type != "public.tiff") continue;
        auto decoded = image_codec::decode(bytes);
        auto png = decoded.status == image_codec::DecodeStatus::decoded ? image_codec::encodePNG(decoded.image) : std::nullopt;
        if (png) return single("image", row.cid, "image.png", "image/png", std::move(*png));
        return derived(type, bytes);
    }
    if (!stored.empty()) return derived(stored.front().first, stored.front().second);
    error("image entry has no stored representations, not sending");
    return std::nullopt;
}

std::optional<Payload> imageFilePayload(const std::string& path, const std::string& cid) {
    std::optional<std::string> bytes = readWhole(path, RemotePasteWire::Limits::maxTargetBytes);
    if (!bytes) {
        error("cannot read image file at " + path + ", not sending");
        return std::nullopt;
    }
    std::string mime = RemotePasteWire::mimeForFileName(fs::path(path).filename().string());
    return single("image", cid, RemotePasteWire::imageTargetName(mime), mime, std::move(*bytes));
}

std::optional<Payload> filesPayload(const ClipEntry& row) {
    std::vector<std::pair<std::string, ContentID::FileScan>> kept;
    for (const std::string& path : row.filePaths())
        if (auto scan = ContentID::scanFile(path)) kept.emplace_back(path, *scan);
    if (kept.empty()) {
        error("file entry has no existing files, not sending");
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& [path, scan] : kept) names.push_back(RemotePasteWire::safeName(fs::path(path).filename().string()));
    names = RemotePasteWire::uniqued(names);
    Payload payload{"file", row.cid, {}, {}};
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto& [path, scan] = kept[i];
        payload.targets.push_back({names[i], RemotePasteWire::mimeForFileName(names[i]), scan.bytes, scan.sha256});
        payload.blocks.push_back(Block{std::nullopt, path, scan.bytes});
    }
    return payload;
}

Payload textPayload(const std::string& text, const std::string& cid) {
    return single("text", cid, RemotePasteWire::textTargetName, RemotePasteWire::textMIME, text);
}

// Terminates the process when the exchange has shown no progress for the time-out.
class IdleWatchdog {
public:
    IdleWatchdog(std::shared_ptr<SshProcess> process, double timeoutSeconds) {
        touch();
        thread_ = std::thread([this, process = std::weak_ptr<SshProcess>(process), timeoutSeconds] {
            std::unique_lock guard(lock_);
            while (!changed_.wait_for(guard, std::chrono::seconds(1), [&] { return done_; })) {
                auto idle = std::chrono::steady_clock::now() - last_;
                auto alive = process.lock();
                if (idle > std::chrono::duration<double>(timeoutSeconds) && alive && alive->isRunning()) {
                    error("idle for " + std::to_string(int64_t(timeoutSeconds)) + "s, giving up");
                    alive->terminate();
                    return;
                }
            }
        });
    }
    ~IdleWatchdog() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void touch() {
        std::lock_guard guard(lock_);
        last_ = std::chrono::steady_clock::now();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point last_;
    bool done_ = false;
    std::thread thread_;
};

bool writeSliced(SshProcess& process, IdleWatchdog& watchdog, std::string_view bytes) {
    for (size_t offset = 0; offset < bytes.size(); offset += sliceBytes) {
        if (!process.write(bytes.substr(offset, sliceBytes))) return false;
        watchdog.touch();
    }
    return true;
}

enum class BlockResult { written, writeFailed, sourceChanged };

// A file that vanished, shrank or grew since it was scanned would shift every later byte of the
// stream; such a block ends the exchange instead.
BlockResult writeFileBlock(SshProcess& process, IdleWatchdog& watchdog, const Block& block) {
    // Opened without waiting and read only as a regular file: a pipe put in its place since the
    // scan would hold the exchange.
    int fd = ::open(block.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        error("cannot read " + block.path);
        return BlockResult::sourceChanged;
    }
    std::string slice(sliceBytes, '\0');
    int64_t left = block.count;
    BlockResult result = BlockResult::written;
    // One byte past the announced length is asked for, so that a file that grew is seen.
    while (result == BlockResult::written) {
        ssize_t got = ::read(fd, slice.data(), size_t(std::min<int64_t>(left + 1, int64_t(sliceBytes))));
        if (got < 0 && errno == EINTR) continue;
        if (got > left) {
            error("file " + block.path + " is longer than announced");
            result = BlockResult::sourceChanged;
        } else if (got <= 0) {
            if (left > 0) {
                error("file " + block.path + " is shorter than announced");
                result = BlockResult::sourceChanged;
            }
            break;
        } else if (!process.write(std::string_view(slice.data(), size_t(got)))) {
            result = BlockResult::writeFailed;
        } else {
            watchdog.touch();
            left -= got;
        }
    }
    ::close(fd);
    return result;
}

std::optional<std::string> readReply(SshProcess& process, IdleWatchdog& watchdog) {
    return RemotePasteWire::replyLine([&]() -> std::optional<unsigned char> {
        unsigned char byte = 0;
        for (;;) {
            ssize_t got = ::read(process.outputFd(), &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1) return std::nullopt;
            watchdog.touch();
            return byte;
        }
    });
}

void report(const Decision& decision, const std::optional<Outcome>& outcome, const std::string& host, int exit,
            const Completion& completion) {
    auto done = [&](SendOutcome::Kind kind, const std::string& text) {
        if (completion) completion(SendOutcome{kind, text});
    };
    const std::string prefix = host + " ";
    switch (decision.kind) {
    case Decision::Kind::tooLarge:
        error(prefix + "too-large " + decision.text);
        return done(SendOutcome::Kind::failed, "too-large " + decision.text);
    case Decision::Kind::refused:
        error(prefix + "refused " + decision.text);
        return done(SendOutcome::Kind::failed, decision.text);
    case Decision::Kind::unknown:
        error(prefix + "answered nothing usable (" + decision.text + ")");
        return done(SendOutcome::Kind::failed, "no-response");
    case Decision::Kind::need:
    case Decision::Kind::have: break;
    }
    if (outcome && outcome->kind == Outcome::Kind::ok) {
        if (appLog().debugEnabled())
            appLog().log(LogLevel::debug, "remote paste: " + prefix + "ok " + outcome->text + " exit=" + std::to_string(exit));
        return done(SendOutcome::Kind::ok, outcome->text);
    }
    if (outcome && outcome->kind == Outcome::Kind::failed) {
        error(prefix + "failed " + outcome->text);
        return done(SendOutcome::Kind::failed, outcome->text);
    }
    error(prefix + "reported no result (exit=" + std::to_string(exit) + ")");
    done(SendOutcome::Kind::failed, "exit " + std::to_string(exit));
}

void run(const std::vector<std::string>& argv, const std::string& host, const std::string& header,
         const std::vector<Block>& blocks, const Completion& completion, double idleTimeout) {
    int launchError = 0;
    auto process = SshProcess::launch(argv, launchError);
    if (!process) {
        error("ssh failed to start");
        if (completion) completion(SendOutcome{SendOutcome::Kind::failed, "ssh-failed-to-start"});
        return;
    }
    readStandardError(process->errorFd(), [](const std::string& text) { error(text); });
    std::optional<Outcome> outcome;
    Decision decision;
    {
        IdleWatchdog watchdog(process, idleTimeout);
        if (!writeSliced(*process, watchdog, header)) {
            error("write failed");
        } else {
            decision = RemotePasteWire::parseDecision(readReply(*process, watchdog));
            bool readOutcome = decision.kind == Decision::Kind::need || decision.kind == Decision::Kind::have;
            for (size_t i = 0; readOutcome && decision.kind == Decision::Kind::need && i < blocks.size(); ++i) {
                BlockResult result = blocks[i].bytes ? (writeSliced(*process, watchdog, *blocks[i].bytes)
                                                            ? BlockResult::written
                                                            : BlockResult::writeFailed)
                                                     : writeFileBlock(*process, watchdog, blocks[i]);
                if (result == BlockResult::writeFailed) error("write failed");
                if (result == BlockResult::sourceChanged) {
                    process->closeInput();
                    process->terminate();
                    process->waitForExit();
                    if (completion) completion(SendOutcome{SendOutcome::Kind::failed, "source-changed"});
                    return;
                }
                if (result != BlockResult::written) readOutcome = false;
            }
            process->closeInput();
            if (readOutcome) outcome = RemotePasteWire::parseOutcome(readReply(*process, watchdog));
        }
        process->closeInput();
        process->waitForExit();
    }
    report(decision, outcome, host, process->waitForExit(), completion);
}

}  // namespace

bool isConfigured(const Config& config) { return config.remotePasteEnabled && !config.remotePasteHost.empty(); }

bool appliesTo(const std::optional<std::string>& frontIdentifier, const Config& config) {
    if (!isConfigured(config) || !frontIdentifier) return false;
    std::string id = lowered(*frontIdentifier);
    // The desktop-file ids of the Linux clients sit beside the clients' own identifiers.
    if (id == "com.microsoft.rdc.macos" || id == "org.remmina.remmina" || id == "xfreerdp")
        return config.remotePasteRDPEnabled;
    if (id == "com.carriez.rustdesk" || id == "rustdesk") return config.remotePasteRustDeskEnabled;
    return false;
}

std::optional<Payload> payload(const ClipEntry& row, bool inject, const Environment& environment) {
    if (row.cid == StoreMigration::unresolvedCID(row.kind, row.uid)) {
        error("entry has an unresolved-at-migration cid, not sending");
        return std::nullopt;
    }
    if (row.kind == "image") return imagePayload(row, environment);
    if (row.kind == "file") {
        auto paths = row.filePaths();
        if (!inject && paths.size() == 1 && fs::exists(paths[0])) {
            std::string extension = lowered(RemotePasteWire::pathExtension(fs::path(paths[0]).filename().string()));
            for (const char* image : imageFileExtensions)
                if (extension == image) return imageFilePayload(paths[0], row.cid);
        }
        return filesPayload(row);
    }
    return textPayload(row.text.value_or(""), row.cid);
}

bool send(const Payload& payload, bool inject, Completion completion, const Environment& environment) {
    Config config = settingsOf(environment);
    const std::string host = config.remotePasteHost, command = config.remotePasteCommand;
    if (host.empty()) return false;
    if (auto invalid = SshProcess::invalidHost(host)) {
        error("the host setting is invalid (" + *invalid + "), not sending");
        return false;
    }
    if (!SshProcess::isValidCommand(command)) {
        error("the receiver command holds a control character, not sending");
        return false;
    }
    std::string header = RemotePasteWire::headerLine(payload.kind, payload.cid, inject, payload.targets);
    if (auto reason = RemotePasteWire::oversizeReason(payload.kind, payload.targets, int64_t(header.size()))) {
        error("payload is too large (" + *reason + "), not sending");
        return false;
    }
    auto argv = SshProcess::arguments({"-o", "BatchMode=yes", "-o", "ConnectTimeout=10"}, host, command);
    if (!environment.sshProgram.empty()) argv[0] = environment.sshProgram;
    std::thread(run, argv, host, header, payload.blocks, std::move(completion), environment.idleTimeoutSeconds).detach();
    return true;
}

bool paste(const ClipEntry& row, bool inject, Completion completion, const Environment& environment) {
    if (settingsOf(environment).remotePasteHost.empty()) return false;
    auto built = payload(row, inject, environment);
    return built && send(*built, inject, std::move(completion), environment);
}

bool paste(const std::string& text, const std::string& cid, bool inject, Completion completion,
           const Environment& environment) {
    return send(textPayload(text, cid), inject, std::move(completion), environment);
}

}  // namespace varnoli::RemotePaste
