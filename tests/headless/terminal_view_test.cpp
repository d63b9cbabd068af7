#include "headless/terminal_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "config/settings.h"
#include "daemon.h"
#include "eventlog/event_log.h"
#include "eventlog/screen_backlog.h"
#include "platform/codepage.h"
#include "support/record_texts.h"

namespace {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                  : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) return false;
        unsigned value = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static const unsigned kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Nothing but line feeds and tabs below U+0020, no DEL, no C1 control.
bool HasNoControls(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) return false;
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

struct LineCase {
    LogKind kind;
    bool terminal;
    std::string cp932;
    std::string expected;
};

TEST(TerminalLine, ConvertsToUtf8AndColoursByKindOnlyOnATerminal) {
    const std::string started = kServerStarted;
    const std::string entry = "[\x93\xFC\x8E\xBA] taro (127.0.0.1)";    // [入室] ...
    const LineCase cases[] = {
        {LogKind::System, false, started, "サーバー起動\n"},
        {LogKind::System, true, started, "\x1b[32mサーバー起動\x1b[0m\n"},
        {LogKind::Entry, false, entry, "[入室] taro (127.0.0.1)\n"},
        {LogKind::Entry, true, entry, "\x1b[34m[入室] taro (127.0.0.1)\x1b[0m\n"},
        {LogKind::Talk, true, "taro : hi (12/20 01:53)", "taro : hi (12/20 01:53)\n"},
        // Trail byte 0x5C ('\' in ASCII) and half-width katakana.
        {LogKind::Talk, false, "\x95\x5C\x8E\xA6 \x83\x5C\x83t\x83g \xB6\xC5",
         "表示 ソフト ｶﾅ\n"},
        {LogKind::Talk, false, "", "\n"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(TerminalLine(ColourOf(c.kind), c.cp932, c.terminal), c.expected)
            << "kind " << static_cast<int>(c.kind) << " terminal " << c.terminal;
    }
}

TEST(TerminalLine, ShowsLineBreaksAsLinesAndControlsAsVisibleText) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\rc\nd", "a\nb\nc\nd\n"},
        {"a\r\rb", "a\n\nb\n"},
        {"tab\there", "tab\there\n"},
        {"x\x1b]0;owned\x07y\x1b[2J", "x^[]0;owned^Gy^[[2J\n"},
        {"del\x7f", "del^?\n"},
    };
    for (const auto& [cp932, expected] : cases) {
        EXPECT_EQ(TerminalLine(ColourOf(LogKind::Talk), cp932, false), expected);
    }
}

TEST(TerminalLine, BytesThatDoNotConvertAreReplacedNeverPassedOn) {
    // The bytes around the bad ones survive; what replaces them is valid UTF-8.
    const std::string cases[] = {"a\x81", "a\xFF" "b", "a\x81\x20" "b", "a\x85\x40" "b",
                                 "a\xFC\xFC", "a\x80" "b", "a\xA0" "b"};
    for (const std::string& cp932 : cases) {
        std::string line = TerminalLine(ColourOf(LogKind::Talk), cp932, false);
        EXPECT_TRUE(IsUtf8(line)) << line;
        EXPECT_TRUE(HasNoControls(line)) << line;
        EXPECT_EQ(line.substr(0, 1), "a");
        std::string tail = cp932.back() == 'b' ? "b\n" : "\n";
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
    EXPECT_EQ(TerminalLine(ColourOf(LogKind::Talk), "a\xFF" "b", false), "a\xEF\xBF\xBD" "b\n");
}

// Whatever a browser sends, every one- and two-byte text comes out as one line of
// well-formed UTF-8 that carries no control character to the terminal.
TEST(TerminalLine, NoInputReachesTheTerminalAsAControl) {
    for (int first = 0; first < 256; ++first) {
        std::string one(1, static_cast<char>(first));
        std::string line = TerminalLine(ColourOf(LogKind::Talk), one, true);
        ASSERT_TRUE(IsUtf8(line) && HasNoControls(line)) << "byte " << first;
        for (int second = 0; second < 256; ++second) {
            std::string two = one + static_cast<char>(second);
            line = TerminalLine(ColourOf(LogKind::Talk), two, true);
            ASSERT_TRUE(IsUtf8(line) && HasNoControls(line)) << first << " " << second;
        }
    }
}

// A datagram socket keeps write boundaries, so each record received is one write().
struct RecordPair {
    int fds[2] = {-1, -1};
    RecordPair() { socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds); }
    ~RecordPair() {
        for (int fd : fds) if (fd >= 0) close(fd);
    }
    std::vector<std::string> Records() {
        std::vector<std::string> records;
        char chunk[8192];
        for (;;) {
            ssize_t got = recv(fds[1], chunk, sizeof chunk, MSG_DONTWAIT);
            if (got <= 0) break;
            records.emplace_back(chunk, static_cast<std::size_t>(got));
        }
        return records;
    }
};

TEST(TerminalView, EachShownMessageIsOneWriteAndClearingWritesNothing) {
    RecordPair pair;
    ASSERT_GE(pair.fds[0], 0);
    Settings settings;
    settings.filePath = "/nonexistent/Kestavor.ini";
    settings.screenFlags[static_cast<int>(LogKind::Talk)] = 0;
    settings.lineLimit = 1;  // the log asks for a clear before every message
    EventLog log(settings);
    TerminalView view{pair.fds[0], false};
    ASSERT_TRUE(StartTerminalView(view));
    RegisterLogView(log, AsLogView(view));

    LogEvent(log, LogKind::System, kServerStarted.c_str());
    LogEvent(log, LogKind::Talk, "%s : %s", {"taro", "hidden"});
    LogEvent(log, LogKind::Entry, "%s\r\n%s", {"two", "lines"});
    ClearLogView(log);
    LogEvent(log, LogKind::System, "http://%s:%d/", {"192.0.2.2", 8080});

    ASSERT_TRUE(FlushTerminalView(view, 5000));
    EXPECT_EQ(pair.Records(),
              (std::vector<std::string>{"サーバー起動\n", "two\nlines\n", "http://192.0.2.2:8080/\n"}));
    WithdrawLogView(log);
}

// Everything the pipe holds now, without waiting.
std::string Drain(int fd) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// A screen that nobody reads, on a non-blocking pipe: every write past the pipe's room
// fails or is taken only in part, and each such line must show up in the notice. The
// lines fit in the queue, so every line left out is one the pipe refused. Lines longer
// than the pipe's atomic size are also cut by a partial write.
TEST(TerminalView, LinesANonBlockingPipeRefusedAreCountedInTheNotice) {
    struct Case {
        std::size_t size;
        int count;  // count * size fits in the queue, not in the pipe
    };
    for (const Case c : {Case{1000, 200}, Case{5000, 50}}) {
        SCOPED_TRACE(c.size);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
        ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
        std::string screen;
        std::set<std::string> sent;
        {
            TerminalView view{fds[1], false};
            ASSERT_TRUE(StartTerminalView(view));
            const LogView callbacks = AsLogView(view);
            for (int i = 0; i < c.count; ++i) {
                std::string text = "m" + std::to_string(i) + "x";
                text.resize(c.size, 'a');
                callbacks.append(callbacks.context, ColourOf(LogKind::Talk), text);
                sent.insert(text);
            }
            ASSERT_TRUE(FlushTerminalView(view, 10000));
            screen = Drain(fds[0]);  // read again at last
            callbacks.append(callbacks.context, ColourOf(LogKind::System), "last");
            ASSERT_TRUE(FlushTerminalView(view, 10000));
            screen += Drain(fds[0]);
        }
        close(fds[0]);
        close(fds[1]);

        const std::string opening = "(表示が追いつかず ";
        long whole = 0, inNotices = 0;
        std::size_t start = 0;
        for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = screen.substr(start, end - start);
            if (sent.count(line) == 1) {
                ++whole;
            } else if (line.starts_with(opening)) {
                inNotices += std::stol(line.substr(opening.size()));
            } else if (line != "last") {  // a line the pipe took only in part
                EXPECT_TRUE(line.starts_with("m") && line.size() < c.size) << line.substr(0, 40);
            }
        }
        EXPECT_EQ(start, screen.size()) << "the screen ends inside a line";
        EXPECT_GT(inNotices, 0) << "the pipe never filled";
        EXPECT_EQ(whole + inNotices, c.count);
        EXPECT_TRUE(screen.ends_with(" 行を省略)\nlast\n")) << screen.substr(screen.size() > 60 ? screen.size() - 60 : 0);
    }
}

// The queue is bounded in the window's unit, the code page 932 bytes of each message and
// one for its break, not in the UTF-8 the screen gets (half as long again for kanji);
// and the notice counts the lines left out. The pipe is full and blocking, so the
// writer waits in its first write and the rest stays queued. The writer thread may take
// that first line at any moment of the offering, before the queue fills or after some
// lines were left out (then a notice and one more line follow them): one more may be
// kept, and every line offered is either on the screen or counted in a notice.
TEST(TerminalView, TheQueueIsBoundedInTheWindowsUnitAndTheNoticeCountsLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '\n');
    while (write(fds[1], filler.data(), filler.size()) > 0) {
    }
    while (write(fds[1], "\n", 1) > 0) {
    }
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);

    std::string kanji;
    for (int i = 0; i < 500; ++i) kanji += "\x8A\xBF";  // 漢
    constexpr long kFits = static_cast<long>(kScreenBacklogBytes / 1001);
    constexpr long kOffered = kFits + 40;
    std::string screen;
    {
        TerminalView view{fds[1], false};
        ASSERT_TRUE(StartTerminalView(view));
        const LogView callbacks = AsLogView(view);
        for (long i = 0; i < kOffered; ++i)
            callbacks.append(callbacks.context, ColourOf(LogKind::Talk), kanji);
        // Larger than the room the kanji leave (under 1001 bytes): two lines left out.
        const std::string twoLines = std::string(600, 'a') + "\r\n" + std::string(600, 'b');
        callbacks.append(callbacks.context, ColourOf(LogKind::Talk), twoLines);
        std::thread reader([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            char chunk[65536];
            while (!screen.ends_with("last\n") && std::chrono::steady_clock::now() < deadline) {
                pollfd readable{fds[0], POLLIN, 0};
                if (poll(&readable, 1, 100) != 1) continue;
                const ssize_t got = read(fds[0], chunk, sizeof chunk);
                if (got <= 0) break;
                screen.append(chunk, static_cast<std::size_t>(got));
            }
        });
        const bool flushed = FlushTerminalView(view, 10000);
        callbacks.append(callbacks.context, ColourOf(LogKind::System), "last");
        EXPECT_TRUE(flushed && FlushTerminalView(view, 10000));
        reader.join();
    }
    close(fds[0]);
    close(fds[1]);

    const std::string kanjiLine = Cp932ToUtf8(kanji);
    const std::string opening = "(表示が追いつかず ";
    long kept = 0, inNotices = 0, others = 0;
    bool twoLinesShown = false;
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = screen.substr(start, end - start);
        if (line == kanjiLine) {
            ++kept;
        } else if (line.starts_with(opening)) {
            const long count = std::stol(line.substr(opening.size()));
            EXPECT_EQ(line, Cp932ToUtf8(DroppedLinesText(count)));
            inNotices += count;
        } else if (line == std::string(600, 'a')) {
            twoLinesShown = true;
        } else if (!line.empty() && line != std::string(600, 'b') && line != "last") {
            ++others;
        }
    }
    EXPECT_TRUE(kept == kFits || kept == kFits + 1) << kept << " kept, " << kFits << " fit";
    // The two-line message counts as two lines, shown or left out.
    EXPECT_EQ(kept + inNotices + (twoLinesShown ? 2 : 0), kOffered + 2);
    EXPECT_GT(inNotices, 2) << "the queue never filled";
    EXPECT_EQ(others, 0);
    // Whatever was left out after the last line shown is told before "last".
    EXPECT_TRUE(screen.ends_with(twoLinesShown ? std::string(600, 'b') + "\nlast\n"
                                               : std::string(" 行を省略)\nlast\n")))
        << screen.substr(screen.size() > 80 ? screen.size() - 80 : 0);
}

}  // namespace
