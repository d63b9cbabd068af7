// The entry functions of the fuzz targets. Each takes one input, runs it through the
// server's own code with the sanitizers watching, checks what came out, and returns an
// empty text when all held or a description of the fault. The libFuzzer programs and the
// replay test (tests/regress) call these same functions, so a saved crash input replays
// exactly. Each runs on the calling thread (the reader target starts one helper thread
// and joins it before returning).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using FuzzEntry = std::string (*)(const std::uint8_t* data, std::size_t size);

std::string FuzzRequestReader(const std::uint8_t* data, std::size_t size);
std::string FuzzForm(const std::uint8_t* data, std::size_t size);
std::string FuzzRender(const std::uint8_t* data, std::size_t size);
std::string FuzzProfile(const std::uint8_t* data, std::size_t size);
std::string FuzzFormat(const std::uint8_t* data, std::size_t size);
std::string FuzzRoomImage(const std::uint8_t* data, std::size_t size);
std::string FuzzEntityTag(const std::uint8_t* data, std::size_t size);
std::string FuzzAddressPrefix(const std::uint8_t* data, std::size_t size);
std::string FuzzRefusalFile(const std::uint8_t* data, std::size_t size);
std::string FuzzCrossSite(const std::uint8_t* data, std::size_t size);
std::string FuzzOperatorReply(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    const char* name;  // also the folder name under fuzz/corpus and fuzz/crashes
    FuzzEntry entry;
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"request_reader", FuzzRequestReader},
    {"form", FuzzForm},
    {"render", FuzzRender},
    {"profile", FuzzProfile},
    {"format", FuzzFormat},
    {"room_image", FuzzRoomImage},
    {"entity_tag", FuzzEntityTag},
    {"address_prefix", FuzzAddressPrefix},
    {"refusal_file", FuzzRefusalFile},
    {"cross_site", FuzzCrossSite},
    {"operator_reply", FuzzOperatorReply},
};
