#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <string>

namespace varnoli {

// The one writer of the API audit log: whole lines appended under a lock to a file opened once
// per run (owner-only, never through a link), set aside as ".old" at that opening when it has grown
// past 10 MiB. A line is written whole or not at all.
class APIAudit {
public:
    static constexpr const char* fileName = "api-audit.jsonl";

    explicit APIAudit(std::filesystem::path path);
    ~APIAudit();
    APIAudit(const APIAudit&) = delete;
    APIAudit& operator=(const APIAudit&) = delete;

    // The log in the data folder.
    static APIAudit& shared();

    // Appends the line; never fails towards the caller, a failure is logged.
    void write(const std::string& line);
    const std::filesystem::path& path() const { return path_; }

private:
    int openedDescriptor();

    const std::filesystem::path path_;
    std::mutex lock_;
    int fd_ = -1;
    bool resolved_ = false;
    bool failing_ = false;              // the last line could not be written, and that was logged
    std::optional<off_t> cutBackTo_;    // where a short write could not yet be cut off
};

}  // namespace varnoli
