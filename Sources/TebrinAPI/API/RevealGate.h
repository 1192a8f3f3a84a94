#pragma once
#include <map>
#include <mutex>
#include <string>

namespace varnoli {

// What the user's consent to reveal a masked row leaves behind: per row uid, a short-lived pass
// for one fetch of its image bytes, and a cool-down after a refusal during which the user is not
// asked again. Times are seconds on the caller's clock; everything lives in memory only.
class RevealGate {
public:
    enum class PassOutcome { granted, missing, expired, entryChanged };

    static constexpr double defaultPassTTL = 60;
    static constexpr double defaultDenyCooldown = 10;

    explicit RevealGate(double passTTL = defaultPassTTL, double denyCooldown = defaultDenyCooldown)
        : passTTL_(passTTL), denyCooldown_(denyCooldown) {}

    // Replaces any earlier pass of the uid.
    void issuePass(const std::string& uid, const std::string& cid, double now);
    // A pass serves one fetch: it is removed whatever the outcome.
    PassOutcome consumePass(const std::string& uid, const std::string& cid, double now);
    bool hasPass(const std::string& uid, double now) const;
    void recordDeny(const std::string& uid, double now);
    bool isDenyCooling(const std::string& uid, double now);

private:
    struct Pass {
        std::string cid;
        double expires = 0;
    };
    void sweep(double now);

    const double passTTL_;
    const double denyCooldown_;
    mutable std::mutex lock_;
    std::map<std::string, Pass> passes_;
    std::map<std::string, double> denials_;
};

}  // namespace varnoli
