/*
 * Answers export and import requests with a JSON object holding either counts or an error text.
 * handle() checks the request's shape and passes it on: an export builds a document from the
 * history, filters it and writes it, while an import reads and decodes a file, plans it against
 * what the history holds and changes the history only when told to apply. Both directions share
 * one size limit.
 */
#include "tebrin/Pins/PinsCLI.h"

#include "Platform/BoundedFile.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/Pins/PinsTransfer.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <set>

// The running instance's side of the pins commands: kept apart from the command's side so that the
// small client does not carry the history.
namespace varnoli::PinsCLI {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json error(const std::string& message) { return json{{"error", message}}; }

json exportPins(const std::string& path, bool includeSecrets, const std::optional<std::set<std::string>>& uids,
               History& history) {
    PinsTransfer::ExportBuild build = PinsTransfer::buildExport(history, uids);
    int skippedSecrets = 0;
    if (!includeSecrets) {
        // Likely secrets are counted before they are removed, so that the reply can say how many
        // were held back. With `includeSecrets` they stay in the document and the count is 0.
        skippedSecrets = int(build.secretKeys.size());
        std::erase_if(build.document.pins, [&](const PortablePin& pin) { return build.secretKeys.contains(pin.key); });
    }
    auto data = build.document.encoded();
    if (!data) return error("could not encode the pins");
    // Import refuses files over this same limit, so a larger export could not be read back.
    // Checking before the write leaves a file already at the path as it was.
    if (data->size() > PinsDocument::maxBytes) return error("the export would be over 50 MB");
    try {
        // Pins may hold anything the user copied: the document is the user's alone.
        PrivateFiles::write(*data, path, PrivateFiles::WriteOptions::atomic);
    } catch (const fs::filesystem_error& failure) {
        return error("could not write " + path + ": " + failure.code().message());
    }
    // Taken after the filter, so it counts what the file really holds.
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
        // Leaves the switch for the general text below, which also answers any kind not listed.
        case PinsDocument::ReadError::Kind::notPinsFile: break;
    }
    return "not a Varnoli pins file";
}

json importPins(const std::string& path, bool apply, History& history, const History::Materialize& materialize) {
    // Read without waiting and only as a regular file: a pipe named here would hold the control
    // socket, which answers one request at a time, and a device would never end.
    const int64_t cap = int64_t(PinsDocument::maxBytes);
    // Reads at most what a pins document may hold, so the file's size cannot drive the memory used
    // here.
    BoundedFile::Contents contents = BoundedFile::read(path, cap);
    // Handled apart from other failures so that an oversized file gets the same words whether the
    // reader or the decoder finds it.
    if (contents.status == BoundedFile::Status::tooLarge)
        return error(readError(PinsDocument::ReadError::Kind::tooLarge));
    if (!contents.ok()) return error("could not read " + path + ": " + contents.reason(cap));
    auto decoded = PinsDocument::decode(contents.bytes);
    if (auto* refusal = std::get_if<PinsDocument::ReadError>(&decoded)) return error(readError(refusal->kind));
    // Planning only compares the document with facts taken from the history, so the counts below
    // can be given without changing anything.
    const PinImportPlanner::Plan plan = PinImportPlanner::plan(std::get<PinsDocument>(decoded), history.importFacts());
    json reply{{"add", plan.addCount()}, {"existing", plan.existingCount()}, {"unreadable", plan.unreadableCount()}};
    // The trial run ends here; its reply has no "added" field.
    if (!apply) return reply;

    PinImportRequest request;
    // Sorts the plan into new pins and rows that are already here but need their star. Items that
    // are unreadable, or existing with nothing to star, go into neither list.
    for (const PinImportPlanner::Item& item : plan.items) {
        if (item.disposition.kind == PinImportPlanner::Disposition::Kind::add) request.add.push_back(item.pin);
        else if (item.disposition.kind == PinImportPlanner::Disposition::Kind::existing && item.disposition.starsRow)
            request.existing.push_back({item.disposition.uid, std::nullopt});
    }
    Unsaved unsaved;
    const auto uids = history.importPins(request, materialize, &unsaved);
    // The pins are in the running history by now even though saving failed, so the message says
    // they are kept rather than that the import was undone.
    if (unsaved)
        return error("the imported favourites could not be saved (" + unsaved->reason +
                     "); they are kept in the running Varnoli and saved with its next write that succeeds");
    appLog().log(LogLevel::info, "pins: imported " + std::to_string(request.add.size()) + " from the command line");
    // The returned ids cover both lists, so the starred rows are taken off: 5 ids with 2 existing
    // rows give 3 added. Should fewer ids come back than there were existing rows, the result
    // stays at 0.
    reply["added"] = std::max<int64_t>(0, int64_t(uids.size()) - int64_t(request.existing.size()));
    return reply;
}

}  // namespace

json handle(const json& request, History& history, const History::Materialize& materialize) {
    if (!request.is_object()) return error("a file path is required");
    auto path = request.find("path");
    // The path must be absolute because this process's working folder is not the caller's. The
    // type is tested before the text is taken, as get() throws on another type.
    if (path == request.end() || !path->is_string() || !path->get<std::string>().starts_with("/"))
        return error("a file path is required");
    auto op = request.find("op");
    // Only a JSON true counts. A missing flag, or a text such as "true", reads as false, so an
    // import stays a trial run and an export leaves secrets out.
    auto flag = [&](const char* key) {
        auto found = request.find(key);
        return found != request.end() && found->is_boolean() && found->get<bool>();
    };
    if (op != request.end() && op->is_string()) {
        if (*op == "pins-export") {
            // The settings window exports the selected pins only: their row ids.
            std::optional<std::set<std::string>> uids;
            if (auto list = request.find("uids"); list != request.end() && list->is_array()) {
                // An array, even an empty one, makes a set, whereas a request without one leaves
                // `uids` as none. The two must stay distinct: an empty selection is not the same
                // as no selection given.
                uids.emplace();
                for (const json& uid : *list)
                    if (uid.is_string()) uids->insert(uid.get<std::string>());
            }
            return exportPins(*path, flag("includeSecrets"), uids, history);
        }
        if (*op == "pins-import") return importPins(*path, flag("apply"), history, materialize);
    }
    // Reached for a missing, non-text or unknown "op".
    return error("unknown request");
}

}  // namespace varnoli::PinsCLI
