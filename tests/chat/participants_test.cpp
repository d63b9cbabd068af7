/*
 * Checks the list of people seen in a chat room: NoteParticipant is fed sightings with hand-picked
 * times, and ListParticipants is read back. Each test starts from an empty list of its own, so
 * nothing carries over. Times never go backwards within a test, and the expected order, newest
 * first, follows from them.
 */
#include "chat/participants.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Participants, OneEntryPerNameAndAddressNewestFirst) {
    Participants room;
    NoteParticipant(room, "taro", "192.0.2.1", "Mozilla/4.0", 100, false);
    NoteParticipant(room, "taro", "192.0.2.2", nullptr, 110, true);  // another address
    NoteParticipant(room, "hanako", "192.0.2.1", "Lynx", 120, false);
    NoteParticipant(room, "taro", "192.0.2.1", nullptr, 130, true);
    NoteParticipant(room, "taro", "192.0.2.1", " \tMozilla/5.0", 140, true);

    const std::vector<ParticipantInfo> list = ListParticipants(room);
    // Five sightings make three pairs of name and address, last seen at 140, 120 and 110, which
    // gives the order below.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "taro");
    EXPECT_EQ(list[0].address, "192.0.2.1");
    EXPECT_EQ(list[0].userAgent, "Mozilla/5.0");  // the newest one given, without its blanks
    EXPECT_EQ(list[0].firstSeen, 100);
    EXPECT_EQ(list[0].lastSeen, 140);
    // Only sightings with true as the last argument count as lines: those at 130 and 140 do, the
    // one at 100 does not.
    EXPECT_EQ(list[0].linesPosted, 2);
    EXPECT_EQ(list[1].name, "hanako");
    EXPECT_EQ(list[1].linesPosted, 0);
    EXPECT_EQ(list[2].address, "192.0.2.2");
    EXPECT_EQ(list[2].userAgent, "");  // none came
    EXPECT_EQ(list[2].linesPosted, 1);
}

TEST(Participants, AFloodOfNamesKeepsTheBoundAndDropsTheLeastRecentlySeen) {
    Participants room;
    const int flood = static_cast<int>(Participants::kLimit) + 50;
    NoteParticipant(room, "regular", "192.0.2.9", nullptr, 0, false);
    for (int i = 0; i < flood; ++i) {
        NoteParticipant(room, "bot" + std::to_string(i), "198.51.100.1", nullptr, i, true);
        // The regular keeps posting, so that it is never the least recently seen.
        if (i % 100 == 0) NoteParticipant(room, "regular", "192.0.2.9", nullptr, i, true);
    }
    const std::vector<ParticipantInfo> list = ListParticipants(room);
    ASSERT_EQ(list.size(), Participants::kLimit);
    EXPECT_EQ(list.front().name, "bot" + std::to_string(flood - 1));
    bool regular = false;
    for (const ParticipantInfo& entry : list) {
        regular = regular || entry.name == "regular";
        if (entry.name.rfind("bot", 0) == 0) {
            // The regular takes one place, so kLimit - 1 bots remain, ending with flood - 1. As
            // flood is kLimit + 50, the lowest number left is 51.
            EXPECT_GE(std::stoi(entry.name.substr(3)), flood - static_cast<int>(Participants::kLimit) + 1);
        }
    }
    EXPECT_TRUE(regular);
}

TEST(Participants, VersionChangesWithEverySighting) {
    Participants room;
    const std::uint64_t before = ParticipantsVersion(room);
    NoteParticipant(room, "taro", "192.0.2.1", nullptr, 1, false);
    const std::uint64_t entered = ParticipantsVersion(room);
    EXPECT_NE(entered, before);
    // Same person, same time: the version must move although no entry is added and the clock
    // stands still.
    NoteParticipant(room, "taro", "192.0.2.1", nullptr, 1, true);
    EXPECT_NE(ParticipantsVersion(room), entered);
}

TEST(Participants, LongTextsAreCutAfterAWholeCharacter) {
    Participants room;
    // 1024 bytes, the last two forming one double-byte character. It goes as a whole, since
    // keeping 1023 bytes would leave its lead byte 0x91 alone.
    const std::string text = std::string(1022, 'x') + "\x91\xBE";
    NoteParticipant(room, text, "192.0.2.1", text.c_str(), 1, false);
    const ParticipantInfo entry = ListParticipants(room).at(0);
    EXPECT_EQ(entry.name, std::string(1022, 'x'));
    EXPECT_EQ(entry.userAgent, std::string(1022, 'x'));
}

}  // namespace
