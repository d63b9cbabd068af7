// The addresses the operator keeps out: IPv4 and IPv6 addresses and prefixes, checked on
// the workers for every entry and post, changed by the operator's actions from any thread.
// A check reads an immutable set of rules that a change replaces whole, so workers never
// wait on one another nor on a change, and its work per rule is a compare of bytes. Each
// rule remembers when it last had a refused request recorded, so that a flood from a
// refused address makes at most one record per rule per kRecordEvery seconds. A version
// moves at every change of the rules, so that a view copies them only when it moved.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/address_prefix.h"
#include "platform/thread_safety.h"

enum class RefusalChange { Changed, Already, Full };

struct RefusalCheck {
    bool refused = false;  // `address` lies in a rule
    bool record = false;   // and this refusal is the one of its minute to be recorded
    AddressPrefix rule;    // the first rule it lies in
};

// The rules are reachable only through the functions below.
struct Refusals {
    static constexpr std::size_t kLimit = 1024;
    static constexpr std::time_t kRecordEvery = 60;

    // A rule as a check compares it: the network's bytes and the prefix's mask, loaded
    // as words (IPv4 in `low` alone), so a rule costs two masked compares of any length.
    struct Masked {
        std::uint64_t high, low, maskHigh, maskLow;
        std::uint32_t rule;  // its place in `prefixes`
    };
    // A set of rules as one change left it; only the record times change in it.
    struct RuleSet {
        static constexpr std::int64_t kNeverRecorded = INT64_MIN;
        std::vector<AddressPrefix> prefixes;
        std::vector<Masked> ipv4, ipv6;  // the rules of each family, in the same order
        // When a refused request of each rule was last recorded; read and claimed by the
        // workers at once, so each is an atomic of its own.
        std::unique_ptr<std::atomic<std::int64_t>[]> lastRecorded;
    };

private:
    friend RefusalChange AddRefusal(Refusals& refusals, const AddressPrefix& prefix);
    friend RefusalChange RemoveRefusal(Refusals& refusals, const AddressPrefix& prefix);
    friend void ReplaceRefusals(Refusals& refusals, const std::vector<AddressPrefix>& prefixes);
    friend std::vector<AddressPrefix> ListRefusalPrefixes(Refusals& refusals);
    friend std::uint64_t RefusalsVersion(Refusals& refusals);
    friend RefusalCheck CheckRefusal(Refusals& refusals, const char* address,
                                            std::time_t now);

    Mutex changeLock;  // one change at a time: each builds on the set before it
    Mutex lock;        // held only to take or replace the set
    std::shared_ptr<const RuleSet> rules GUARDED_BY(lock);
    std::uint64_t version GUARDED_BY(lock) = 0;  // one more at every change of the rules
};

// Adds a rule: Already when the same prefix is there, Full at kLimit.
RefusalChange AddRefusal(Refusals& refusals, const AddressPrefix& prefix);

// Removes the rule of exactly that prefix: Already when there is none.
RefusalChange RemoveRefusal(Refusals& refusals, const AddressPrefix& prefix);

// The rules become `prefixes` (the first kLimit, each once), as a start reads them.
void ReplaceRefusals(Refusals& refusals, const std::vector<AddressPrefix>& prefixes);

// The rules in the order they were added.
std::vector<AddressPrefix> ListRefusalPrefixes(Refusals& refusals);

// Moves at every change of the rules (a replacement by the same rules is none), never
// otherwise: read before the list, a change in between shows at the next read.
std::uint64_t RefusalsVersion(Refusals& refusals);

// Whether `address` is refused at `now`; a refusal to record marks its rule recorded.
RefusalCheck CheckRefusal(Refusals& refusals, const char* address, std::time_t now);
