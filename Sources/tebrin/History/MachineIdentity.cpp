/*
 * Reads the identifier from its file, or makes and stores a new one, and keeps the result in one
 * holder for the whole process. owner() fills that holder on demand through loadOrCreate(), and
 * forgetOwner() empties it so that the file is consulted again.
 */
#include "tebrin/History/MachineIdentity.h"

#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/OncePerProcess.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/Characters.h"
#include "tebrin/History/StoreFiles.h"

#include <optional>

namespace varnoli::MachineIdentity {
std::string loadOrCreate(const std::filesystem::path& file) {
    // An identifier is a line of text; anything longer is not one.
    if (auto text = StoreFiles::read(file, 4096); text && Characters::isValidUTF8(*text)) {
        std::string identifier = trimmed(*text);
        if (!identifier.empty()) return identifier;
    }
    std::string identifier = newUUID();
    try {
        // When this throws, the caller still gets an identifier, but a later process may find no
        // stored text and make a different one.
        PrivateFiles::write(identifier + "\n", file, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception&) {
        appLog().log(LogLevel::error, "could not write machine-id");
    }
    return identifier;
}

namespace {
OncePerProcess<std::string> identifier;
}

const std::string& owner() {
    return identifier.get([] { return loadOrCreate(Paths::resolvedHome().home / "machine-id"); });
}

void forgetOwner() { identifier.forget(); }

}  // namespace varnoli::MachineIdentity
