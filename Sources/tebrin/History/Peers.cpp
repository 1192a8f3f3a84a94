#include "tebrin/History/Peers.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/Characters.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace varnoli {
namespace {
using nlohmann::json;

// A label for each of the user's machines: a few kilobytes at most.
constexpr int64_t maxDocumentBytes = 1024 * 1024;

json readDocument(const std::filesystem::path& path) {
    BoundedFile::Contents contents = BoundedFile::read(path, maxDocumentBytes);
    if (!contents.ok()) return json::object();
    json document = BoundedJson::parse(contents.bytes);
    return document.is_object() ? document : json::object();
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
    static Peers* registry = new Peers(Paths::resolvedHome().home / "peers.json");  // lives for the whole process
    return *registry;
}

std::map<std::string, Peers::Record> Peers::reload() {
    json document = readDocument(path_);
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
