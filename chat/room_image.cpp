#include "chat/room_image.h"

#include <array>
#include <cstring>

#include "platform/address_text.h"

namespace {

constexpr std::string_view kMagic = "KSTVROOM";
constexpr std::size_t kTextLimit = MessageRing::kLineSize - 1;
constexpr std::size_t kAddressLimit = kAddressTextSize - 1;

// A text is its length (4 bytes) and its bytes.
constexpr std::size_t kLineMost = 8 + 1 + 8 + 4 * 4 + 3 * kTextLimit + kAddressLimit;
constexpr std::size_t kParticipantMost = 3 * 4 + 2 * kTextLimit + kAddressLimit + 3 * 8;
constexpr std::size_t kPayloadMost = 8 + 8 + 4 + MessageRing::kSlots * kLineMost + 4 +
                                     Participants::kLimit * kParticipantMost;
// Whole pages, so that each slot starts on one.
constexpr std::size_t kSlotSize = (kRoomSlotHeader + kPayloadMost + 4095) / 4096 * 4096;

// CRC-32 (the one of zlib and PNG), eight bytes a step ("slicing by 8"): table k gives
// the CRC of a byte followed by k zero bytes, so that a room of half a megabyte is
// checked in a fraction of a millisecond at every post.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::uint32_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
    return tables;
}
constexpr CrcTables kCrc = MakeCrcTables();

// Continued from `crc` (0 to begin).
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
    crc = ~crc;
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, next += 8) {
        const std::uint32_t low = crc ^ (std::uint32_t{next[0]} | std::uint32_t{next[1]} << 8 |
                                         std::uint32_t{next[2]} << 16 | std::uint32_t{next[3]} << 24);
        crc = kCrc[7][low & 0xFF] ^ kCrc[6][(low >> 8) & 0xFF] ^ kCrc[5][(low >> 16) & 0xFF] ^
              kCrc[4][low >> 24] ^ kCrc[3][next[4]] ^ kCrc[2][next[5]] ^ kCrc[1][next[6]] ^
              kCrc[0][next[7]];
    }
    for (; left > 0; --left, ++next) crc = kCrc[0][(crc ^ *next) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, std::string_view text) {
    PutNumber(out, text.size(), 4);
    out.append(text);
}

// Reads the payload front to back; any read past its end or any field out of bounds
// marks it bad, after which every read gives zero.
struct Reader {
    std::string_view rest;
    bool bad = false;

    std::uint64_t Number(int bytes) {
        if (bad || rest.size() < static_cast<std::size_t>(bytes)) {
            bad = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(rest[static_cast<std::size_t>(i)])} << (8 * i);
        rest.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }

    // A text of at most `limit` bytes, none of them zero (every text of the room came
    // from a C string).
    std::string Text(std::size_t limit) {
        const std::uint64_t length = Number(4);
        if (bad || length > limit || length > rest.size()) {
            bad = true;
            return {};
        }
        std::string text(rest.substr(0, static_cast<std::size_t>(length)));
        rest.remove_prefix(static_cast<std::size_t>(length));
        if (text.find('\0') != std::string::npos) bad = true;
        return text;
    }

    std::int64_t Signed() { return static_cast<std::int64_t>(Number(8)); }
};

// Appends the payload to `out`, reserving its size first.
void EncodePayload(const RoomImage& image, std::string& out) {
    std::size_t size = out.size() + 8 + 8 + 4 + 4;
    for (const RingLineInfo& line : image.ring.lines)
        size += 8 + 1 + 8 + 4 * 4 + line.name.size() + line.address.size() + line.text.size() + line.html.size();
    for (const ParticipantInfo& seen : image.participants)
        size += 3 * 4 + 3 * 8 + seen.name.size() + seen.address.size() + seen.userAgent.size();
    out.reserve(size);
    PutNumber(out, image.ring.lastId, 8);
    PutNumber(out, image.ring.version, 8);
    PutNumber(out, image.ring.lines.size(), 4);
    for (const RingLineInfo& line : image.ring.lines) {
        PutNumber(out, line.id, 8);
        PutNumber(out, line.kind == RingLineKind::Entry ? 0 : 1, 1);
        PutNumber(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(line.when)), 8);
        PutText(out, line.name);
        PutText(out, line.address);
        PutText(out, line.text);
        PutText(out, line.html);
    }
    PutNumber(out, image.participants.size(), 4);
    for (const ParticipantInfo& seen : image.participants) {
        PutText(out, seen.name);
        PutText(out, seen.address);
        PutText(out, seen.userAgent);
        PutNumber(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(seen.firstSeen)), 8);
        PutNumber(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(seen.lastSeen)), 8);
        PutNumber(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(seen.linesPosted)), 8);
    }
}

// The ring as it can be: at most kSlots lines, ids newest first and strictly falling,
// none above the last id.
bool DecodeLines(Reader& in, RingState& ring) {
    ring.lastId = in.Number(8);
    ring.version = in.Number(8);
    const std::uint64_t count = in.Number(4);
    if (count > MessageRing::kSlots) return false;
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < count && !in.bad; ++i) {
        RingLineInfo line;
        line.id = in.Number(8);
        const std::uint64_t kind = in.Number(1);
        line.when = static_cast<std::time_t>(in.Signed());
        line.name = in.Text(kTextLimit);
        line.address = in.Text(kAddressLimit);
        line.text = in.Text(kTextLimit);
        line.html = in.Text(kTextLimit);
        if (line.id == 0 || line.id > ring.lastId || (i > 0 && line.id >= previous) || kind > 1)
            return false;
        previous = line.id;
        line.kind = kind == 0 ? RingLineKind::Entry : RingLineKind::Talk;
        ring.lines.push_back(std::move(line));
    }
    return !in.bad;
}

bool DecodeParticipants(Reader& in, std::vector<ParticipantInfo>& list) {
    const std::uint64_t count = in.Number(4);
    if (count > Participants::kLimit) return false;
    for (std::uint64_t i = 0; i < count && !in.bad; ++i) {
        ParticipantInfo seen;
        seen.name = in.Text(kTextLimit);
        seen.address = in.Text(kAddressLimit);
        seen.userAgent = in.Text(kTextLimit);
        seen.firstSeen = static_cast<std::time_t>(in.Signed());
        seen.lastSeen = static_cast<std::time_t>(in.Signed());
        seen.linesPosted = static_cast<long>(in.Signed());
        if (seen.linesPosted < 0) return false;
        list.push_back(std::move(seen));
    }
    return !in.bad;
}

}  // namespace

const std::size_t kRoomSlotSize = kSlotSize;

std::size_t RoomFileSize() { return 2 * kSlotSize; }

namespace {

// The header in front of the payload that `slot` already holds after kRoomSlotHeader
// bytes of room.
void Seal(std::string& slot, std::uint64_t sequence) {
    std::string header;
    header.append(kMagic);
    PutNumber(header, kRoomImageVersion, 4);
    PutNumber(header, slot.size() - kRoomSlotHeader, 4);
    PutNumber(header, sequence, 8);
    const std::string_view payload = std::string_view(slot).substr(kRoomSlotHeader);
    PutNumber(header, Crc32(Crc32(0, header), payload), 4);
    PutNumber(header, 0, 4);
    slot.replace(0, kRoomSlotHeader, header);
}

}  // namespace

std::string EncodeRoomSlot(const RoomImage& image, std::uint64_t sequence) {
    std::string slot(kRoomSlotHeader, '\0');
    EncodePayload(image, slot);
    Seal(slot, sequence);
    return slot;
}

std::string SealRoomSlot(std::string_view payload, std::uint64_t sequence) {
    std::string slot(kRoomSlotHeader, '\0');
    slot.append(payload);
    Seal(slot, sequence);
    return slot;
}

RoomSlotRead DecodeRoomSlot(std::string_view bytes) {
    RoomSlotRead read;
    if (bytes.size() < kRoomSlotHeader || bytes.substr(0, kMagic.size()) != kMagic) return read;
    Reader header{bytes.substr(kMagic.size(), kRoomSlotHeader - kMagic.size())};
    const std::uint64_t version = header.Number(4);
    const std::uint64_t length = header.Number(4);
    read.sequence = header.Number(8);
    const std::uint64_t crc = header.Number(4);
    const std::uint64_t reserved = header.Number(4);
    if (version != kRoomImageVersion || reserved != 0) return read;
    read.refusal = RoomRefusal::Size;
    if (length > kPayloadMost || length > bytes.size() - kRoomSlotHeader) return read;
    const std::string_view payload = bytes.substr(kRoomSlotHeader, static_cast<std::size_t>(length));
    read.refusal = RoomRefusal::Checksum;
    if (Crc32(Crc32(0, bytes.substr(0, 24)), payload) != crc) return read;
    read.refusal = RoomRefusal::Content;
    Reader in{payload};
    RoomImage image;
    if (!DecodeLines(in, image.ring) || !DecodeParticipants(in, image.participants) ||
        !in.rest.empty())
        return read;
    read.image = std::move(image);
    read.refusal = RoomRefusal::None;
    return read;
}

RoomFileRead DecodeRoomFile(std::string_view file) {
    RoomFileRead read;
    if (file.size() != RoomFileSize()) return read;
    RoomSlotRead slots[2] = {DecodeRoomSlot(file.substr(0, kSlotSize)),
                             DecodeRoomSlot(file.substr(kSlotSize))};
    int best = -1;
    for (int i = 0; i < 2; ++i) {
        if (slots[i].refusal != RoomRefusal::None) continue;
        if (best < 0 || slots[i].sequence > slots[best].sequence) best = i;
    }
    if (best < 0) {
        read.refusal = slots[1].sequence > slots[0].sequence ? slots[1].refusal : slots[0].refusal;
        return read;
    }
    read.refusal = RoomRefusal::None;
    read.sequence = slots[best].sequence;
    read.slot = best;
    read.image = std::move(slots[best].image);
    return read;
}
