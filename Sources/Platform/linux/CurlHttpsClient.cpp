#include "Platform/HttpsClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace varnoli::https {
namespace {

struct Transfer {
    Response response;
    std::optional<int64_t> limit;
    int fd = -1;  // download: the open file
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    transfer.response.bodyBytes += static_cast<int64_t>(bytes);
    if (transfer.limit && transfer.response.bodyBytes > *transfer.limit) {
        transfer.response.tooLarge = true;
        return 0;  // stops the transfer
    }
    if (transfer.fd < 0) {
        transfer.response.body.append(data, bytes);
        return bytes;
    }
    size_t done = 0;
    while (done < bytes) {
        ssize_t wrote = ::write(transfer.fd, data + done, bytes - done);
        if (wrote <= 0) return 0;
        done += static_cast<size_t>(wrote);
    }
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // A new response (after a redirect or a 100) starts a new set of headers.
    if (line.rfind("HTTP/", 0) == 0) transfer.response.headers.clear();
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

Response failure(std::string reason) {
    Response response;
    response.transportError = std::move(reason);
    return response;
}

Response perform(const Request& request, Transfer& transfer) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return failure("could not start a transfer");
    transfer.limit = request.maxBodyBytes;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutSeconds * 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.resourceTimeoutSeconds * 1000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (const char* authorities = std::getenv("CURL_CA_BUNDLE"); authorities && *authorities)
        curl_easy_setopt(c, CURLOPT_CAINFO, authorities);
    CURLcode result = curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (result != CURLE_OK && !transfer.response.tooLarge) transfer.response.transportError = curl_easy_strerror(result);
    return transfer.response;
}

}  // namespace

Response fetch(const Request& request) {
    Transfer transfer;
    return perform(request, transfer);
}

Response download(const Request& request, const std::filesystem::path& file) {
    Transfer transfer;
    ::unlink(file.c_str());
    transfer.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (transfer.fd < 0) return failure("could not create " + file.string());
    Response response = perform(request, transfer);
    if (::close(transfer.fd) != 0 && !response.transportError) response.transportError = "could not write " + file.string();
    return response;
}

}  // namespace varnoli::https
