// The public key that updates of this build must be signed with, given by the build
// (VARNOLI_UPDATE_PUBLIC_KEY, base64 of the raw Ed25519 key). Kept to one file so that a new key
// rebuilds one file.
#include "tebrin/Update/UpdateKey.h"

#include "TebrinAPI/Foundations/Base64.h"

namespace varnoli {

std::string builtInUpdatePublicKey() {
#ifdef VARNOLI_UPDATE_PUBLIC_KEY
    auto raw = Base64::decode(VARNOLI_UPDATE_PUBLIC_KEY);
    if (raw && raw->size() == 32) return *raw;
#endif
    return {};
}

}  // namespace varnoli
