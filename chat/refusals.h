// The addresses the operator keeps out: IPv4 and IPv6 addresses and prefixes, checked on
// the workers for every entry and post, changed by the operator's actions from any thread.
// Each rule remembers when it last had a refused request recorded, so that a flood from
// a refused address makes at most one record per rule per kRecordEvery seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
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

private:
    struct Rule {
        AddressPrefix prefix;
        bool recorded;             // a refused request of this rule has been recorded
        std::time_t lastRecorded;  // when, if so
    };
    friend RefusalChange AddRefusal(Refusals& refusals, const AddressPrefix& prefix);
    friend RefusalChange RemoveRefusal(Refusals& refusals, const AddressPrefix& prefix);
    friend void ReplaceRefusals(Refusals& refusals, const std::vector<AddressPrefix>& prefixes);
    friend std::vector<AddressPrefix> ListRefusalPrefixes(Refusals& refusals);
    friend RefusalCheck CheckRefusal(Refusals& refusals, const char* address,
                                            std::time_t now);

    Mutex lock;  // the refusals lock
    std::vector<Rule> rules GUARDED_BY(lock);
};

// Adds a rule: Already when the same prefix is there, Full at kLimit.
RefusalChange AddRefusal(Refusals& refusals, const AddressPrefix& prefix);

// Removes the rule of exactly that prefix: Already when there is none.
RefusalChange RemoveRefusal(Refusals& refusals, const AddressPrefix& prefix);

// The rules become `prefixes` (the first kLimit, each once), as a start reads them.
void ReplaceRefusals(Refusals& refusals, const std::vector<AddressPrefix>& prefixes);

// The rules in the order they were added.
std::vector<AddressPrefix> ListRefusalPrefixes(Refusals& refusals);

// Whether `address` is refused at `now`; a refusal to record marks its rule recorded.
RefusalCheck CheckRefusal(Refusals& refusals, const char* address, std::time_t now);
