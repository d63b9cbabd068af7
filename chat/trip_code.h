// Trips: a name typed "名前#秘密" is shown as "名前◆" and a short code computed from the
// secret and the room's own key, so that a name with its code can only be shown by who
// knows the secret; the secret itself goes no further than this function. Pure work
// on Shift_JIS bytes (HMAC-SHA256 from libcrypto), safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kTripKeySize = 32;
using TripKey = std::array<unsigned char, kTripKeySize>;

inline constexpr std::size_t kTripCodeLength = 10;  // 60 bits: out of reach of a search
inline constexpr std::string_view kTripMark = "\x81\x9F";     // ◆ in code page 932
inline constexpr std::string_view kTypedMark = "\x81\x9E";    // ◇, what a typed ◆ becomes
inline constexpr std::size_t kShownNameLimit = 1023;          // bytes, as every stored text

struct TrippedName {
    // What pages, records and the operator see: the name, and "◆" and the code when the
    // name had a secret; at most kShownNameLimit bytes, the code always whole.
    std::string shown;
    std::size_t tripBytes = 0;  // "◆" and the code at the end of `shown`; 0 without a trip
    // What the room's own forms carry on to the next post: the name and "##" and a pass
    // made from the secret (the pass gives the same code, the secret stays unknown), or
    // `shown` without a trip.
    std::string carried;
};

// The name before the first '#' (0x23 is never a trail byte in code page 932, so every
// '#' byte begins a character) that does not begin a numeric character reference such
// as "&#128512;", which is how a browser sends an emoji typed into the name; with each typed "◆" shown as "◇" so that only a code
// made here follows a "◆". A secret after the '#' gives the trip; one that begins with
// '#' is a pass carried from the room's own form. An empty secret or pass gives none,
// and so does a null `key` (no room key could be had): the name alone is shown.
TrippedName NameWithTrip(std::string_view typed, const TripKey* key);

// The name part and the code of `shown` (empty code without a trip).
std::string_view NamePart(const TrippedName& name);
std::string_view TripCode(const TrippedName& name);
