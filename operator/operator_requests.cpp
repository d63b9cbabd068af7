#include "operator/operator_requests.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <vector>

#include "chat/message_ring.h"
#include "chat/moderation.h"
#include "chat/participants.h"
#include "chat/room.h"
#include "platform/codepage.h"
#include "platform/control_characters.h"
#include "platform/local_time.h"
#include "platform/screen_text.h"

namespace {

// A time as the operator's clock shows it; empty for a line that has no time.
std::string LocalTime(std::time_t when) {
    if (when == 0) return {};
    char text[kLocalDateTimeSize];
    return std::string(text, LocalDateTime(when, text));
}

// One record: the fields as given (already escaped or plain numbers), tab-separated.
std::string Record(std::initializer_list<std::string> fields) {
    std::string line;
    const char* separator = "";
    for (const std::string& field : fields) {
        line += separator;
        line += field;
        separator = "\t";
    }
    return line + "\n";
}

// A held Shift_JIS text as a field.
std::string Field(std::string_view cp932) { return EscapedField(ScreenText(cp932)); }

OperatorReply Listed(std::string out) { return {true, std::move(out), {}}; }

OperatorReply Refused(std::string why) { return {false, {}, std::move(why) + "\n"}; }

OperatorReply FromResult(const ModerationResult& result) {
    OperatorReply reply{result.done, {}, {}};
    if (!result.reason.empty()) reply.err = Cp932ToUtf8(result.reason) + "\n";
    return reply;
}

std::string ListLines(Room& room) {
    std::string out;
    for (const RingLineInfo& line : ListRingLines(*room.ring)) {
        out += Record({std::to_string(line.id), LocalTime(line.when),
                       line.kind == RingLineKind::Entry ? "entry" : "talk",
                       Field(line.address), Field(line.name), Field(line.text)});
    }
    return out;
}

std::string ListTheParticipants(Room& room) {
    std::string out;
    for (const ParticipantInfo& seen : ListParticipants(*room.participants)) {
        out += Record({Field(seen.name), Field(seen.address), LocalTime(seen.firstSeen),
                       LocalTime(seen.lastSeen), std::to_string(seen.linesPosted),
                       Field(seen.userAgent)});
    }
    return out;
}

std::string ListTheRefusals(Room& room) {
    std::string out;
    for (const std::string& rule : ListRefusals(room)) out += Field(rule) + "\n";
    return out;
}

}  // namespace

OperatorReply AnswerOperator(Room& room, std::string_view request, const char* actor) {
    const std::size_t space = request.find(' ');
    const std::string_view word = request.substr(0, space);
    const bool hasOperand = space != std::string_view::npos;
    const std::string operand(hasOperand ? request.substr(space + 1) : std::string_view());
    if (!hasOperand) {
        if (word == "list") return Listed(ListLines(room));
        if (word == "participants") return Listed(ListTheParticipants(room));
        if (word == "refusals") return Listed(ListTheRefusals(room));
    } else if (word == "remove") {
        std::uint64_t id = 0;
        std::string why;
        if (!ReadLineId(operand, id, why)) return Refused(why);
        return FromResult(RemoveLine(room, id, actor));
    } else if (word == "refuse") {
        return FromResult(RefuseAddress(room, operand.c_str(), actor));
    } else if (word == "allow") {
        return FromResult(AllowAddress(room, operand.c_str(), actor));
    }
    return Refused("知らない要求です: " + EscapedField(request.substr(0, 64)));
}

bool ReadLineId(std::string_view operand, std::uint64_t& id, std::string& why) {
    const char* end = operand.data() + operand.size();
    const auto parsed = std::from_chars(operand.data(), end, id);
    if (!operand.empty() && parsed.ec == std::errc() && parsed.ptr == end) return true;
    why = "行の番号ではありません: " + EscapedField(operand);
    return false;
}

std::string EscapedField(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(value[at]);
        unsigned control = 0x100;  // none
        if (IsC0OrDelete(byte)) control = byte;
        else if (StartsC1Control(value, at)) control = static_cast<unsigned char>(value[++at]);
        if (byte == '\\') out += "\\\\";
        else if (control == '\t') out += "\\t";
        else if (control == '\n') out += "\\n";
        else if (control == '\r') out += "\\r";
        else if (control != 0x100) out += {'\\', 'x', kHex[control >> 4], kHex[control & 0xF]};
        else out += static_cast<char>(byte);
    }
    return out;
}

std::string ReplyBytes(const OperatorReply& reply) {
    return (reply.done ? "0 " : "1 ") + std::to_string(reply.out.size()) + "\n" + reply.out +
           reply.err;
}

bool ReadReply(std::string_view bytes, OperatorReply& reply) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || end < 3 || bytes[1] != ' ') return false;
    if (bytes[0] != '0' && bytes[0] != '1') return false;
    std::size_t length = 0;
    const char* first = bytes.data() + 2;
    const char* last = bytes.data() + end;
    const auto parsed = std::from_chars(first, last, length);
    if (parsed.ec != std::errc() || parsed.ptr != last || length > bytes.size() - end - 1)
        return false;
    reply.done = bytes[0] == '0';
    reply.out = std::string(bytes.substr(end + 1, length));
    reply.err = std::string(bytes.substr(end + 1 + length));
    return true;
}
