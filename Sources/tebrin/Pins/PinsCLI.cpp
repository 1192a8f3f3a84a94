#include "tebrin/Pins/PinsCLI.h"

#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Control/ProgramEntry.h"
#include "tebrin/Control/SocketClient.h"
#include "tebrin/Control/SocketIO.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Pins/PinsTransfer.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace varnoli::PinsCLI {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json error(const std::string& message) { return json{{"error", message}}; }

json exportPins(const std::string& path, bool includeSecrets, History& history) {
    PinsTransfer::ExportBuild build = PinsTransfer::buildExport(history);
    int skippedSecrets = 0;
    if (!includeSecrets) {
        skippedSecrets = int(build.secretKeys.size());
        std::erase_if(build.document.pins, [&](const PortablePin& pin) { return build.secretKeys.contains(pin.key); });
    }
    auto data = build.document.encoded();
    if (!data) return error("could not encode the pins");
    if (data->size() > PinsDocument::maxBytes) return error("the export would be over 50 MB");
    try {
        // Pins may hold anything the user copied: the document is the user's alone.
        PrivateFiles::write(*data, path, PrivateFiles::WriteOptions::atomic);
    } catch (const fs::filesystem_error& failure) {
        return error("could not write " + path + ": " + failure.code().message());
    }
    const int count = int(build.document.pins.size());
    appLog().log(LogLevel::info, "pins: exported " + std::to_string(count) + " from the command line");
    return json{{"count", count},
                {"skippedFiles", build.skippedFiles},
                {"skippedImages", build.skippedImages},
                {"skippedSecrets", skippedSecrets}};
}

std::string readError(PinsDocument::ReadError::Kind kind) {
    switch (kind) {
        case PinsDocument::ReadError::Kind::tooLarge: return "the file is over 50 MB";
        case PinsDocument::ReadError::Kind::newerVersion: return "the file was written by a newer Varnoli";
        case PinsDocument::ReadError::Kind::notPinsFile: break;
    }
    return "not a Varnoli pins file";
}

json importPins(const std::string& path, bool apply, History& history) {
    std::error_code sizeError;
    auto size = fs::file_size(path, sizeError);
    if (!sizeError && size > PinsDocument::maxBytes) return error(readError(PinsDocument::ReadError::Kind::tooLarge));
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return error("could not read " + path + ": " + std::strerror(errno ? errno : EIO));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return error("could not read " + path + ": " + std::strerror(EIO));
    auto decoded = PinsDocument::decode(bytes.str());
    if (auto* refusal = std::get_if<PinsDocument::ReadError>(&decoded)) return error(readError(refusal->kind));
    const PinImportPlanner::Plan plan = PinImportPlanner::plan(std::get<PinsDocument>(decoded), history.importFacts());
    json reply{{"add", plan.addCount()}, {"existing", plan.existingCount()}, {"unreadable", plan.unreadableCount()}};
    if (!apply) return reply;

    PinImportRequest request;
    for (const PinImportPlanner::Item& item : plan.items) {
        if (item.disposition.kind == PinImportPlanner::Disposition::Kind::add) request.add.push_back(item.pin);
        else if (item.disposition.kind == PinImportPlanner::Disposition::Kind::existing && item.disposition.starsRow)
            request.existing.push_back({item.disposition.uid, std::nullopt});
    }
    auto materialize = [](const std::vector<ContentID::Representation>& representations,
                          const std::string& shortId) -> std::optional<History::ImageSize> {
        auto size = ImageCapture::materialize(representations, shortId);
        if (!size) return std::nullopt;
        return History::ImageSize{size->width, size->height};
    };
    Unsaved unsaved;
    const auto uids = history.importPins(request, materialize, &unsaved);
    if (unsaved)
        return error("the imported favourites could not be saved (" + unsaved->reason +
                     "); they are kept in the running Varnoli and saved with its next write that succeeds");
    appLog().log(LogLevel::info, "pins: imported " + std::to_string(request.add.size()) + " from the command line");
    reply["added"] = std::max<int64_t>(0, int64_t(uids.size()) - int64_t(request.existing.size()));
    return reply;
}

int64_t count(const json& reply, const char* key) {
    auto found = reply.find(key);
    return found != reply.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

std::optional<std::string> errorText(const json& reply) {
    auto found = reply.find("error");
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

json handle(const json& request, History& history) {
    if (!request.is_object()) return error("a file path is required");
    auto path = request.find("path");
    if (path == request.end() || !path->is_string() || !path->get<std::string>().starts_with("/"))
        return error("a file path is required");
    auto op = request.find("op");
    auto flag = [&](const char* key) {
        auto found = request.find(key);
        return found != request.end() && found->is_boolean() && found->get<bool>();
    };
    if (op != request.end() && op->is_string()) {
        if (*op == "pins-export") return exportPins(*path, flag("includeSecrets"), history);
        if (*op == "pins-import") return importPins(*path, flag("apply"), history);
    }
    return error("unknown request");
}

std::optional<json> send(const json& request) {
    const std::string socketPath = controlSocketPath();
    auto reply = SocketClient::request(request, socketPath);
    if (reply && reply->is_object()) return reply;
    SocketIO::printError("varnoli: no running varnoli daemon found (socket: " + socketPath + ")");
    return std::nullopt;
}

std::string absolute(const std::string& path) {
    std::string expanded = path;
    if (expanded == "~" || expanded.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home && *home) expanded = std::string(home) + expanded.substr(1);
    }
    if (expanded.starts_with("/")) return expanded;
    std::error_code ignored;
    return (fs::current_path(ignored) / expanded).lexically_normal().string();
}

int fail(const std::string& message) {
    SocketIO::printError("varnoli: " + message);
    return 1;
}

int exportFile(const std::string& path, bool includeSecrets) {
    const std::string target = absolute(path);
    auto reply = send(json{{"op", "pins-export"}, {"path", target}, {"includeSecrets", includeSecrets}});
    if (!reply) return 1;
    if (auto message = errorText(*reply)) return fail(*message);
    std::string line = "exported " + std::to_string(count(*reply, "count")) + " pin(s) to " + target;
    const std::pair<const char*, const char*> extras[] = {
        {"skippedFiles", " file pin(s) left out"},
        {"skippedImages", " unreadable image(s) left out"},
        {"skippedSecrets", " likely secret(s) left out (--include-secrets to keep them)"},
    };
    for (const auto& [key, words] : extras)
        if (int64_t n = count(*reply, key); n > 0) line += "; " + std::to_string(n) + words;
    std::puts(line.c_str());
    return 0;
}

int importFile(const std::string& path, bool apply) {
    const std::string target = absolute(path);
    auto reply = send(json{{"op", "pins-import"}, {"path", target}, {"apply", apply}});
    if (!reply) return 1;
    if (auto message = errorText(*reply)) return fail(*message);
    const int64_t add = count(*reply, "add");
    std::puts(("new: " + std::to_string(add) + ", already here: " + std::to_string(count(*reply, "existing")) +
               ", unreadable: " + std::to_string(count(*reply, "unreadable")))
                  .c_str());
    if (apply) {
        std::puts(("added " + std::to_string(count(*reply, "added")) + " pin(s)").c_str());
        return 0;
    }
    if (add > 0) {
        std::puts(("nothing was changed; run again with --yes to add the " + std::to_string(add) + " new pin(s)").c_str());
        return 2;
    }
    return 0;
}

}  // namespace varnoli::PinsCLI
