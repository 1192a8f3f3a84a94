#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// HTTPS requests for the update feed and downloads. Nothing is kept between requests: no cookies,
// no cache. Only https (redirects included); the trusted authorities are the system's, or the file
// named by CURL_CA_BUNDLE.
namespace varnoli::https {

struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double connectTimeoutSeconds = 15;
    double resourceTimeoutSeconds = 30;
    // The transfer stops as soon as the body passes this many bytes (`tooLarge` is then set).
    std::optional<int64_t> maxBodyBytes;
};

struct Response {
    std::optional<std::string> transportError;  // set when no answer came (connection, TLS, time-out)
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // only for fetch()
    int64_t bodyBytes = 0;
    bool tooLarge = false;
};

// The body in memory.
Response fetch(const Request& request);
// The body written to `file` (created 0600, replaced when it exists).
Response download(const Request& request, const std::filesystem::path& file);

}  // namespace varnoli::https
