#pragma once
#include "Platform/MainQueue.h"
#include "TebrinAPI/API/HTTPWire.h"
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
// agents read and change the clipboard history. One thread accepts the connections and does all
// their reading and writing, never blocking on one: every socket is non-blocking and every wait has
// its deadline. A request read whole goes to a thread of its own, where its route handler runs, at
// most `maxConnections` at a time; a client slow to send or to read costs the others nothing.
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

    using SteadyClock = std::chrono::steady_clock;

    // The wire's limits in time, injectable so that tests need not wait for them.
    struct Timing {
        std::chrono::milliseconds requestStart{15000};  // for the first byte of a request
        std::chrono::milliseconds progress{5000};       // after each received chunk
        std::chrono::milliseconds head{3000};           // from a request's first byte to the end of its head
        std::chrono::milliseconds whole{10000};         // from a request's first byte to its last
        std::chrono::milliseconds write{10000};         // for the client to read an answer whole
        std::chrono::milliseconds drain{2000};          // reading away a refused body
        std::chrono::milliseconds refusalDrain{500};    // reading a turned-away client's request
        std::chrono::milliseconds grace{1000};          // a connection's time on its request or answer before it may be ended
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
        // The time the wire's deadlines are reckoned in; default: the steady clock. The loop
        // looks at it again whenever a socket or a deadline wakes it.
        std::function<SteadyClock::time_point()> steadyNow;
    };

    // What the audit line learns of one MCP call.
    struct MCPAuditNote {
        std::optional<std::string> method;  // the JSON-RPC method, once read from the body
        std::optional<std::string> tool;    // "tools/call" only: params.name when it is a string
        MCPCallNote callNote;               // shared with the adapter that answers the call
    };

    enum class RevealRefusal { denied, timedOut, inProgress };

    // Requests served at once, from the end of a request's head until its answer is read: each
    // holds its body and its answer in memory, and its route a thread.
    static constexpr int maxConnections = 16;
    // Connections open at once, most of them waiting for a request: far more than a browser or an
    // agent opens, so that clients that send slowly leave room for others. Past it the connection
    // that has waited longest on its client is ended as soon as it has had its grace; past twice it
    // a new one is turned away "busy".
    static constexpr size_t maxOpenConnections = 128;
    // Connections answered "busy" whose requests are still read away before they close.
    static constexpr size_t maxTurnedAway = 256;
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
    // One open connection, owned by the loop that serves it.
    struct Connection {
        enum class Phase { reading, routing, writing, lingering };
        int fd = -1;
        uint64_t arrival = 0;  // its place in the order of accepting
        Phase phase = Phase::reading;
        std::string in;          // received and not yet answered
        bool answered = false;   // it has answered a request before
        bool cut = false;        // ended to make room: it answers nothing more
        bool slot = false;       // holds one of the `maxConnections` slots
        bool wantsSlot = false;  // its head is read whole and waits for a slot
        bool continued = false;  // the interim answer to "Expect: 100-continue" went out
        // Waiting on its client since then: for a request, since the accept or the previous answer;
        // for an answer to be read, since the answer began.
        SteadyClock::time_point since;
        std::optional<SteadyClock::time_point> started;  // the request's first byte
        SteadyClock::time_point lastChunk;
        SteadyClock::time_point deadline;  // for the request, the answer, or the lingering
        std::optional<HTTPWire::Head> head;  // once read whole
        size_t bodyStart = 0, requestEnd = 0;
        // The answer being written: `out` from `written` on, then the file's rest.
        std::string out;
        size_t written = 0;
        std::shared_ptr<const FileBody> file;
        int64_t fileSize = 0, fileSent = 0;
        bool keepAlive = false;
        size_t drainLimit = 0, drained = 0;  // what a lingering connection still reads away
    };
    // One serving loop: its connections, and the answers its route threads hand back.
    struct Loop : std::enable_shared_from_this<Loop> {
        struct Answer {
            int fd;
            std::string bytes;
            std::shared_ptr<const FileBody> file;  // streamed after the bytes
            int64_t fileSize;
            bool keepAlive;
        };
        explicit Loop(int listenFd);
        ~Loop();
        const int listenFd;
        const int wake;  // an eventfd: written to wake the loop
        std::mutex lock;  // guards `answers`
        std::vector<Answer> answers;
        // The loop thread's own
        std::map<int, Connection> connections;
        std::vector<int> waitingForSlot;  // heads read whole, in their order
        int slotsTaken = 0;
        uint64_t arrivals = 0;
        bool accepting = true;
        uint64_t closed = 0;  // the last call of closeConnections() it has done (under stateLock_)
    };

    // Binding and serving (APIServer.cpp)
    // A detached thread with a 512 KiB stack, named by the end of its label (Linux keeps 15 bytes).
    static bool startThread(const std::string& label, std::function<void()> body);
    bool dataFolderIsPrivate() const;
    SteadyClock::time_point now() const { return options_.steadyNow(); }
    void serveLoop(const std::shared_ptr<Loop>& loop);
    // False when accepting failed for want of descriptors or the like.
    bool acceptAll(Loop& loop);
    void admit(Loop& loop, int fd);
    void drop(Loop& loop, int fd);
    void releaseSlot(Loop& loop, Connection& connection);
    // The earliest deadline of the connections that wait for something.
    std::optional<SteadyClock::time_point> nextDeadline(const Loop& loop) const;
    // The connection that has waited longest on its client among those `eligible`; it may be ended
    // from the time it names on (at once once answered and idle, else after `grace`).
    std::map<int, Connection>::iterator longestWaiting(Loop& loop, const std::function<bool(const Connection&)>& eligible,
                                                       SteadyClock::time_point& endable);
    // Ends a connection to make room: what it has read whole is still answered, and it says so.
    bool cut(Loop& loop, Connection& connection);
    // Hands the waiting requests their slots, ending the connection that waits longest on its
    // client for one when every slot is taken; "busy" when every slot is routing. The time of the
    // next look, when one waits.
    std::optional<SteadyClock::time_point> assignSlots(Loop& loop);
    // Ends connections that wait on their clients while more than `maxOpenConnections` are open;
    // the time of the next look, when one may go only later.
    std::optional<SteadyClock::time_point> makeRoom(Loop& loop);
    static size_t openCount(const Loop& loop);
    void wakeLoops();

    // One connection (APIConnection.cpp)
    // Reads what arrived and takes in whole heads and requests; false once the connection is done.
    bool readable(Loop& loop, Connection& connection);
    // Takes in what `in` holds: a whole head is checked; a whole request goes to its route.
    bool takeIn(Loop& loop, Connection& connection);
    // Hands a request read whole to a thread of its own for its route.
    void dispatch(Loop& loop, Connection& connection);
    // Writes what the client takes of the answer; false once the connection is done.
    bool writable(Loop& loop, Connection& connection);
    // A request's deadline: from its first byte the head has `head` and the whole `whole`, and
    // between two chunks it may pause `progress`; before its first byte it has `requestStart`.
    void reckonReading(Connection& connection);
    // A chunk of the request has come, at `at` (now when not given).
    void progressed(Connection& connection, std::optional<SteadyClock::time_point> at = std::nullopt);
    // False once the connection is done.
    bool deadlinePassed(Loop& loop, Connection& connection);
    bool lingering(Connection& connection);
    void startReading(Connection& connection);
    bool startAnswer(Loop& loop, Connection& connection, Loop::Answer answer);
    // An answer made before routing: keep-alive off, not audited; the connection then lingers,
    // reading away up to `drainLimit` bytes for `drain`. False when it is done at once.
    bool answerAndClose(Loop& loop, Connection& connection, const Response& response,
                        size_t drainLimit = drainLimitBytes, std::optional<std::chrono::milliseconds> drain = {});
    // Runs on the route's own thread: the answer's bytes, audited.
    Response respond(const Request& request);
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
    bool accepting_ = false;  // a loop still watches the listening socket
    bool warmingUp_ = false;  // the first search rows are being made
    uint64_t closeGeneration_ = 0;  // counts the calls of closeConnections()
    int routing_ = 0;  // route threads running
    std::set<std::shared_ptr<Loop>> loops_;  // running
    bool revealPending_ = false;
    std::optional<BoundSocketID> boundSocketID_;  // written on the main thread only
};

}  // namespace varnoli
