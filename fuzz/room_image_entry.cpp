// Arbitrary bytes as a memory file's slot: with a first byte 'S', the rest is a payload
// sealed with a right header and checksum (so that the fuzzer reaches the fields), else
// the bytes are the slot itself. What is taken must hold every bound of the ring and the
// participant table, must encode again to exactly the payload it came from (the format
// has one encoding of each room), and must come back unchanged from a ring and a table
// it is restored into; the file of two slots must take the same.

#include <string>
#include <string_view>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/room_image.h"
#include "fuzz/fuzz_entries.h"
#include "platform/address_text.h"

namespace {

std::string Bounds(const RoomImage& image) {
    const RingState& ring = image.ring;
    if (ring.lines.size() > MessageRing::kSlots) return "more lines than the ring holds";
    if (image.participants.size() > Participants::kLimit) return "more participants than the table holds";
    for (std::size_t i = 0; i < ring.lines.size(); ++i) {
        const RingLineInfo& line = ring.lines[i];
        if (line.id == 0 || line.id > ring.lastId) return "a line id out of range";
        if (i > 0 && line.id >= ring.lines[i - 1].id) return "line ids not newest first";
        for (const std::string* text : {&line.name, &line.text, &line.html})
            if (text->size() >= MessageRing::kLineSize || text->find('\0') != std::string::npos)
                return "a line's text past its bound";
        if (line.address.size() >= kAddressTextSize) return "an address past its bound";
    }
    for (const ParticipantInfo& seen : image.participants) {
        if (seen.name.size() > 1023 || seen.userAgent.size() > 1023 || seen.address.size() >= kAddressTextSize)
            return "a participant's text past its bound";
        if (seen.linesPosted < 0) return "a negative count of lines";
    }
    return {};
}

bool SameLines(const std::vector<RingLineInfo>& a, const std::vector<RingLineInfo>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].kind != b[i].kind || a[i].when != b[i].when ||
            a[i].name != b[i].name || a[i].address != b[i].address || a[i].text != b[i].text ||
            a[i].html != b[i].html)
            return false;
    }
    return true;
}

}  // namespace

std::string FuzzRoomImage(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool sealed = !input.empty() && input[0] == 'S';
    const std::string slot = sealed ? SealRoomSlot(input.substr(1), 7) : std::string(input);
    const RoomSlotRead read = DecodeRoomSlot(slot);

    // One zeroed file for every input (a megabyte made anew each time would be most of
    // the run): the slot goes in, and out again once read.
    static std::string file(RoomFileSize(), '\0');
    const bool fits = slot.size() <= kRoomSlotSize;
    if (fits) file.replace(kRoomSlotSize, slot.size(), slot);
    const RoomFileRead fromFile = DecodeRoomFile(file);
    if (fits) file.replace(kRoomSlotSize, slot.size(), slot.size(), '\0');
    if (fits && (fromFile.refusal == RoomRefusal::None) != (read.refusal == RoomRefusal::None))
        return "the file and its slot disagree";

    if (read.refusal != RoomRefusal::None) {
        if (!read.image.ring.lines.empty() || !read.image.participants.empty())
            return "a refused slot gave part of a room";
        return {};
    }
    if (std::string fault = Bounds(read.image); !fault.empty()) return fault;
    const std::string again = EncodeRoomSlot(read.image, read.sequence);
    if (std::string_view(again) != std::string_view(slot).substr(0, again.size()))
        return "the room taken encodes to other bytes";

    MessageRing ring;
    RestoreRingState(ring, read.image.ring);
    const RingState restored = CopyRingState(ring);
    if (!SameLines(restored.lines, read.image.ring.lines) || restored.lastId != read.image.ring.lastId)
        return "the ring restored from the room differs from it";
    Participants participants;
    RestoreParticipants(participants, read.image.participants);
    const std::vector<ParticipantInfo> seen = ListParticipants(participants);
    if (seen.size() != read.image.participants.size()) return "the participants restored differ";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const ParticipantInfo& a = seen[i];
        const ParticipantInfo& b = read.image.participants[i];
        if (a.name != b.name || a.address != b.address || a.userAgent != b.userAgent ||
            a.firstSeen != b.firstSeen || a.lastSeen != b.lastSeen || a.linesPosted != b.linesPosted)
            return "the participants restored differ";
    }
    return {};
}
