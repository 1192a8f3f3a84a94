#include "TebrinAPI/Update/InstallerSafety.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

namespace varnoli {

std::string_view rawValue(InstallerCleanupOption option) {
    switch (option) {
    case InstallerCleanupOption::leave: return "leave";
    case InstallerCleanupOption::eject: return "eject";
    case InstallerCleanupOption::ejectAndTrash: return "ejectAndTrash";
    }
    return "leave";
}

std::optional<InstallerCleanupOption> installerCleanupOption(std::string_view raw) {
    for (auto option : allInstallerCleanupOptions)
        if (rawValue(option) == raw) return option;
    return std::nullopt;
}

std::optional<std::string> canonicalUUID(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

std::vector<std::string> InstallerHelperRequest::arguments() const {
    auto orDash = [](const std::optional<std::string>& value) { return value ? *value : std::string("-"); };
    return {"--pid",     std::to_string(parentPID), "--new",     newBundlePath,
            "--target",  targetPath,                "--stage",   stagingPath,
            "--mount",   orDash(mountPath),         "--image",   orDash(imagePath),
            "--device",  orDash(deviceID),          "--cleanup", std::string(rawValue(cleanup)),
            "--nonce",   canonicalUUID(nonce).value_or(nonce)};
}

std::optional<InstallerHelperRequest> InstallerHelperRequest::parse(const std::vector<std::string>& words) {
    static const std::array<std::string_view, 9> options = {"--pid",   "--new",    "--target",  "--stage", "--mount",
                                                            "--image", "--device", "--cleanup", "--nonce"};
    if (words.size() != 18) return std::nullopt;
    std::map<std::string, std::string> values;
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string& option = words[i];
        if (std::find(options.begin(), options.end(), option) == options.end()) return std::nullopt;
        if (values.count(option) || words[i + 1].empty()) return std::nullopt;
        values[option] = words[i + 1];
    }
    InstallerHelperRequest request;
    std::string_view pid = values["--pid"];
    bool negative = false;
    if (!pid.empty() && (pid.front() == '+' || pid.front() == '-')) {
        negative = pid.front() == '-';
        pid.remove_prefix(1);
    }
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int64_t number = 0;
    auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
    if (error != std::errc() || end != pid.data() + pid.size()) return std::nullopt;
    if (negative || number < 2 || number > INT32_MAX) return std::nullopt;
    request.parentPID = static_cast<int32_t>(number);
    request.newBundlePath = values["--new"];
    request.targetPath = values["--target"];
    request.stagingPath = values["--stage"];
    auto cleanup = installerCleanupOption(values["--cleanup"]);
    if (!cleanup) return std::nullopt;
    request.cleanup = *cleanup;
    auto nonce = canonicalUUID(values["--nonce"]);
    if (!nonce) return std::nullopt;
    request.nonce = *nonce;
    const std::string& mount = values["--mount"];
    const std::string& image = values["--image"];
    const std::string& device = values["--device"];
    if (request.cleanup == InstallerCleanupOption::leave) {
        if (mount != "-" || image != "-" || device != "-") return std::nullopt;
    } else {
        if (mount == "-" || image == "-" || device == "-") return std::nullopt;
        request.mountPath = mount;
        request.imagePath = image;
        request.deviceID = device;
    }
    return request;
}

InstallerOperationGate& InstallerOperationGate::shared() {
    static InstallerOperationGate gate;
    return gate;
}

bool InstallerOperationGate::tryAcquire() {
    std::lock_guard guard(lock);
    if (occupied) return false;
    occupied = true;
    return true;
}

void InstallerOperationGate::release() {
    std::lock_guard guard(lock);
    occupied = false;
}

}  // namespace varnoli
