#pragma once
#include "tebrin/Dictation/Brindlex/ChangeNotice.h"

#include <mutex>
#include <optional>
#include <string>

namespace varnoli {

// The sign-in to the maker's dictation service. This build cannot reach the service: nothing is
// ever stored, so no new sign-in is asked for.
class BrindlexSession {
public:
    // What a sign-in left behind; without a refresh token it has to be made again.
    struct Stored {
        std::optional<std::string> refreshToken;
    };

    static BrindlexSession& shared();

    // Held while reading `stored`.
    std::mutex lock;
    std::optional<Stored> stored;

    // Starts the sign-in in the browser.
    void signIn();

    // The account's state changed.
    ChangeNotice didChange;
};

}  // namespace varnoli
