#pragma once
#include "Platform/SerialQueue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// The machines whose owner identifiers appear in the history, with a short label and when each
// was last seen, kept in "peers.json" in the data folder. Every access runs on the registry's
// own queue; each record rewrites the whole file before it returns.
class Peers {
public:
    struct Record {
        std::optional<std::string> label;  // normalised, at most 64 characters
        std::optional<int64_t> lastSeenTsms;
        bool operator==(const Record&) const = default;
    };

    explicit Peers(std::filesystem::path path);  // loads the file
    Peers(const Peers&) = delete;
    Peers& operator=(const Peers&) = delete;

    // The registry on "peers.json" in the data folder in use, made at first use.
    static Peers& shared();

    // Reads the file again and replaces the registry with what it holds (a missing or broken
    // file gives an empty registry, a broken one set aside first; malformed members are skipped
    // or lose the bad value).
    std::map<std::string, Record> reload();
    // The label to show for an owner: its record's label, else its first 8 characters.
    std::string label(std::string_view owner);
    // Inserts or updates the owner's record (a label or time that is not given stays as it was),
    // marks it as this machine when `isSelf`, and rewrites the file. An empty owner does nothing.
    void record(const std::string& owner, const std::optional<std::string>& label,
                std::optional<int64_t> lastSeenTsms, bool isSelf);
    // White space runs joined by one blank, at most 64 characters; none when blank.
    static std::optional<std::string> normalizedLabel(const std::optional<std::string>& label);

    std::optional<std::string> selfOwner();

private:
    void writeLocked();

    const std::filesystem::path path_;
    SerialQueue queue_;
    std::map<std::string, Record> peers_;
    std::optional<std::string> selfOwner_;
    bool keptUnwritten_ = false;  // the file did not read and could not be set aside
};

}  // namespace varnoli
