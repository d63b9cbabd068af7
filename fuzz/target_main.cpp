// The libFuzzer program around one entry function (chosen when building, as
// KESTAVOR_FUZZ_ENTRY): a fault the entry reports is printed and turned into a crash,
// so libFuzzer saves the input that caused it.

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = KESTAVOR_FUZZ_ENTRY(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "FAULT: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
