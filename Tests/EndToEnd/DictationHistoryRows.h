#pragma once
// History rows written the way the running program stores them, for tests that start it with
// dictations already in its history.
#include <cstdint>
#include <string>

namespace varnoli::test {

inline std::string historyRow(const std::string& text, int64_t tsms, const char* uid, bool dictation) {
    std::string line = R"({"kind":"text","tsms":)" + std::to_string(tsms) + R"(,"cid":"sha256:)" +
                       std::string(64, uid[0]) + R"(","owner":"o","text":")" + text + R"(","uid":")" + uid + "\"";
    if (dictation) line += R"(,"app":"Varnoli","bundleId":"jp.varnoli.app")";
    return line + "}\n";
}

}  // namespace varnoli::test
