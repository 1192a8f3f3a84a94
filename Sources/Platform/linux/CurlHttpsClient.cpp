#include "Platform/HttpsClient.h"
#include "Platform/linux/DynamicLibrary.h"

#include <curl/curl.h>

#include <charconv>
#include <string_view>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace varnoli::https {
namespace {

// libcurl, and the TLS, SSH, LDAP and Kerberos libraries behind it, are loaded by the first request
// rather than at start: most runs make none, and the first update check comes minutes after start.
struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    std::string failure;  // why it could not be loaded; empty once loaded
};

const Curl& curl() {
    static const Curl loaded = [] {
        Curl lib;
        std::string reason;
        void* library = dynamic::open("libcurl.so.4", reason);
        if (!library) {
            lib.failure = "libcurl could not be loaded: " + reason;
            return lib;
        }
        using dynamic::lookUp;
        bool all = lookUp(library, "curl_global_init", lib.globalInit) &&
                   lookUp(library, "curl_easy_init", lib.easyInit) &&
                   lookUp(library, "curl_easy_cleanup", lib.easyCleanup) &&
                   lookUp(library, "curl_easy_setopt", lib.easySetopt) &&
                   lookUp(library, "curl_easy_getinfo", lib.easyGetinfo) &&
                   lookUp(library, "curl_easy_strerror", lib.easyStrerror) &&
                   lookUp(library, "curl_slist_append", lib.slistAppend) &&
                   lookUp(library, "curl_slist_free_all", lib.slistFreeAll) &&
                   lookUp(library, "curl_multi_init", lib.multiInit) &&
                   lookUp(library, "curl_multi_cleanup", lib.multiCleanup) &&
                   lookUp(library, "curl_multi_add_handle", lib.multiAddHandle) &&
                   lookUp(library, "curl_multi_remove_handle", lib.multiRemoveHandle) &&
                   lookUp(library, "curl_multi_perform", lib.multiPerform) &&
                   lookUp(library, "curl_multi_poll", lib.multiPoll) &&
                   lookUp(library, "curl_multi_wakeup", lib.multiWakeup) &&
                   lookUp(library, "curl_multi_info_read", lib.multiInfoRead);
        if (!all) {
            lib.failure = "libcurl could not be loaded: a function is missing";
            ::dlclose(library);
            return lib;
        }
        lib.globalInit(CURL_GLOBAL_DEFAULT);
        return lib;
    }();
    return loaded;
}

// What one answer's headers may hold; a server that sends more is not talked to any further.
constexpr int maxHeaderCount = 100;
constexpr size_t maxHeaderBytes = 64 * 1024;

struct Transfer {
    const Request* request = nullptr;
    CURL* curl = nullptr;
    Response response;
    int fd = -1;            // download: the open file
    bool bodyStarted = false;
    bool keepBody = true;   // download: false for an answer that is not the file
    int64_t fileBase = 0;   // download: the file's size before the body
    int headerCount = 0;
    size_t headerBytes = 0;
    std::optional<std::string> refused;  // why the transfer was stopped by us
    int unixSocket = -1;    // the socket opened to a Unix socket whose listener is checked (curl closes it)
};

bool writeAll(int fd, const char* data, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t wrote = ::write(fd, data + done, bytes - done);
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Decides, once the answer's headers are in, where a download's body goes: appended after the
// part we have when the server sends exactly the rest, else over the whole file.
bool startFileBody(Transfer& transfer) {
    long status = 0;
    curl().easyGetinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        transfer.keepBody = false;
        return true;
    }
    const Request& request = *transfer.request;
    auto range = transfer.response.headers.find("content-range");
    bool rest = request.resumeFrom > 0 && status == 206 && range != transfer.response.headers.end() &&
                contentRangeStart(range->second) == request.resumeFrom;
    if (status == 206 && !rest) {
        transfer.refused = "the server sent a part of the file that was not asked for";
        return false;
    }
    transfer.fileBase = rest ? request.resumeFrom : 0;
    transfer.response.resumedFrom = transfer.fileBase;
    if (::ftruncate(transfer.fd, transfer.fileBase) != 0 || ::lseek(transfer.fd, transfer.fileBase, SEEK_SET) < 0) return false;
    curl_off_t announced = -1;
    curl().easyGetinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (request.maxBodyBytes && announced > 0 && announced > *request.maxBodyBytes - transfer.fileBase) {
        transfer.response.tooLarge = true;
        return false;
    }
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (!transfer.bodyStarted) {
        transfer.bodyStarted = true;
        if (transfer.fd >= 0 && !startFileBody(transfer)) return 0;
    }
    transfer.response.bodyBytes += static_cast<int64_t>(bytes);
    const auto& limit = transfer.request->maxBodyBytes;
    if (limit && transfer.fileBase + transfer.response.bodyBytes > *limit) {
        transfer.response.tooLarge = true;
        return 0;  // stops the transfer
    }
    if (transfer.fd < 0) {
        transfer.response.body.append(data, bytes);
        return bytes;
    }
    if (!transfer.keepBody) return bytes;
    return writeAll(transfer.fd, data, bytes) ? bytes : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // A new response (after a redirect or a 100) starts a new set of headers.
    if (line.rfind("HTTP/", 0) == 0) {
        transfer.response.headers.clear();
        transfer.headerCount = 0;
        transfer.headerBytes = 0;
    }
    transfer.headerBytes += line.size();
    if (++transfer.headerCount > maxHeaderCount || transfer.headerBytes > maxHeaderBytes) return 0;
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        auto first = value.find_first_not_of(" \t");
        auto last = value.find_last_not_of(" \t\r\n");
        transfer.response.headers[name] = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    return size * count;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.keepBody) return 0;
    int64_t base = transfer.bodyStarted ? transfer.fileBase : transfer.request->resumeFrom;
    if (transfer.request->progress(base + now, total > 0 ? base + total : 0)) return 0;
    transfer.response.cancelled = true;
    return 1;  // stops the transfer
}

bool isLoopbackAddress(std::string_view ip) {
    return ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127.");
}

bool isPlainHttp(const std::string& url) {
    constexpr std::string_view scheme = "http:";
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

// Runs just before the request is sent over the connection made for it.
int onConnected(void* user, char* remoteAddress, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (isPlainHttp(transfer.request->url) && !isLoopbackAddress(remoteAddress ? remoteAddress : "")) {
        transfer.refused = "plain http is only used with this machine";
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// Opens the socket of a transfer to a Unix socket whose listener is checked, and keeps it to check.
curl_socket_t openUnixSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (address->family != AF_UNIX) return CURL_SOCKET_BAD;
    transfer.unixSocket = ::socket(AF_UNIX, address->socktype | SOCK_CLOEXEC, address->protocol);
    return transfer.unixSocket;
}

// Runs once the Unix socket is connected, before a byte of the request is sent: the listener must
// be the expected process (its credentials as the kernel took them when it began listening).
int onSocketConnected(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    const pid_t expected = *transfer.request->unixSocketPeer;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (transfer.unixSocket < 0 || ::getsockopt(transfer.unixSocket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.pid != expected) {
        transfer.refused = "the socket " + transfer.request->unixSocket + " is served by process " +
                           std::to_string(peer.pid) + ", not by " + std::to_string(expected) + ": nothing was sent";
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// Runs the prepared transfer to its end, or until `cancel` fires; the transfer's result.
CURLcode run(const Curl& lib, CURL* c, Transfer& transfer) {
    const std::shared_ptr<Cancel>& cancel = transfer.request->cancel;
    CURLM* multi = lib.multiInit();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (lib.multiAddHandle(multi, c) != CURLM_OK) result = CURLE_OUT_OF_MEMORY;
    else if (cancel && !cancel->attach([&lib, multi] { lib.multiWakeup(multi); })) transfer.response.cancelled = true;
    else {
        int running = 1;
        while (true) {
            if (lib.multiPerform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = lib.multiInfoRead(multi, &left))
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                break;
            }
            if (cancel && cancel->isCancelled()) {
                transfer.response.cancelled = true;
                break;
            }
            lib.multiPoll(multi, nullptr, 0, 1000, nullptr);
        }
        if (cancel) cancel->attach(nullptr);
    }
    lib.multiRemoveHandle(multi, c);
    lib.multiCleanup(multi);
    return result;
}

Response failure(std::string reason) {
    Response response;
    response.transportError = std::move(reason);
    return response;
}

Response perform(const Request& request, Transfer& transfer) {
    const Curl& lib = curl();
    if (!lib.failure.empty()) return failure(lib.failure);
    std::unique_ptr<CURL, decltype(lib.easyCleanup)> handle(lib.easyInit(), lib.easyCleanup);
    if (!handle) return failure("could not start a transfer");
    transfer.request = &request;
    transfer.curl = handle.get();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = lib.slistAppend(headers, (name + ": " + value).c_str());
    std::string range = std::to_string(request.resumeFrom) + "-";
    if (transfer.fd >= 0 && request.resumeFrom > 0 && !request.resumeValidator.empty())
        headers = lib.slistAppend(headers, ("If-Range: " + request.resumeValidator).c_str());
    CURL* c = handle.get();
    lib.easySetopt(c, CURLOPT_URL, request.url.c_str());
    const bool overSocket = !request.unixSocket.empty();
    lib.easySetopt(c, CURLOPT_PROTOCOLS_STR, overSocket ? "http" : request.plainHttpToLoopback ? "http,https" : "https");
    lib.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib.easySetopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects && !overSocket ? 1L : 0L);
    lib.easySetopt(c, CURLOPT_MAXREDIRS, 5L);
    if (overSocket) {
        lib.easySetopt(c, CURLOPT_UNIX_SOCKET_PATH, request.unixSocket.c_str());
        if (request.unixSocketPeer) {
            lib.easySetopt(c, CURLOPT_OPENSOCKETFUNCTION, openUnixSocket);
            lib.easySetopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
            lib.easySetopt(c, CURLOPT_PREREQFUNCTION, onSocketConnected);
            lib.easySetopt(c, CURLOPT_PREREQDATA, &transfer);
        }
    } else if (request.plainHttpToLoopback) {
        lib.easySetopt(c, CURLOPT_PREREQFUNCTION, onConnected);
        lib.easySetopt(c, CURLOPT_PREREQDATA, &transfer);
    }
    if (request.method != "GET" && request.method != "POST")
        lib.easySetopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST") {
        const size_t size = request.body ? request.body->size() : 0;
        lib.easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        lib.easySetopt(c, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
        headers = lib.slistAppend(headers, "Expect:");  // the body goes at once, without a 100 Continue
    }
    lib.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutSeconds * 1000));
    lib.easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.resourceTimeoutSeconds * 1000));
    if (request.idleTimeoutSeconds) {
        lib.easySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        lib.easySetopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(*request.idleTimeoutSeconds));
    }
    if (transfer.fd >= 0 && request.resumeFrom > 0) lib.easySetopt(c, CURLOPT_RANGE, range.c_str());
    lib.easySetopt(c, CURLOPT_WRITEFUNCTION, onBody);
    lib.easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    lib.easySetopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easySetopt(c, CURLOPT_HEADERDATA, &transfer);
    if (request.progress) {
        lib.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
        lib.easySetopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        lib.easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    }
    if (const char* authorities = std::getenv("CURL_CA_BUNDLE"); authorities && *authorities)
        lib.easySetopt(c, CURLOPT_CAINFO, authorities);
    lib.easySetopt(c, CURLOPT_HTTPHEADER, headers);
    CURLcode result = run(lib, c, transfer);
    lib.slistFreeAll(headers);
    lib.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (transfer.refused) transfer.response.transportError = transfer.refused;
    else if (result != CURLE_OK && !transfer.response.tooLarge && !transfer.response.cancelled) {
        transfer.response.transportError = lib.easyStrerror(result);
        transfer.response.timedOut = result == CURLE_OPERATION_TIMEDOUT;
    }
    return transfer.response;
}

}  // namespace

std::optional<int64_t> contentRangeStart(const std::string& value) {
    constexpr std::string_view unit = "bytes ";
    if (!value.starts_with(unit)) return std::nullopt;
    const char* first = value.data() + unit.size();
    const char* end = value.data() + value.size();
    int64_t start = -1;
    auto [next, error] = std::from_chars(first, end, start);
    if (error != std::errc() || next == first || next == end || *next != '-' || start < 0) return std::nullopt;
    return start;
}

Response fetch(const Request& request) {
    Transfer transfer;
    return perform(request, transfer);
}

Response download(const Request& request, const std::filesystem::path& file) {
    Transfer transfer;
    if (request.resumeFrom > 0) {
        transfer.fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (transfer.fd < 0) return failure("could not open " + file.string());
    } else {
        ::unlink(file.c_str());
        transfer.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (transfer.fd < 0) return failure("could not create " + file.string());
    }
    Response response = perform(request, transfer);
    // An answer without a body still decides what the file is.
    if (!transfer.bodyStarted && !response.transportError && !response.cancelled && !response.tooLarge &&
        response.status >= 200 && response.status <= 299 && !startFileBody(transfer) && !response.tooLarge)
        response.transportError = "could not write " + file.string();
    if (::close(transfer.fd) != 0 && !response.transportError) response.transportError = "could not write " + file.string();
    return response;
}

}  // namespace varnoli::https
