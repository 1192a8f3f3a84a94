#pragma once
#include <string_view>

// One entry per format the program reads from outside. Each takes raw bytes as they would arrive
// and runs them through the program's own reader (and, where the reader hands on, its handler);
// true when the bytes were taken as a well-formed document or request of that format. The libFuzzer
// targets call these, and so does the corpus test that `make test` runs.
//
// The entries that read a file read it through the program's own file reader. An input that is one
// of the marks below puts in the file's place what another program could put there instead of
// bytes: a pipe nobody writes to, a folder, or a sparse file of a terabyte. The reader must refuse
// each at once, neither waiting nor taking the memory.
namespace varnoli::Fuzz {

using Entry = bool (*)(std::string_view bytes);

inline constexpr std::string_view pipeMark = std::string_view("\0pipe", 5);
inline constexpr std::string_view folderMark = std::string_view("\0folder", 7);
inline constexpr std::string_view hugeMark = std::string_view("\0huge", 5);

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
bool keptRecording(std::string_view bytes);      // a kept dictation recording (M4A) played or exported
bool contentRange(std::string_view bytes);       // a download's Content-Range answer header
bool remotePasteReplies(std::string_view bytes); // what the remote paste peer answers: decision, outcome
bool apiConnection(std::string_view bytes);      // a connection to the API socket, arriving in pieces
bool atspiSelection(std::string_view bytes);     // a text and its selection as the accessibility bus gives them
bool transcriptFile(std::string_view bytes);     // the transcript file whisper-cli writes
bool brindlexAnswer(std::string_view bytes);     // an answer of the dictation service, the kept session
bool loopbackHead(std::string_view bytes);       // a request head on the sign-in's loopback listener
bool stickyNotes(std::string_view bytes);        // sticky-notes.json (and the trash file) in the data folder
bool chatCompletion(std::string_view bytes);     // a model's answer: a formatting judged, a voice edit checked
bool retryItem(std::string_view bytes);          // item.json of a dictation kept to send again
bool correctionPairs(std::string_view bytes);    // correction-pairs.json in the dictation folder
bool dictionaryFile(std::string_view bytes);     // a word dictionary file (ja.tsv), read and written back
bool dictionaryBackup(std::string_view bytes);   // a dictionary backup and its note, listed, restored, reviewed
bool copiedTexts(std::string_view bytes);        // texts copied from other programs (NUL between them), as Quick Register reads them
bool clipboardImage(std::string_view bytes);     // an image copied by another program: a byte naming its MIME type, then its data
bool clipboardURIList(std::string_view bytes);   // a text/uri-list copied by another program
bool promptFiles(std::string_view bytes);        // prompt.txt and translate-prompt.txt in the dictation folder
bool brindlexProfile(std::string_view bytes);    // the dictation service's answer to GET /v1/me
bool dpopKey(std::string_view bytes);            // the account's DPoP key as the keyring gives it back
bool peersFile(std::string_view bytes);          // peers.json in the data folder
bool pinState(std::string_view bytes);           // pin-state.json in the data folder
bool pinSyncSpace(std::string_view bytes);       // a sync space's space.json and another device's file, one pass over them
bool setupResume(std::string_view bytes);        // the preferences file holding the setup assistant's resume marker
bool desktopEntry(std::string_view bytes);       // a desktop entry: an application's, and the autostart entry
bool ggufHeader(std::string_view bytes);         // a model file handed to the on-device model's runtime
bool whisperModelFile(std::string_view bytes);   // a whisper model handed to whisper-cli or the whisper helper
bool whisperHelperExchange(std::string_view bytes);  // a request to the whisper helper, and its reply, as framed on its socket
bool onDeviceStream(std::string_view bytes);     // the on-device model's runtime's streamed answer
bool onDeviceSlotAnswer(std::string_view bytes); // the runtime's answer to saving or restoring what it read

// Makes the application object the clipboard entries need, on Qt's offscreen platform; on the main
// thread, before they run (they make it themselves when it is missing).
void prepareDesktop();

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
    {"remote_paste_replies", remotePasteReplies}, {"api_connection", apiConnection},
    {"atspi_selection", atspiSelection},        {"transcript_file", transcriptFile},
    {"brindlex_answer", brindlexAnswer},        {"loopback_head", loopbackHead},
    {"sticky_notes", stickyNotes},
    {"chat_completion", chatCompletion},
    {"retry_item", retryItem},
    {"correction_pairs", correctionPairs},      {"dictionary_file", dictionaryFile},
    {"dictionary_backup", dictionaryBackup},
    {"kept_recording", keptRecording},
    {"copied_texts", copiedTexts},
    {"clipboard_image", clipboardImage},        {"clipboard_uri_list", clipboardURIList},
    {"prompt_files", promptFiles},
    {"brindlex_profile", brindlexProfile},      {"dpop_key", dpopKey},
    {"peers_file", peersFile},
    {"pin_state", pinState},                    {"pin_sync_space", pinSyncSpace},
    {"setup_resume", setupResume},
    {"desktop_entry", desktopEntry},
    {"gguf_header", ggufHeader},
    {"whisper_model_file", whisperModelFile},
    {"whisper_helper_exchange", whisperHelperExchange},
    {"on_device_stream", onDeviceStream},
    {"on_device_slot_answer", onDeviceSlotAnswer},
};

}  // namespace varnoli::Fuzz
