// The rules under workers that check them while the operator changes them: a check sees
// one whole set, never a rule half added, and a refusal of one minute is recorded once.
#include "chat/refusals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

AddressPrefix Prefix(const std::string& text) {
    AddressPrefix prefix;
    EXPECT_TRUE(ParseAddressPrefix(text, prefix)) << text;
    return prefix;
}

// 1,023 rules of 10.x.y.0/24, then `last`: a full set whose rules all differ.
std::vector<AddressPrefix> FullSet(const std::string& last) {
    std::vector<AddressPrefix> prefixes;
    for (int i = 0; i < 1023; ++i)
        prefixes.push_back(Prefix("10." + std::to_string(i / 256) + "." +
                                  std::to_string(i % 256) + ".0/24"));
    prefixes.push_back(Prefix(last));
    return prefixes;
}

// Workers check while the sets are replaced, and rules added and removed, as fast as
// they can. An address every set refuses is refused by every check, one no set refuses
// never is, and one that comes and goes is refused by the rule it has when it is.
TEST(Refusals, ASetReplacedWhileWorkersReadIt) {
    Refusals refusals;
    const std::vector<AddressPrefix> first = FullSet("2001:db8::/32");
    const std::vector<AddressPrefix> second = FullSet("203.0.113.0/24");
    ReplaceRefusals(refusals, first);
    std::atomic<bool> done{false};
    std::atomic<int> missed{0}, wrong{0}, comings{0}, checks{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 1000000 && !done.load(); ++i) {
                if (!CheckRefusal(refusals, "10.3.254.9", 1000).refused) ++missed;
                if (CheckRefusal(refusals, "192.0.2.1", 1000).refused) ++wrong;
                const RefusalCheck comes = CheckRefusal(refusals, "203.0.113.8", 1000);
                if (comes.refused) {
                    ++comings;
                    if (PrefixText(comes.rule) != "203.0.113.0/24") ++wrong;
                }
                ++checks;
            }
        });
    }
    const AddressPrefix added = Prefix("192.0.2.128/25");
    // Changes go on until the workers have checked through many of them.
    for (int change = 0; change < 100000 && (change < 50 || checks.load() < 2000); ++change) {
        ReplaceRefusals(refusals, change % 2 == 0 ? second : first);
        if (AddRefusal(refusals, added) == RefusalChange::Changed)
            RemoveRefusal(refusals, added);  // a full set refuses it: Full
    }
    done = true;
    for (std::thread& worker : workers) worker.join();
    // Both sets were seen: the changes did come between the checks.
    EXPECT_GT(comings.load(), 0);
    EXPECT_LT(comings.load(), checks.load());
    EXPECT_EQ(missed.load(), 0) << "a check saw a set without the rules every set has";
    EXPECT_EQ(wrong.load(), 0) << "a check refused what no set refuses";
    EXPECT_EQ(ListRefusalPrefixes(refusals).size(), Refusals::kLimit);
}

// Many workers refused by one rule in the same minute make one record, and the next
// minute one more; an add elsewhere keeps the rule's record time.
TEST(Refusals, OneRecordPerRuleAndMinuteAcrossWorkers) {
    Refusals refusals;
    ReplaceRefusals(refusals, {Prefix("198.51.100.0/24")});
    for (const std::time_t now : {std::time_t{5000}, std::time_t{5030}, std::time_t{5060}}) {
        std::atomic<int> records{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                for (int i = 0; i < 1000; ++i) {
                    const RefusalCheck check = CheckRefusal(refusals, "198.51.100.7", now);
                    EXPECT_TRUE(check.refused);
                    if (check.record) ++records;
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        EXPECT_EQ(records.load(), now == 5030 ? 0 : 1) << "at " << now;
        ASSERT_EQ(AddRefusal(refusals, Prefix("192.0.2." + std::to_string(now % 256))),
                  RefusalChange::Changed);
    }
}

// The version moves at each change of the rules and at nothing else: not at a change that
// is Already or Full, a replacement by the same rules, a list or a check that records.
TEST(Refusals, TheVersionMovesAtEachChangeAndAtNothingElse) {
    Refusals refusals;
    struct Step {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    const Step steps[] = {
        {"a first set", [&] { ReplaceRefusals(refusals, {Prefix("198.51.100.0/24")}); }, true},
        {"the same set again", [&] { ReplaceRefusals(refusals, {Prefix("198.51.100.0/24")}); }, false},
        {"the same rule twice in it",
         [&] { ReplaceRefusals(refusals, {Prefix("198.51.100.0/24"), Prefix("198.51.100.0/24")}); },
         false},
        {"a check that records", [&] { EXPECT_TRUE(CheckRefusal(refusals, "198.51.100.7", 5000).record); },
         false},
        {"a list", [&] { ListRefusalPrefixes(refusals); }, false},
        {"an add", [&] { EXPECT_EQ(AddRefusal(refusals, Prefix("2001:db8::/32")), RefusalChange::Changed); },
         true},
        {"an add already there",
         [&] { EXPECT_EQ(AddRefusal(refusals, Prefix("2001:db8::/32")), RefusalChange::Already); }, false},
        {"a remove", [&] { EXPECT_EQ(RemoveRefusal(refusals, Prefix("198.51.100.0/24")), RefusalChange::Changed); },
         true},
        {"a remove of none",
         [&] { EXPECT_EQ(RemoveRefusal(refusals, Prefix("198.51.100.0/24")), RefusalChange::Already); },
         false},
        {"a set of one rule more",
         [&] { ReplaceRefusals(refusals, {Prefix("2001:db8::/32"), Prefix("192.0.2.1")}); }, true},
        {"the same rules in another order",
         [&] { ReplaceRefusals(refusals, {Prefix("192.0.2.1"), Prefix("2001:db8::/32")}); }, true},
        {"a full set", [&] { ReplaceRefusals(refusals, FullSet("192.0.2.1")); }, true},
        {"an add to a full set",
         [&] { EXPECT_EQ(AddRefusal(refusals, Prefix("203.0.113.9")), RefusalChange::Full); }, false},
        {"no rule", [&] { ReplaceRefusals(refusals, {}); }, true},
        {"no rule again", [&] { ReplaceRefusals(refusals, {}); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::uint64_t before = RefusalsVersion(refusals);
        step.act();
        EXPECT_EQ(RefusalsVersion(refusals) != before, step.moves);
    }
}

}  // namespace
