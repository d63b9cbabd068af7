#include "chat/refusals.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

using RuleSet = Refusals::RuleSet;
using Masked = Refusals::Masked;

// Bytes as compared: the first 16 of an address or mask, loaded as two words.
void Load(const unsigned char (&bytes)[16], std::uint64_t& high, std::uint64_t& low) {
    std::memcpy(&high, bytes, 8);
    std::memcpy(&low, bytes + 8, 8);
}

Masked MaskedRule(const AddressPrefix& prefix, std::size_t index) {
    unsigned char mask[16] = {};
    for (int bit = 0; bit < prefix.bits; ++bit)
        mask[bit / 8] |= static_cast<unsigned char>(0x80u >> (bit % 8));
    Masked rule{};
    rule.rule = static_cast<std::uint32_t>(index);
    if (prefix.family == AF_INET) {  // its 4 bytes alone, in `low`
        std::uint32_t network = 0, bits = 0;
        std::memcpy(&network, prefix.bytes, 4);
        std::memcpy(&bits, mask, 4);
        rule.low = network;
        rule.maskLow = bits;
        return rule;
    }
    Load(prefix.bytes, rule.high, rule.low);
    Load(mask, rule.maskHigh, rule.maskLow);
    return rule;
}

std::shared_ptr<RuleSet> NewSet(std::vector<AddressPrefix> prefixes) {
    auto set = std::make_shared<RuleSet>();
    set->lastRecorded.reset(new std::atomic<std::int64_t>[prefixes.size()]);
    for (std::size_t i = 0; i < prefixes.size(); ++i)
        set->lastRecorded[i].store(RuleSet::kNeverRecorded, std::memory_order_relaxed);
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        if (prefixes[i].family == AF_INET) set->ipv4.push_back(MaskedRule(prefixes[i], i));
        if (prefixes[i].family == AF_INET6) set->ipv6.push_back(MaskedRule(prefixes[i], i));
    }
    set->prefixes = std::move(prefixes);
    return set;
}

std::size_t IndexOf(const RuleSet* set, const AddressPrefix& prefix) {
    if (set == nullptr) return 0;
    const auto found = std::find_if(set->prefixes.begin(), set->prefixes.end(),
                                    [&](const AddressPrefix& rule) { return SamePrefix(rule, prefix); });
    return static_cast<std::size_t>(found - set->prefixes.begin());
}

std::size_t RuleCount(const RuleSet* set) { return set == nullptr ? 0 : set->prefixes.size(); }

// A set of the rules of `from` but rule `skipped` (none: past the end) and with `added`
// (none: null) at the end; each kept rule keeps its record time.
std::shared_ptr<RuleSet> Changed(const RuleSet* from, std::size_t skipped,
                                 const AddressPrefix* added) {
    std::vector<AddressPrefix> prefixes;
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < RuleCount(from); ++i) {
        if (i == skipped) continue;
        prefixes.push_back(from->prefixes[i]);
        times.push_back(from->lastRecorded[i].load(std::memory_order_relaxed));
    }
    if (added != nullptr) {
        prefixes.push_back(*added);
        times.push_back(RuleSet::kNeverRecorded);
    }
    std::shared_ptr<RuleSet> set = NewSet(std::move(prefixes));
    for (std::size_t i = 0; i < times.size(); ++i)
        set->lastRecorded[i].store(times[i], std::memory_order_relaxed);
    return set;
}

}  // namespace

RefusalChange AddRefusal(Refusals& refusals, const AddressPrefix& prefix) {
    MutexLock change(refusals.changeLock);
    std::shared_ptr<const RuleSet> current;
    {
        MutexLock hold(refusals.lock);  // for the copy of the pointer alone
        current = refusals.rules;
    }
    if (IndexOf(current.get(), prefix) < RuleCount(current.get())) return RefusalChange::Already;
    if (RuleCount(current.get()) >= Refusals::kLimit) return RefusalChange::Full;
    std::shared_ptr<const RuleSet> next = Changed(current.get(), RuleCount(current.get()), &prefix);
    MutexLock hold(refusals.lock);
    refusals.rules.swap(next);  // the old set is let go of once the lock is released
    ++refusals.version;
    return RefusalChange::Changed;
}

RefusalChange RemoveRefusal(Refusals& refusals, const AddressPrefix& prefix) {
    MutexLock change(refusals.changeLock);
    std::shared_ptr<const RuleSet> current;
    {
        MutexLock hold(refusals.lock);  // for the copy of the pointer alone
        current = refusals.rules;
    }
    const std::size_t found = IndexOf(current.get(), prefix);
    if (found == RuleCount(current.get())) return RefusalChange::Already;
    std::shared_ptr<const RuleSet> next = Changed(current.get(), found, nullptr);
    MutexLock hold(refusals.lock);
    refusals.rules.swap(next);
    ++refusals.version;
    return RefusalChange::Changed;
}

void ReplaceRefusals(Refusals& refusals, const std::vector<AddressPrefix>& prefixes) {
    std::vector<AddressPrefix> kept;
    kept.reserve(std::min(prefixes.size(), Refusals::kLimit));
    for (const AddressPrefix& prefix : prefixes) {
        if (kept.size() == Refusals::kLimit) break;
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const AddressPrefix& rule) {
            return SamePrefix(rule, prefix);
        });
        if (!seen) kept.push_back(prefix);
    }
    std::shared_ptr<const RuleSet> next = NewSet(std::move(kept));
    MutexLock change(refusals.changeLock);
    std::shared_ptr<const RuleSet> current;
    {
        MutexLock hold(refusals.lock);  // for the copy of the pointer alone
        current = refusals.rules;
    }
    const std::vector<AddressPrefix> none;
    const std::vector<AddressPrefix>& before = current ? current->prefixes : none;
    const bool same = std::equal(before.begin(), before.end(), next->prefixes.begin(),
                                 next->prefixes.end(), SamePrefix);
    MutexLock hold(refusals.lock);
    refusals.rules.swap(next);  // the same rules too: their record times start again
    if (!same) ++refusals.version;
}

std::vector<AddressPrefix> ListRefusalPrefixes(Refusals& refusals) {
    std::shared_ptr<const RuleSet> current;
    {
        MutexLock hold(refusals.lock);  // for the copy of the pointer alone
        current = refusals.rules;
    }
    if (current == nullptr) return {};
    return current->prefixes;
}

std::uint64_t RefusalsVersion(Refusals& refusals) {
    MutexLock hold(refusals.lock);
    return refusals.version;
}

namespace {

// The first rule of `rules` that the address of words `high` and `low` lies in, or null.
const Masked* FirstHolding(const std::vector<Masked>& rules, std::uint64_t high,
                           std::uint64_t low) {
    for (const Masked& rule : rules)
        if (((high & rule.maskHigh) ^ rule.high) == 0 && ((low & rule.maskLow) ^ rule.low) == 0)
            return &rule;
    return nullptr;
}

}  // namespace

RefusalCheck CheckRefusal(Refusals& refusals, const char* address, std::time_t now) {
    RefusalCheck check;
    std::shared_ptr<const RuleSet> current;
    {
        MutexLock hold(refusals.lock);  // for the copy of the pointer alone
        current = refusals.rules;
    }
    if (current == nullptr || current->prefixes.empty()) return check;
    AddressPrefix peer;
    if (!ReadAddressToMatch(address, peer)) return check;  // parsed once, for every rule
    std::uint64_t high = 0, low = 0;
    if (peer.family == AF_INET) {
        std::uint32_t four = 0;
        std::memcpy(&four, peer.bytes, 4);
        low = four;
    } else {
        Load(peer.bytes, high, low);
    }
    const Masked* found =
        FirstHolding(peer.family == AF_INET ? current->ipv4 : current->ipv6, high, low);
    if (found == nullptr) return check;
    check.refused = true;
    check.rule = current->prefixes[found->rule];
    // A clock set back counts as a new minute, so that the records never stop. Of the
    // workers that see the same minute end, the one that claims it records.
    std::atomic<std::int64_t>& last = current->lastRecorded[found->rule];
    std::int64_t seen = last.load(std::memory_order_relaxed);
    const std::int64_t since =
        seen == RuleSet::kNeverRecorded ? Refusals::kRecordEvery : static_cast<std::int64_t>(now) - seen;
    if (since >= Refusals::kRecordEvery || since < 0) {
        check.record = last.compare_exchange_strong(seen, static_cast<std::int64_t>(now),
                                                     std::memory_order_relaxed);
    }
    return check;
}
