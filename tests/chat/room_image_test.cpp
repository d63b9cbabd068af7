// The memory file kestavord hands its room over in: every field through a round trip,
// every kind of bad file refused whole (a table), and the keeper's two slots, where a
// write cut short leaves the previous whole state to be taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/room.h"
#include "chat/room_image.h"
#include "chat/room_keeper.h"
#include "chat/room_parts.h"
#include "eventlog/event_log.h"
#include "support/fixed_clock.h"
#include "support/test_support.h"

namespace {

// A room whose every field differs from its neighbours' and from the defaults: Shift_JIS
// names, both kinds, a removed line's gap in the ids, negative and large times, an IPv6
// address of the longest form, a User-Agent and one without.
RoomImage FullImage() {
    RoomImage image;
    image.ring.lastId = 9;
    image.ring.version = 41;
    image.ring.lines = {
        {9, RingLineKind::Talk, 1709640420, "\x89\xD4\x8Eq", "192.0.2.5", "\x82\xB1\x82\xF1", "<b>\x82\xB1\x82\xF1</b>"},
        {7, RingLineKind::Entry, -5, "\x91\xBE\x98Y",
         "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", "", "entered"},
        {2, RingLineKind::Talk, 4102444800, "n", "::1", std::string(1023, 't'), std::string(1023, 'h')},
    };
    image.participants = {
        {"\x89\xD4\x8Eq", "192.0.2.5", "Mozilla/5.0", 1709640000, 1709640420, 3},
        {"\x91\xBE\x98Y", "::1", "", 100, 100, 0},
    };
    return image;
}

std::string FileOf(const std::string& slot0, const std::string& slot1) {
    std::string file(RoomFileSize(), '\0');
    file.replace(0, slot0.size(), slot0);
    file.replace(kRoomSlotSize, slot1.size(), slot1);
    return file;
}

void ExpectSameRoom(const RoomImage& got, const RoomImage& want) {
    EXPECT_EQ(got.ring.lastId, want.ring.lastId);
    EXPECT_EQ(got.ring.version, want.ring.version);
    ASSERT_EQ(got.ring.lines.size(), want.ring.lines.size());
    for (std::size_t i = 0; i < want.ring.lines.size(); ++i) {
        const RingLineInfo& a = got.ring.lines[i];
        const RingLineInfo& b = want.ring.lines[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.when, b.when);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.html, b.html);
    }
    ASSERT_EQ(got.participants.size(), want.participants.size());
    for (std::size_t i = 0; i < want.participants.size(); ++i) {
        const ParticipantInfo& a = got.participants[i];
        const ParticipantInfo& b = want.participants[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.userAgent, b.userAgent);
        EXPECT_EQ(a.firstSeen, b.firstSeen);
        EXPECT_EQ(a.lastSeen, b.lastSeen);
        EXPECT_EQ(a.linesPosted, b.linesPosted);
    }
}

TEST(RoomImage, EveryFieldSurvivesARoundTrip) {
    const RoomImage image = FullImage();
    const RoomFileRead read = DecodeRoomFile(FileOf(EncodeRoomSlot(image, 5), ""));
    ASSERT_EQ(read.refusal, RoomRefusal::None);
    EXPECT_EQ(read.sequence, 5u);
    EXPECT_EQ(read.slot, 0);
    ExpectSameRoom(read.image, image);

    // The newer of two whole slots, wherever it lies.
    const RoomFileRead newer =
        DecodeRoomFile(FileOf(EncodeRoomSlot(RoomImage{}, 6), EncodeRoomSlot(image, 7)));
    ASSERT_EQ(newer.refusal, RoomRefusal::None);
    EXPECT_EQ(newer.slot, 1);
    ExpectSameRoom(newer.image, image);
}

TEST(RoomImage, TheLargestRoomFitsItsSlot) {
    RoomImage image;
    image.ring.lastId = 1000;
    for (int i = 0; i < MessageRing::kSlots; ++i) {
        image.ring.lines.push_back({static_cast<std::uint64_t>(1000 - i), RingLineKind::Talk, 0,
                                    std::string(1023, 'n'), std::string(kAddressTextSize - 1, 'a'),
                                    std::string(1023, 't'), std::string(1023, 'h')});
    }
    for (std::size_t i = 0; i < Participants::kLimit; ++i) {
        image.participants.push_back({std::string(1023, 'n'), std::string(kAddressTextSize - 1, 'a'),
                                      std::string(1023, 'u'), 1, 2, 3});
    }
    const std::string slot = EncodeRoomSlot(image, 1);
    ASSERT_LE(slot.size(), kRoomSlotSize);
    const RoomFileRead read = DecodeRoomFile(FileOf(slot, ""));
    ASSERT_EQ(read.refusal, RoomRefusal::None);
    ExpectSameRoom(read.image, image);
}

// A change to one whole slot's bytes or to the image before it is encoded.
struct BadFile {
    const char* name;
    RoomRefusal refusal;
    std::string (*make)();
};

std::string GoodSlot() { return EncodeRoomSlot(FullImage(), 3); }

std::string WithByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

std::string Encoded(void (*change)(RoomImage&)) {
    RoomImage image = FullImage();
    change(image);
    return FileOf(EncodeRoomSlot(image, 3), "");
}

const BadFile kBadFiles[] = {
    {"Empty", RoomRefusal::Size, [] { return std::string(); }},
    {"Truncated", RoomRefusal::Size, [] { return FileOf(GoodSlot(), "").substr(0, RoomFileSize() - 1); }},
    {"Oversized", RoomRefusal::Size, [] { return FileOf(GoodSlot(), "") + '\0'; }},
    {"NeverWritten", RoomRefusal::Format, [] { return std::string(RoomFileSize(), '\0'); }},
    {"OtherMagic", RoomRefusal::Format, [] { return FileOf(WithByte(GoodSlot(), 0, 'X'), ""); }},
    {"OtherVersion", RoomRefusal::Format, [] { return FileOf(WithByte(GoodSlot(), 8, 2), ""); }},
    {"ReservedNotZero", RoomRefusal::Format, [] { return FileOf(WithByte(GoodSlot(), 31, 1), ""); }},
    {"LengthPastTheSlot", RoomRefusal::Size, [] { return FileOf(WithByte(GoodSlot(), 15, 0x7F), ""); }},
    {"LengthShortened", RoomRefusal::Checksum, [] { return FileOf(WithByte(GoodSlot(), 12, 1), ""); }},
    {"SequenceChanged", RoomRefusal::Checksum, [] { return FileOf(WithByte(GoodSlot(), 16, 9), ""); }},
    {"PayloadByteFlipped", RoomRefusal::Checksum,
     [] {
         std::string slot = GoodSlot();
         slot[slot.size() / 2] ^= 0x10;
         return FileOf(slot, "");
     }},
    {"ChecksumChanged", RoomRefusal::Checksum,
     [] {
         std::string slot = GoodSlot();
         slot[24] ^= 1;
         return FileOf(slot, "");
     }},
    {"BothSlotsDamaged", RoomRefusal::Checksum,
     [] {
         std::string slot = GoodSlot();
         slot[40] ^= 1;
         return FileOf(slot, slot);
     }},
    {"TooManyLines", RoomRefusal::Content,
     [] {
         return Encoded([](RoomImage& image) {
             image.ring.lastId = 100;
             image.ring.lines.clear();
             for (int i = 0; i <= MessageRing::kSlots; ++i)
                 image.ring.lines.push_back({static_cast<std::uint64_t>(100 - i), RingLineKind::Talk, 0, "n", "a", "t", "h"});
         });
     }},
    {"TooManyParticipants", RoomRefusal::Content,
     [] { return Encoded([](RoomImage& image) { image.participants.resize(Participants::kLimit + 1); }); }},
    {"LineIdZero", RoomRefusal::Content, [] { return Encoded([](RoomImage& image) { image.ring.lines[2].id = 0; }); }},
    {"LineIdAboveTheLast", RoomRefusal::Content, [] { return Encoded([](RoomImage& image) { image.ring.lastId = 8; }); }},
    {"LinesOutOfOrder", RoomRefusal::Content, [] { return Encoded([](RoomImage& image) { image.ring.lines[1].id = 9; }); }},
    {"TextTooLong", RoomRefusal::Content,
     [] { return Encoded([](RoomImage& image) { image.ring.lines[0].html = std::string(1024, 'h'); }); }},
    {"AddressTooLong", RoomRefusal::Content,
     [] { return Encoded([](RoomImage& image) { image.participants[0].address = std::string(kAddressTextSize, 'a'); }); }},
    {"ZeroByteInAName", RoomRefusal::Content,
     [] { return Encoded([](RoomImage& image) { image.ring.lines[0].name = std::string("a\0b", 3); }); }},
    {"NegativeLinesPosted", RoomRefusal::Content,
     [] { return Encoded([](RoomImage& image) { image.participants[1].linesPosted = -1; }); }},
};

TEST(RoomImage, ABadFileIsRefusedWhole) {
    for (const BadFile& bad : kBadFiles) {
        const RoomFileRead read = DecodeRoomFile(bad.make());
        EXPECT_EQ(read.refusal, bad.refusal) << bad.name;
        EXPECT_TRUE(read.image.ring.lines.empty() && read.image.participants.empty()) << bad.name;
    }
}

// A room of its own with a real memory file.
struct KeptRoom : ::testing::Test, RoomParts {
    RecordingView view;
    RoomKeeper keeper;
    int file = CreateRoomFile();

    KeptRoom() : RoomParts(&FixedClock) { RegisterLogView(log, view.AsView()); }
    ~KeptRoom() override {
        WithdrawLogView(log);
        if (file >= 0) close(file);
    }

    void Post(const char* html, const char* name, std::time_t when) {
        PushRingLine(ring, html, {RingLineKind::Talk, name, "192.0.2.7", when, "text"});
        NoteParticipant(participants, name, "192.0.2.7", "agent", when, true);
        ASSERT_TRUE(KeepRoom(keeper, room));
    }
};

TEST_F(KeptRoom, ACutWriteLeavesThePreviousStateToBeTaken) {
    ASSERT_GE(file, 0);
    StartKeeping(keeper, file, 0, 1);
    Post("first", "a", 10);
    Post("second", "b", 20);  // into the other slot
    const std::uint64_t lastId = CopyRingState(ring).lastId;

    // The newest state is in slot 1; its write cut short in the middle of its payload.
    const char cut = 0x55;
    ASSERT_EQ(pwrite(file, &cut, 1, static_cast<off_t>(kRoomSlotSize) + 100), 1);

    // The next process's room, empty.
    const std::unique_ptr<RoomParts> nextParts = std::make_unique<RoomParts>(&FixedClock);
    MessageRing& next = nextParts->ring;
    Participants& nextParticipants = nextParts->participants;
    Room& taker = nextParts->room;
    const RoomTaken taken = TakeRoom(taker, file);
    ASSERT_TRUE(taken.taken);
    EXPECT_EQ(taken.slot, 0);
    EXPECT_EQ(taken.sequence, 1u);
    const std::vector<RingLineInfo> lines = ListRingLines(next);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].html, "first");
    EXPECT_EQ(ListParticipants(nextParticipants).size(), 1u);
    EXPECT_LT(CopyRingState(next).lastId, lastId);

    // Kept on from there, the next write goes to the damaged slot, and ids go on.
    RoomKeeper nextKeeper;
    StartKeeping(nextKeeper, file, taken.sequence, taken.slot);
    PushRingLine(next, "third", {RingLineKind::Talk, "c", "192.0.2.8", 30, "t"});
    ASSERT_TRUE(KeepRoom(nextKeeper, taker));
    std::string bytes(RoomFileSize(), '\0');
    ASSERT_EQ(pread(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const RoomFileRead read = DecodeRoomFile(bytes);
    ASSERT_EQ(read.refusal, RoomRefusal::None);
    EXPECT_EQ(read.slot, 1);
    ASSERT_EQ(read.image.ring.lines.size(), 2u);
    EXPECT_EQ(read.image.ring.lines[0].id, 2u);
    EXPECT_EQ(read.image.ring.lines[0].html, "third");
}

TEST_F(KeptRoom, AWriteThatFailsIsSaidOnceUntilOneGoesThroughAgain) {
    ASSERT_GE(file, 0);
    const int readOnly = open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    StartKeeping(keeper, readOnly, 0, 1);
    for (int i = 0; i < 3; ++i) {
        PushRingLine(ring, "lost", {RingLineKind::Talk, "a", "192.0.2.7", 10 + i, "t"});
        EXPECT_FALSE(KeepRoom(keeper, room));
    }
    ASSERT_EQ(view.Shown().size(), 1u);
    // "部屋を次のプロセスに渡せません: Bad file descriptor" in code page 932
    EXPECT_EQ(view.Shown()[0], RoomFileFailureRecord(EBADF));
    EXPECT_NE(view.Shown()[0].find("Bad file descriptor"), std::string::npos);

    StartKeeping(keeper, file, 0, 1);
    Post("kept", "b", 20);
    StartKeeping(keeper, readOnly, 1, 0);
    PushRingLine(ring, "lost again", {RingLineKind::Talk, "a", "192.0.2.7", 30, "t"});
    EXPECT_FALSE(KeepRoom(keeper, room));
    EXPECT_EQ(view.Shown().size(), 2u);  // said again after the write that went through
    close(readOnly);
}

TEST_F(KeptRoom, ARefusedFileLeavesTheRoomAsItWasAndSaysSoOnce) {
    ASSERT_GE(file, 0);
    PushRingLine(ring, "mine", {});
    const std::string junk(64, 'x');
    ASSERT_EQ(pwrite(file, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
    EXPECT_FALSE(TakeRoom(room, file).taken);
    EXPECT_EQ(ListRingLines(ring).size(), 1u);
    ASSERT_EQ(view.Shown().size(), 1u);
    // "前の部屋を引き継げません: 形式が違います (空の部屋で始めます)" in code page 932
    EXPECT_NE(view.Shown()[0].find("\x88\xF8\x82\xAB\x8Cp\x82\xB0\x82\xDC\x82\xB9\x82\xF1: "
                                   "\x8C`\x8E\xAE\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7"),
              std::string::npos);
}

}  // namespace
