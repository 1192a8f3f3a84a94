#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// What becomes of the installer image once the new copy is in place.
enum class InstallerCleanupOption { leave, eject, ejectAndTrash };
std::string_view rawValue(InstallerCleanupOption option);
std::optional<InstallerCleanupOption> installerCleanupOption(std::string_view raw);
inline constexpr InstallerCleanupOption allInstallerCleanupOptions[] = {
    InstallerCleanupOption::leave, InstallerCleanupOption::eject, InstallerCleanupOption::ejectAndTrash};

// Everything the installer helper process needs, carried as its eighteen command-line words.
struct InstallerHelperRequest {
    int32_t parentPID = 0;
    std::string newBundlePath;
    std::string targetPath;
    std::string stagingPath;
    std::optional<std::string> mountPath;
    std::optional<std::string> imagePath;
    std::optional<std::string> deviceID;
    InstallerCleanupOption cleanup = InstallerCleanupOption::leave;
    std::string nonce;  // UUID text, upper-case

    std::vector<std::string> arguments() const;
    // The words after "installer-helper"; none when they break any rule.
    static std::optional<InstallerHelperRequest> parse(const std::vector<std::string>& words);
    bool operator==(const InstallerHelperRequest&) const = default;
};

// The upper-case form of a UUID in its 8-4-4-4-12 text form; none for anything else.
std::optional<std::string> canonicalUUID(std::string_view text);

// At most one installation at a time in the process.
class InstallerOperationGate {
public:
    static InstallerOperationGate& shared();
    bool tryAcquire();
    void release();

private:
    std::mutex lock;
    bool occupied = false;
};

}  // namespace varnoli
