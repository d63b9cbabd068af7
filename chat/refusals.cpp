#include "chat/refusals.h"

#include <algorithm>

RefusalChange AddRefusal(Refusals& refusals, const AddressPrefix& prefix) {
    MutexLock hold(refusals.lock);
    for (const Refusals::Rule& rule : refusals.rules)
        if (SamePrefix(rule.prefix, prefix)) return RefusalChange::Already;
    if (refusals.rules.size() >= Refusals::kLimit) return RefusalChange::Full;
    refusals.rules.push_back({prefix, false, 0});
    return RefusalChange::Changed;
}

RefusalChange RemoveRefusal(Refusals& refusals, const AddressPrefix& prefix) {
    MutexLock hold(refusals.lock);
    std::vector<Refusals::Rule>& rules = refusals.rules;
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const Refusals::Rule& rule) {
        return SamePrefix(rule.prefix, prefix);
    });
    if (found == rules.end()) return RefusalChange::Already;
    rules.erase(found);
    return RefusalChange::Changed;
}

void ReplaceRefusals(Refusals& refusals, const std::vector<AddressPrefix>& prefixes) {
    std::vector<Refusals::Rule> rules;
    rules.reserve(std::min(prefixes.size(), Refusals::kLimit));
    for (const AddressPrefix& prefix : prefixes) {
        if (rules.size() == Refusals::kLimit) break;
        const bool seen = std::any_of(rules.begin(), rules.end(), [&](const Refusals::Rule& rule) {
            return SamePrefix(rule.prefix, prefix);
        });
        if (!seen) rules.push_back({prefix, false, 0});
    }
    MutexLock hold(refusals.lock);
    refusals.rules.swap(rules);
}

std::vector<AddressPrefix> ListRefusalPrefixes(Refusals& refusals) {
    std::vector<AddressPrefix> prefixes;
    MutexLock hold(refusals.lock);
    prefixes.reserve(refusals.rules.size());
    for (const Refusals::Rule& rule : refusals.rules) prefixes.push_back(rule.prefix);
    return prefixes;
}

RefusalCheck CheckRefusal(Refusals& refusals, const char* address, std::time_t now) {
    RefusalCheck check;
    MutexLock hold(refusals.lock);
    for (Refusals::Rule& rule : refusals.rules) {
        if (!PrefixContains(rule.prefix, address)) continue;
        check.refused = true;
        check.rule = rule.prefix;
        // A clock set back counts as a new minute, so that the records never stop.
        const std::time_t since = now - rule.lastRecorded;
        if (!rule.recorded || since >= Refusals::kRecordEvery || since < 0) {
            rule.recorded = true;
            rule.lastRecorded = now;
            check.record = true;
        }
        break;
    }
    return check;
}
