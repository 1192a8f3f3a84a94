#include "TebrinAPI/API/RevealGate.h"

#include <iterator>

namespace varnoli {

void RevealGate::issuePass(const std::string& uid, const std::string& cid, double now) {
    std::lock_guard guard(lock_);
    sweep(now);
    passes_[uid] = Pass{cid, now + passTTL_};
}

RevealGate::PassOutcome RevealGate::consumePass(const std::string& uid, const std::string& cid, double now) {
    std::lock_guard guard(lock_);
    auto it = passes_.find(uid);
    if (it == passes_.end()) return PassOutcome::missing;
    Pass pass = it->second;
    passes_.erase(it);
    if (now >= pass.expires) return PassOutcome::expired;
    return pass.cid == cid ? PassOutcome::granted : PassOutcome::entryChanged;
}

bool RevealGate::hasPass(const std::string& uid, double now) const {
    std::lock_guard guard(lock_);
    auto it = passes_.find(uid);
    return it != passes_.end() && now < it->second.expires;
}

void RevealGate::recordDeny(const std::string& uid, double now) {
    std::lock_guard guard(lock_);
    sweep(now);
    denials_[uid] = now + denyCooldown_;
}

bool RevealGate::isDenyCooling(const std::string& uid, double now) {
    std::lock_guard guard(lock_);
    auto it = denials_.find(uid);
    if (it == denials_.end()) return false;
    if (now < it->second) return true;
    denials_.erase(it);
    return false;
}

void RevealGate::sweep(double now) {
    std::erase_if(passes_, [now](const auto& entry) { return !(now < entry.second.expires); });
    std::erase_if(denials_, [now](const auto& entry) { return !(now < entry.second); });
}

}  // namespace varnoli
