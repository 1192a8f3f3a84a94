#include "TebrinAPI/Pins/PinImportPlanner.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace varnoli::PinImportPlanner {
namespace {

using Kind = Disposition::Kind;

int countOf(const Plan& plan, auto predicate) {
    return static_cast<int>(std::count_if(plan.items.begin(), plan.items.end(), predicate));
}

}  // namespace

int Plan::addCount() const {
    return countOf(*this, [](const Item& item) { return item.disposition.kind == Kind::add; });
}
int Plan::existingCount() const {
    return countOf(*this, [](const Item& item) {
        return item.disposition.kind == Kind::existing || item.disposition.kind == Kind::duplicateInFile;
    });
}
int Plan::unreadableCount() const {
    return countOf(*this, [](const Item& item) { return item.disposition.kind == Kind::unreadable; });
}
int Plan::renamableCount() const {
    return countOf(*this, [](const Item& item) {
        return item.disposition.kind == Kind::existing && item.disposition.nameDiffers;
    });
}

Plan plan(const PinsDocument& document, const std::vector<Existing>& existing) {
    std::unordered_map<std::string, const Existing*> byContent;
    std::unordered_map<std::string, const Existing*> byKey;
    for (const Existing& row : existing) {
        byContent[row.cid] = &row;
        if (row.isPinned && row.key) byKey[*row.key] = &row;
    }

    Plan result;
    std::unordered_set<std::string> seen;
    for (size_t index = 0; index < document.pins.size(); ++index) {
        const PortablePin& pin = document.pins[index];
        Disposition disposition = Disposition::unreadable();
        if (pin.isValid()) {
            // Content first: a key only finds the row when no row holds the content.
            const Existing* row = nullptr;
            if (auto found = byContent.find(pin.cid); found != byContent.end()) row = found->second;
            else if (auto keyed = byKey.find(pin.key); keyed != byKey.end()) row = keyed->second;

            if (row) disposition = Disposition::existing(row->uid, !row->isPinned, pin.name && pin.name != row->name);
            else if (seen.contains(pin.cid)) disposition = Disposition::duplicateInFile();
            else disposition = Disposition::add();
            seen.insert(pin.cid);
        }
        result.items.push_back({static_cast<int>(index), pin, std::move(disposition)});
    }
    return result;
}

}  // namespace varnoli::PinImportPlanner
