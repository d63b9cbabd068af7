// The refusal check alone: CheckRefusal for one IPv4 and one IPv6 peer against 0 and
// 1,024 rules that none of them lies in, timed over many calls on one thread, and on
// several threads at once (every entry and post of every worker makes one). Built by
// bench/refusals against a build's own libraries, so two builds run the same program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "chat/refusals.h"

namespace {

std::vector<AddressPrefix> Rules(int count) {
    std::vector<AddressPrefix> rules;
    for (int i = 0; i < count; ++i) {
        AddressPrefix prefix;
        const std::string text = i % 2 == 0
            ? "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24"
            : "2001:db8:" + std::to_string(i) + "::/48";
        ParseAddressPrefix(text, prefix);
        rules.push_back(prefix);
    }
    return rules;
}

// Nanoseconds per check, on each of `threads` threads at once (the slowest thread's).
double NsPerCheck(Refusals& refusals, const char* peer, int calls, int threads) {
    std::vector<double> each(static_cast<std::size_t>(threads));
    std::vector<std::thread> running;
    int refused = 0;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            const auto start = std::chrono::steady_clock::now();
            int mine = 0;
            for (int i = 0; i < calls; ++i) mine += CheckRefusal(refusals, peer, 1000).refused;
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            each[static_cast<std::size_t>(t)] = took.count() / calls;
            if (mine != 0) refused = mine;
        });
    }
    for (std::thread& thread : running) thread.join();
    if (refused != 0) std::fprintf(stderr, "a rule matched: the figures are wrong\n");
    double slowest = 0;
    for (double ns : each) slowest = ns > slowest ? ns : slowest;
    return slowest;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    for (const int count : {0, 1024}) {
        Refusals refusals;
        ReplaceRefusals(refusals, Rules(count));
        for (const char* peer : {"198.51.100.7", "2001:db8:ffff::7"}) {
            std::printf("%d\t%s\t1\t%.1f\n", count, peer, NsPerCheck(refusals, peer, calls, 1));
            std::printf("%d\t%s\t%d\t%.1f\n", count, peer, threads,
                        NsPerCheck(refusals, peer, calls, threads));
        }
    }
    return 0;
}
