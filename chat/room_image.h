// The room as kestavord hands it to its next process: the ring's lines with what the
// operator is told of each, the ring's last id and version, and the participants, in a
// memory file of two slots. Each slot holds one whole state behind a header (a format
// version, its length, a sequence number and a CRC-32 of it all); a reader takes the
// whole slot of the highest sequence that checks out, so a write cut short by the
// process's death leaves the previous state to be taken. Pure byte work; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/message_ring.h"
#include "chat/participants.h"

struct RoomImage {
    RingState ring;
    std::vector<ParticipantInfo> participants;  // the most recently seen first
};

inline constexpr std::uint32_t kRoomImageVersion = 1;
// A slot's header: "KSTVROOM", the version, the payload's length, the sequence, the
// CRC-32 and four zero bytes.
inline constexpr std::size_t kRoomSlotHeader = 32;
// Room for the largest room the ring and the participant table can hold.
extern const std::size_t kRoomSlotSize;
// The whole memory file: two slots side by side.
std::size_t RoomFileSize();

// One slot's bytes (header and payload, no padding) for `image` under `sequence`.
// The texts are taken as the ring and the table keep them (at most 1023 bytes, an
// address shorter than kAddressTextSize).
std::string EncodeRoomSlot(const RoomImage& image, std::uint64_t sequence);

// A slot's bytes for an encoded `payload`: the header that makes it one, then the payload.
std::string SealRoomSlot(std::string_view payload, std::uint64_t sequence);

// Why a memory file was not taken; None when it was.
enum class RoomRefusal { None, Size, Format, Checksum, Content };

struct RoomSlotRead {
    RoomRefusal refusal = RoomRefusal::Format;
    std::uint64_t sequence = 0;
    RoomImage image;  // empty unless taken
};

// One slot read from `bytes` (a slot's region; what follows its payload is ignored):
// taken only when the header, the checksum and every field check out, never in part.
RoomSlotRead DecodeRoomSlot(std::string_view bytes);

struct RoomFileRead {
    RoomRefusal refusal = RoomRefusal::Size;
    std::uint64_t sequence = 0;
    int slot = -1;  // which slot was taken
    RoomImage image;
};

// The whole memory file: refused when it is not exactly RoomFileSize() long, otherwise
// the slot of the higher sequence among those that check out; when neither does, the
// refusal of the one whose header claims the higher sequence.
RoomFileRead DecodeRoomFile(std::string_view file);
