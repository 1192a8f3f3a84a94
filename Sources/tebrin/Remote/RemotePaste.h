#pragma once
#include "tebrin/Remote/RemotePasteWire.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct ClipEntry;
struct Config;

// Sends one history row to the remote machine through a one-shot ssh command and reports how the
// exchange ended: pasted there automatically when a remote-desktop client is in front (inject),
// or only received (the popup's "send to remote" item).
namespace RemotePaste {

struct SendOutcome {
    enum class Kind { ok, failed };
    Kind kind = Kind::failed;
    std::string text;  // the peer's detail, or the reason of the failure
    bool operator==(const SendOutcome&) const = default;
};
using Completion = std::function<void(const SendOutcome&)>;

struct Block {
    std::optional<std::string> bytes;  // in memory, or else
    std::string path;                  // this many bytes of a file
    int64_t count = 0;
};

struct Payload {
    std::string kind;
    std::string cid;
    std::vector<RemotePasteWire::Target> targets;
    std::vector<Block> blocks;
};

// Where a send reads from and what it runs; the defaults are the settings snapshot, the data
// folder's blobs and /usr/bin/ssh.
struct Environment {
    std::function<Config()> settings;
    std::string blobsDir;
    std::string sshProgram;
    double idleTimeoutSeconds = 30;
};

inline constexpr const char* imageTypesByPreference[] = {"public.png", "public.jpeg", "com.compuserve.gif"};
inline constexpr const char* imageFileExtensions[] = {"png", "jpg", "jpeg", "gif", "webp"};

// True when the exchange started; the completion is then called exactly once, on a background
// thread. False: nothing was sent and the completion is never called.
bool paste(const ClipEntry& row, bool inject, Completion completion, const Environment& environment = {});
bool paste(const std::string& text, const std::string& cid, bool inject, Completion completion,
           const Environment& environment = {});
// The payload a row becomes; none (with the log line) when it cannot be sent.
std::optional<Payload> payload(const ClipEntry& row, bool inject, const Environment& environment = {});
bool send(const Payload& payload, bool inject, Completion completion, const Environment& environment = {});

bool isConfigured(const Config& config);
// Whether the application in front (its identifier) is a remote-desktop client that has remote
// paste switched on.
bool appliesTo(const std::optional<std::string>& frontIdentifier, const Config& config);

}  // namespace RemotePaste
}  // namespace varnoli
