#pragma once
#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/BoundSocketID.h"
#include "tebrin/API/MCPCallNote.h"
#include "tebrin/API/MCPHistorySource.h"
#include "tebrin/Foundations/MainCall.h"
#include "tebrin/API/RevealPrompt.h"
#include "tebrin/Dictation/Service/DictationControlPlane.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnoli {

class APIAudit;
class Clock;
class History;
class RevealGate;
class HaystackCache;
struct SearchRow;
class Pasteboard;
struct ClipEntry;
struct MCPWriteOutcome;
struct MCPRevealOutcome;

// The local HTTP/1.1 API on the Unix-domain socket api.sock of the data folder, through which
// agents read and change the clipboard history. One accept thread; one thread per connection, at
// most `maxConnections` at a time; the route handlers run on the connection thread of their request.
//
// Made with std::make_shared: a running thread keeps the server alive until it ends.
class APIServer : public MCPHistorySource, public std::enable_shared_from_this<APIServer> {
public:
    struct Request {
        std::string method;  // as the request line wrote it: "get" is not GET
        std::string path;    // percent-decoded, without the query
        std::map<std::string, std::string> query;
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
    };

    // A file opened for a response body; closed when the last response holding it goes.
    struct FileBody {
        int fd = -1;
        std::filesystem::path path;
        FileBody(int fd, std::filesystem::path path) : fd(fd), path(std::move(path)) {}
        ~FileBody();
        FileBody(const FileBody&) = delete;
        FileBody& operator=(const FileBody&) = delete;
    };

    struct Response {
        int status = 200;
        std::string contentType;
        std::string body;
        std::shared_ptr<const FileBody> file;  // when present, streamed after the head
        int64_t fileSize = 0;
        std::string allow;  // the methods a 405 names in its "Allow" line
        std::shared_ptr<const nlohmann::json> auditObject;  // the response object as the audit sees it
        std::optional<std::string> auditMCPMethod;
        std::optional<std::string> auditTool;
        bool auditDisclosed = false;

        // The object as JSON with sorted keys and plain slashes.
        static Response json(nlohmann::json object, int status);
        // The error body {"error":{"code":..,"message":..}}.
        static Response error(int status, const std::string& code, const std::string& message);
        // The head and, unless left out (the answer to HEAD), the body.
        std::string serialized(bool keepAlive, bool withBody = true) const;
    };

    // The settings that gate the API, read afresh for every request.
    struct Settings {
        bool apiEnabled = false;
        bool apiAllowWrite = true;
        bool apiAllowDelete = false;
        bool apiSecretDetection = true;
    };

    // The wire's limits in time, injectable so that tests need not wait for them.
    struct Timing {
        std::chrono::milliseconds requestStart{15000};  // for the first byte of a request
        std::chrono::milliseconds progress{5000};       // after each received chunk
        std::chrono::milliseconds head{3000};           // from a request's first byte to the end of its head
        std::chrono::milliseconds whole{10000};         // from a request's first byte to its last
        std::chrono::milliseconds receiveTick{1000};    // a blocked read returns this often
        std::chrono::milliseconds sendTimeout{10000};   // a blocked write gives up after this
        int sendStalls = 3;                             // send time-outs before a client counts as gone
        std::chrono::milliseconds drain{2000};          // reading away a refused body
        std::chrono::milliseconds refusalDrain{500};    // reading a turned-away client's request
        std::chrono::milliseconds grace{1000};          // a new connection's time to send before it may be ended
        std::chrono::milliseconds giveWay{1000};        // a connection asked to end makes room
    };

    struct Options {
        std::string path;                  // the socket
        History* history = nullptr;
        MainQueue* mainQueue = nullptr;    // the hop to the main thread; none: the hop answers "busy"
        std::function<Settings()> settings;  // default: the settings snapshot
        std::filesystem::path blobsDir;    // default: the data folder's "blobs"
        APIAudit* audit = nullptr;         // default: APIAudit::shared()
        Clock* clock = nullptr;            // default: the system clock
        Pasteboard* pasteboard = nullptr;  // the general pasteboard; none: clipboard writes answer "busy"
        RevealPrompt* revealPrompt = nullptr;  // none: every reveal of a masked row is withdrawn
        Timing timing;
    };

    // What the audit line learns of one MCP call.
    struct MCPAuditNote {
        std::optional<std::string> method;  // the JSON-RPC method, once read from the body
        std::optional<std::string> tool;    // "tools/call" only: params.name when it is a string
        MCPCallNote callNote;               // shared with the adapter that answers the call
    };

    enum class RevealRefusal { denied, timedOut, inProgress };

    enum class ReadOutcome { received, timedOut, closed };

    // More than a browser or an agent opens at once, so that a few slow clients leave room for them.
    static constexpr int maxConnections = 16;
    static constexpr size_t maxHeadBytes = 16384;
    static constexpr int64_t maxBodyBytes = 10485760;
    static constexpr size_t drainLimitBytes = 4194304;
    static constexpr size_t chunkBytes = 32768;

    explicit APIServer(Options options);
    ~APIServer();
    APIServer(const APIServer&) = delete;
    APIServer& operator=(const APIServer&) = delete;

    // Set before start(): read by the connection threads without a lock.
    // Posted to the main queue when a request is refused because the API is switched off.
    std::function<void()> onBlockedRequest;
    // Answers /v1/dictation and everything below it, whether or not the API itself is on.
    DictationControlPlane dictationControl;

    // Binds the socket and starts accepting; does nothing while listening. Main thread.
    void start();
    // Makes what searches look at for every row on a thread of its own, so that the first search
    // does not make it; start() begins it too, when it has not begun already.
    void warmUp();
    // Closes the listening socket and removes its file when this server bound it. Open
    // connections end with their clients or their deadlines.
    void stop();
    bool isListening() const;
    // Ends every open connection at once and waits for their threads (at teardown, so that no
    // handler outlives the history), and for the search rows made at the start.
    void closeConnections();

    // ---- Routes (on the connection threads) ----
    Response route(const Request& request);
    nlohmann::json historyListObject(const std::map<std::string, std::string>& query) override;
    std::optional<nlohmann::json> historyItemObject(const std::string& uid) override;
    nlohmann::json entryObject(const ClipEntry& row, bool detailed, bool unmasked);
    std::optional<std::string> secretKind(const ClipEntry& row);
    RevealGate& revealGate() { return *revealGate_; }
    // Writes and reveals (APIWriteRoutes.cpp, APIRevealRoutes.cpp), shared with the MCP tools.
    MCPWriteOutcome clipboardCopyObject(const std::optional<std::string>& uid,
                                        const std::optional<std::string>& text) override;
    MCPWriteOutcome historyPinObject(const std::string& uid, bool pinned) override;
    MCPWriteOutcome historyDeleteObject(const std::string& uid) override;
    // Blocks the calling thread while the user decides (at most a minute).
    MCPRevealOutcome historyRevealObject(const std::string& uid) override;
    // The favourites, which only the MCP tools change (APIPinsObjects.cpp).
    nlohmann::json pinsListObject() override;
    MCPWriteOutcome pinAddTextObject(const std::string& text, const std::optional<std::string>& name) override;
    MCPWriteOutcome pinUpdateObject(const std::string& uid, const std::optional<std::string>& name,
                                    const std::optional<std::string>& text) override;
    MCPWriteOutcome pinsReorderObject(const std::vector<std::string>& uids) override;
    // The MCP route (MCPEndpoint.cpp): every outcome is a JSON-RPC answer; the note learns the
    // method, the tool and whether masked content was disclosed.
    Response mcpRouted(const Request& request, MCPAuditNote& note);
    // None when the MCP headers agree with the body; else why not.
    static std::optional<std::string> headerValidationFailure(const Request& request, const std::string& method,
                                                              const nlohmann::json& params);
    // Asks the user (one prompt at a time); none when approved.
    std::optional<RevealRefusal> askToReveal(const std::string& uid, const std::string& summary,
                                             RevealPrompt::Kind kind);
    std::string revealSummary(const ClipEntry& row);
    static Response writeResponse(const MCPWriteOutcome& outcome, const std::string& uid);
    static Response revealRefusal(RevealRefusal refusal, const std::string& uid);
    static Response revealRequired(const std::string& uid);
    static Response entryChanged(const std::string& uid);
    static std::string mimeType(const std::string& uti);
    static bool boolValue(const std::optional<std::string>& value);

    // Runs work on the main thread and hands back its result; none when the main thread did not
    // take it within the time-out (it then never runs). On the main thread it runs at once.
    template <class T>
    std::optional<T> onMainThread(std::chrono::milliseconds timeout, std::function<T()> work) {
        if (std::this_thread::get_id() == mainThread_) return work();
        if (!mainQueue_) return std::nullopt;
        auto call = std::make_shared<MainCall<T>>();
        mainQueue_->post([call, work = std::move(work)] { call->run(work); });
        return call->wait(timeout);
    }

private:
    // Binding and accepting (APIServer.cpp)
    bool dataFolderIsPrivate() const;
    void acceptLoop(int listenFd);
    void startConnection(int fd);
    void endConnection(int fd);
    // With every connection taken, the one that has waited longest on its client (for a request,
    // or for the rest of one) is ended, and the new one waits briefly for its room; false when every
    // connection is answering. One that has not been answered yet goes only once it has waited
    // `grace`. stateLock_ held.
    bool makeRoom(std::unique_lock<std::mutex>& guard);
    // A connection waits on its client until its request is read whole (not waiting), then answers
    // it; `answered` once it has answered one before.
    void setWaiting(int fd, bool waiting, bool answered);
    // The connection was ended to make room: what it still reads is what came before.
    bool wasCut(int fd) const;

    // One connection (APIConnection.cpp)
    void serve(int fd);
    ReadOutcome receive(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline);
    bool respond(int fd, const Request& request, bool keepAlive);
    bool writeAll(int fd, std::string_view bytes);
    bool streamFile(int fd, const FileBody& file, int64_t size);
    void drainBriefly(int fd, size_t limit = drainLimitBytes);
    void answerAndClose(int fd, const Response& response, size_t drainLimit = drainLimitBytes);
    // Answers "busy" to a connection beyond the limit; the turn-away thread closes it once its
    // client has read the answer.
    void turnAway(int fd);
    struct TurnedAway;  // the connections answered "busy" and not yet closed
    static void lingerTurnedAway(const std::shared_ptr<TurnedAway>& away, std::chrono::milliseconds drain);
    // Writes the request's audit line; false when it could not be written.
    bool audit(const Request& request, const Response& response);
    // The refusal of a request while the audit log cannot be written.
    Response auditUnavailable(const std::string& reason);

    // Routes (APIRoutes.cpp, APIHistoryRoutes.cpp)
    Settings settings() const;
    Response blocked();
    Response historyItem(const std::string& uid);
    Response historyImage(const std::string& uid);
    Response clipboardWrite(const Request& request);
    Response historyReveal(const std::string& uid);
    // A masked row may reach the clipboard only with the user's consent, like any disclosure.
    std::optional<MCPWriteOutcome> copyConsent(const ClipEntry& row, const std::string& uid);
    Response imageResponse(const ClipEntry& row, const std::string& uid, bool disclosed);
    std::optional<ClipEntry> lookUp(const std::string& uid);
    std::optional<std::string> secretKind(const ClipEntry& row, bool detection);
    // The history's rows with what searches look at, shared until the history changes.
    std::shared_ptr<const std::vector<SearchRow>> searchRows();
    nlohmann::json entry(const ClipEntry& row, bool detailed, const std::optional<std::string>& kind);

    Options options_;
    std::string path_;
    History& history_;
    MainQueue* mainQueue_;
    Clock& clock_;
    APIAudit& audit_;
    std::thread::id mainThread_;
    std::unique_ptr<RevealGate> revealGate_;
    std::unique_ptr<HaystackCache> haystacks_;

    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    int listenFd_ = -1;
    bool acceptRunning_ = false;
    int activeConnections_ = 0;
    bool warmingUp_ = false;  // the first search rows are being made
    std::set<int> connectionFds_;
    // A connection waiting on its client: since its accept, or since its previous answer.
    struct Waiting {
        std::chrono::steady_clock::time_point since;
        bool answered = false;
    };
    std::map<int, Waiting> waiting_;
    std::set<int> cut_;  // connections ended to make room, their reading side shut
    std::shared_ptr<TurnedAway> turnedAway_;
    bool revealPending_ = false;
    std::optional<BoundSocketID> boundSocketID_;  // written on the main thread only
};

}  // namespace varnoli
