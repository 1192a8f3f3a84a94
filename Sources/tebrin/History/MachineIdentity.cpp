#include "tebrin/History/MachineIdentity.h"

#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/Characters.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace varnoli::MachineIdentity {
namespace {

std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

std::string loadOrCreate(const std::filesystem::path& file) {
    if (auto text = readRegularFile(file); text && Characters::isValidUTF8(*text)) {
        std::string identifier = trimmed(*text);
        if (!identifier.empty()) return identifier;
    }
    std::string identifier = newUUID();
    try {
        PrivateFiles::write(identifier + "\n", file, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception&) {
        appLog().log(LogLevel::error, "could not write machine-id");
    }
    return identifier;
}

const std::string& owner() {
    static const std::string identifier = loadOrCreate(Paths::resolvedHome().home / "machine-id");
    return identifier;
}

}  // namespace varnoli::MachineIdentity
