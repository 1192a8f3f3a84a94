#include "tebrin/Dictation/Brindlex/BrindlexSession.h"

#include "tebrin/Foundations/Logger.h"

namespace varnoli {

BrindlexSession& BrindlexSession::shared() {
    static BrindlexSession session;
    return session;
}

void BrindlexSession::signIn() {
    appLog().log(LogLevel::info, "varnoli-server: sign-in: not available in this build");
}

}  // namespace varnoli
