// The text of the refusal file, which the operator may read and edit: one IPv4 or IPv6
// address or prefix per line, blanks around it ignored, '#' starting a comment (a whole
// line or the rest of one), LF or CR LF line ends, ASCII (Shift_JIS in comments), a UTF-8
// byte order mark at the start belonging to no line. The
// operator's actions edit the text line by line, so comments and other lines keep their
// bytes and places. Pure text work, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/address_prefix.h"

struct RefusalFileLine {
    int number;        // from 1
    std::string text;  // the line without its line end
    PrefixRead why = PrefixRead::NoPrefix;  // why it is no rule
    AddressPrefix network;  // for HostBitsSet and WholeFamily: the network it would be
};

struct RefusalFileRules {
    std::vector<AddressPrefix> prefixes;   // in file order, each once (its first line)
    std::vector<int> numbers;              // the line of each prefix
    std::vector<RefusalFileLine> broken;   // lines that hold something else
};

RefusalFileRules ReadRefusalRules(std::string_view bytes);

// `bytes` with a line for `prefix` added at the end, in the line end the file uses (a
// new file starts with a comment saying what it is).
std::string WithRefusalAdded(std::string_view bytes, const AddressPrefix& prefix);

// `bytes` without the lines that give exactly `prefix`. Every other line reads as it did:
// when a line that begins with the mark's bytes comes to the start of a file that had no
// mark, a mark is put before it, so that its bytes stay part of that line.
std::string WithRefusalRemoved(std::string_view bytes, const AddressPrefix& prefix);
