#pragma once
#include <string_view>

// One entry per format the program reads from outside. Each takes raw bytes as they would arrive
// and runs them through the program's own reader (and, where the reader hands on, its handler);
// true when the bytes were taken as a well-formed document or request of that format. The libFuzzer
// targets call these, and so does the corpus test that `make test` runs.
namespace varnoli::Fuzz {

using Entry = bool (*)(std::string_view bytes);

bool httpRequest(std::string_view bytes);        // a request on the API socket, routed
bool historyLine(std::string_view bytes);        // history.jsonl: one line, and the file as a whole
bool pinsDocument(std::string_view bytes);       // a pins export file
bool pinSyncDeviceFile(std::string_view bytes);  // a device file in the pin-sync folder
bool mcpRequest(std::string_view bytes);         // the body of a POST /mcp, headers made from it
bool controlRequest(std::string_view bytes);     // one request on the control socket
bool preferencesFile(std::string_view bytes);    // a hand-edited preferences file
bool outputMutePending(std::string_view bytes);  // output-mute-pending.json in the data folder
bool relayLines(std::string_view bytes);         // the relay peer's output, line by line
bool updateManifest(std::string_view bytes);     // the body of the update feed
bool updateState(std::string_view bytes);        // update-state.json in the data folder
bool mountInfo(std::string_view bytes);          // the system's list of mounts, as the updater reads it
bool bundleSignature(std::string_view bytes);    // the signed digest list inside an update image
bool wavHeader(std::string_view bytes);          // a recording handed to the transcriber
bool contentRange(std::string_view bytes);       // a download's Content-Range answer header

struct Named {
    std::string_view name;  // the target's name and its corpus folder
    Entry entry;
};
inline constexpr Named entries[] = {
    {"http_request", httpRequest},      {"history_line", historyLine},
    {"pins_document", pinsDocument},    {"pin_sync_device_file", pinSyncDeviceFile},
    {"mcp_request", mcpRequest},        {"control_request", controlRequest},
    {"preferences_file", preferencesFile},  {"output_mute_pending", outputMutePending},
    {"relay_lines", relayLines},
    {"update_manifest", updateManifest},    {"update_state", updateState},
    {"mount_info", mountInfo},              {"bundle_signature", bundleSignature},
    {"wav_header", wavHeader},              {"content_range", contentRange},
};

}  // namespace varnoli::Fuzz
