#pragma once
#include "tebrin/History/SaveFailure.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoli {

// The result of every write of the local API and of the MCP tools.
struct MCPWriteOutcome {
    enum class Case { success, disabled, contentGone, refused, notFound, appBusy, notSaved };
    Case kind = Case::notFound;
    nlohmann::json object;   // success: the answer object
    bool deleting = false;   // disabled: true when deleting is switched off, false when writing is
    std::string text;        // contentGone: the reason; refused: the message; notSaved: the system's reason
    bool storageFull = false;  // notSaved: the disk (or the user's quota) is full
    bool changeKept = false;   // notSaved: the change is made in memory and saved later; else nothing was done

    static MCPWriteOutcome success(nlohmann::json object) { return {Case::success, std::move(object), false, {}}; }
    static MCPWriteOutcome disabled(bool deleting) { return {Case::disabled, {}, deleting, {}}; }
    static MCPWriteOutcome contentGone(std::string reason) { return {Case::contentGone, {}, false, std::move(reason)}; }
    static MCPWriteOutcome refused(std::string message) { return {Case::refused, {}, false, std::move(message)}; }
    static MCPWriteOutcome notFound() { return {Case::notFound, {}, false, {}}; }
    static MCPWriteOutcome appBusy() { return {Case::appBusy, {}, false, {}}; }
    static MCPWriteOutcome notSaved(const SaveFailure& failure, bool changeKept) {
        return {Case::notSaved, {}, false, failure.reason, failure.storageFull(), changeKept};
    }
};

// The result of a reveal.
struct MCPRevealOutcome {
    enum class Case { success, notFound, denied, timedOut, inProgress, entryChanged };
    Case kind = Case::notFound;
    nlohmann::json object;   // success: the unmasked entry object
    bool disclosed = false;  // success: masked content was disclosed
};

}  // namespace varnoli
