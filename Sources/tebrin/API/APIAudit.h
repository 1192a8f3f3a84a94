#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <string>

namespace varnoli {

// The one writer of the API audit log: whole lines appended under a lock to a file opened once
// per run (owner-only, never through a link), set aside as ".old" at that opening when it has grown
// past 10 MiB. A line is written whole or not at all. A file that could not be opened is tried
// again at the next line, so that the log works again as soon as it can.
class APIAudit {
public:
    static constexpr const char* fileName = "api-audit.jsonl";

    explicit APIAudit(std::filesystem::path path);
    ~APIAudit();
    APIAudit(const APIAudit&) = delete;
    APIAudit& operator=(const APIAudit&) = delete;

    // The log in the data folder.
    static APIAudit& shared();

    // Appends the line; true when it was written whole. The first failure is logged.
    bool write(const std::string& line);
    // Whether lines are being written: the file is open (or opens now) and the last line got
    // through. When not, `reason` says why.
    bool usable(std::string& reason);
    const std::filesystem::path& path() const { return path_; }

private:
    int openedDescriptor();

    const std::filesystem::path path_;
    std::mutex lock_;
    int fd_ = -1;
    bool openFailureLogged_ = false;    // the file could not be opened, and that was logged
    bool failing_ = false;              // the last line could not be written, and that was logged
    std::string failure_;               // why the file cannot be opened or the last line was not written
    std::optional<off_t> cutBackTo_;    // where a short write could not yet be cut off
};

}  // namespace varnoli
