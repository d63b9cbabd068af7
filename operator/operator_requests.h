// What the running kestavord answers on its operator socket: one request line ("list",
// "participants", "refusals", "remove ID", "refuse ADDRESS[/BITS]", "allow ADDRESS[/BITS]")
// in, one reply out, in UTF-8 for grep and awk. Listings are one record a line, fields
// separated by tabs, a value's backslash, tab, line breaks and control characters written
// as escapes so that a record stays one line. Any thread; the room locks itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Room;

struct OperatorReply {
    bool done = false;
    std::string out;  // for the command's standard output
    std::string err;  // for its standard error: why it was not done, or a warning beside it
};

// Answers `request` (without its line break) for `actor` ("user NAME (uid N)").
OperatorReply AnswerOperator(Room& room, std::string_view request, const char* actor);

// `value` (UTF-8) as one field: '\\' as "\\\\", tab "\\t", LF "\\n", CR "\\r", and every
// other C0 or C1 control character and DEL as "\\xHH" (C1 as the code point, "\\x9b").
std::string EscapedField(std::string_view value);

// The reply on the wire: "STATUS OUTLENGTH\n", the output, then the error text; STATUS is
// the command's exit status, 0 done or 1 not. ReadReply takes it apart; false when the
// bytes are no such reply.
std::string ReplyBytes(const OperatorReply& reply);
bool ReadReply(std::string_view bytes, OperatorReply& reply);

// The operand of `remove`: a line's id, decimal digits. False, with the reason (UTF-8),
// when it is none; the command line refuses it before asking, the server again.
bool ReadLineId(std::string_view operand, std::uint64_t& id, std::string& why);

// Where the socket is: the server's working directory, or the service's runtime directory.
inline constexpr const char* kOperatorSocketName = "kestavord.sock";
inline constexpr const char* kServiceOperatorSocket = "/run/kestavor/kestavord.sock";
// The packaged service's user (its unit's DynamicUser takes the unit's name).
inline constexpr const char* kServiceUser = "kestavord";
