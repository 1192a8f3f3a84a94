#include "tebrin/History/Peers.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/Characters.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>

namespace varnoli {
namespace {
using nlohmann::json;

// A label for each of the user's machines: a few kilobytes at most.
constexpr int64_t maxDocumentBytes = 1024 * 1024;

// The registry's document; an empty one for a missing file. A file that is there but does not read
// is set aside under a dated name first, so that the next write does not take its labels; when it
// cannot be, `keep` is set and the file is not written over.
json readDocument(const std::filesystem::path& path, bool& keep) {
    BoundedFile::Contents contents = BoundedFile::read(path, maxDocumentBytes);
    if (contents.status == BoundedFile::Status::cannotOpen && (contents.error == ENOENT || contents.error == ENOTDIR))
        return json::object();
    json document = contents.ok() ? BoundedJson::parse(contents.bytes) : json(json::value_t::discarded);
    if (document.is_object()) return document;
    const std::string why = contents.ok() ? "is not a JSON object, or nests too deep" : contents.reason(maxDocumentBytes);
    std::error_code error;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::filesystem::path aside = PrivateFiles::setAside(path, now, error);
    keep = aside.empty();
    if (keep)
        appLog().log(LogLevel::error, "peers: " + path.string() + " " + why + " and could not be set aside (" + describe(error) +
                                          "); it is not written over");
    else
        appLog().log(LogLevel::warn, "peers: " + path.string() + " " + why + "; it is kept as " + aside.filename().string());
    return json::object();
}

// A JSON number (not a boolean) as milliseconds, a fraction truncated; a number outside the
// 64-bit range is nothing.
std::optional<int64_t> milliseconds(const json& value) {
    switch (value.type()) {
    case json::value_t::number_integer:
        return value.get<int64_t>();
    case json::value_t::number_unsigned:
        if (value.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(value.get<uint64_t>());
    case json::value_t::number_float: {
        double number = std::trunc(value.get<double>());
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(number) || number < -limit || number >= limit) return std::nullopt;
        return int64_t(number);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

Peers::Peers(std::filesystem::path path) : path_(std::move(path)), queue_("jp.varnoli.app.peers") { reload(); }

Peers& Peers::shared() {
    // The program keeps one data folder for its whole run; a test program gives each test a data
    // folder of its own, and the registry follows it. A registry once made is never freed: a
    // reference handed out stays valid for the life of the process.
    static std::mutex lock;
    static Peers* registry = nullptr;
    std::filesystem::path path = Paths::resolvedHome().home / "peers.json";
    std::lock_guard guard(lock);
    if (!registry || registry->path_ != path) registry = new Peers(std::move(path));
    return *registry;
}

std::map<std::string, Peers::Record> Peers::reload() {
    bool keep = false;
    json document = readDocument(path_, keep);
    std::map<std::string, Record> loaded;
    if (auto found = document.find("peers"); found != document.end() && found->is_object()) {
        for (const auto& [owner, value] : found->items()) {
            if (!value.is_object()) continue;
            Record record;
            if (auto label = value.find("label"); label != value.end() && label->is_string())
                record.label = normalizedLabel(label->get<std::string>());
            if (auto time = value.find("lastSeenTsms"); time != value.end()) record.lastSeenTsms = milliseconds(*time);
            loaded[owner] = record;
        }
    }
    std::optional<std::string> self;
    if (auto found = document.find("self"); found != document.end() && found->is_string() && !found->get<std::string>().empty())
        self = found->get<std::string>();
    queue_.sync([&] {
        peers_ = loaded;
        selfOwner_ = self;
        keptUnwritten_ = keep;
    });
    return loaded;
}

std::string Peers::label(std::string_view owner) {
    if (owner.empty()) return {};
    std::optional<std::string> label;
    queue_.sync([&] {
        auto found = peers_.find(std::string(owner));
        if (found != peers_.end()) label = found->second.label;
    });
    if (label && !label->empty()) return *label;
    return Characters::prefix(owner, 8);
}

void Peers::record(const std::string& owner, const std::optional<std::string>& label,
                   std::optional<int64_t> lastSeenTsms, bool isSelf) {
    if (owner.empty()) return;
    queue_.sync([&] {
        Record& record = peers_[owner];
        if (auto normalized = normalizedLabel(label)) record.label = normalized;
        if (lastSeenTsms) record.lastSeenTsms = lastSeenTsms;
        if (isSelf) selfOwner_ = owner;
        writeLocked();
    });
}

std::optional<std::string> Peers::normalizedLabel(const std::optional<std::string>& label) {
    if (!label) return std::nullopt;
    std::string collapsed = Characters::collapsedWhiteSpace(*label);
    if (collapsed.empty()) return std::nullopt;
    return Characters::prefix(collapsed, 64);
}

std::optional<std::string> Peers::selfOwner() {
    std::optional<std::string> self;
    queue_.sync([&] { self = selfOwner_; });
    return self;
}

void Peers::writeLocked() {
    if (keptUnwritten_) return;
    json document = json::object();
    document["schemaVersion"] = 1;
    json peers = json::object();
    for (const auto& [owner, record] : peers_) {
        json entry = json::object();
        if (record.label) entry["label"] = *record.label;
        if (record.lastSeenTsms) entry["lastSeenTsms"] = *record.lastSeenTsms;
        peers[owner] = entry;
    }
    document["peers"] = peers;
    if (selfOwner_) document["self"] = *selfOwner_;
    // Text that is not UTF-8 (a label a peer sent) is written with U+FFFD rather than failing
    // every later write of the registry.
    std::string bytes = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    try {
        PrivateFiles::write(bytes, path_, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception&) {
        appLog().log(LogLevel::error, "could not write peers.json");
    }
}

}  // namespace varnoli
