#include "chat/trip_code.h"

#include <cctype>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/shift_jis.h"

namespace {

constexpr std::size_t kPassBytes = 15;  // 120 bits, 20 characters of the pass alphabet

// Each code's characters are single bytes that need no escape in HTML, a form or a record.
constexpr char kCodeAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr char kPassAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// HMAC-SHA256 of `purpose`, a zero byte and `text` under `key`: one key, two uses kept apart.
std::array<unsigned char, 32> Mac(const TripKey& key, std::string_view purpose,
                                  std::string_view text) {
    std::string message(purpose);
    message.push_back('\0');
    message.append(text);
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
         &length);
    return digest;
}

// The first `count` groups of six bits of `bytes`, as characters of `alphabet`.
std::string SixBitText(const std::array<unsigned char, 32>& bytes, std::size_t count,
                       const char* alphabet) {
    std::string text;
    for (std::size_t group = 0; group < count; ++group) {
        const std::size_t bit = group * 6;
        const unsigned pair = (static_cast<unsigned>(bytes[bit / 8]) << 8) | bytes[bit / 8 + 1];
        text.push_back(alphabet[(pair >> (10 - bit % 8)) & 0x3F]);
    }
    return text;
}

// The name as shown: each "◆" as "◇".
std::string ShownPart(std::string_view name) {
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = CharacterLength(name, at);
        const std::string_view character = name.substr(at, length);
        shown.append(character == kTripMark ? kTypedMark : character);
        at += length;
    }
    return shown;
}

// Cuts `shown` to `limit` bytes after a whole character. Before a trip, a lead byte left
// without its trail byte at the end goes too, as it would take the mark's first byte.
void FitName(std::string& shown, std::size_t limit, bool tripFollows) {
    shown.resize(CutAtCharacter(shown, limit));
    if (!tripFollows || shown.empty()) return;
    std::size_t last = 0;
    for (std::size_t at = 0; at < shown.size(); at += CharacterLength(shown, at)) last = at;
    if (last + 1 == shown.size() && IsLeadByte(shown[last])) shown.pop_back();
}

// Whether the '#' at `at` begins a numeric character reference ("&#128049;",
// "&#x1F431;"): the form a browser sends a character outside Shift_JIS in. '&' (0x26)
// is never a trail byte either, so the bytes are the characters they look like.
bool BeginsReference(std::string_view typed, std::size_t at) {
    if (at == 0 || typed[at - 1] != '&') return false;
    std::size_t digits = at + 1;
    const bool hex = digits < typed.size() && (typed[digits] == 'x' || typed[digits] == 'X');
    if (hex) ++digits;
    std::size_t end = digits;
    while (end < typed.size() &&
           (hex ? std::isxdigit(static_cast<unsigned char>(typed[end])) != 0
                : typed[end] >= '0' && typed[end] <= '9'))
        ++end;
    return end > digits && end < typed.size() && typed[end] == ';';
}

// The first '#' that is no part of a character reference, or npos.
std::size_t TripSeparator(std::string_view typed) {
    for (std::size_t at = typed.find('#'); at != std::string_view::npos;
         at = typed.find('#', at + 1)) {
        if (!BeginsReference(typed, at)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

TrippedName NameWithTrip(std::string_view typed, const TripKey* key) {
    const std::size_t hash = TripSeparator(typed);
    const std::string_view secret =
        hash == std::string_view::npos ? std::string_view() : typed.substr(hash + 1);
    std::string_view pass;
    std::string madePass;
    if (!secret.empty() && secret[0] == '#') {
        pass = secret.substr(1);
    } else if (!secret.empty() && key != nullptr) {
        madePass = SixBitText(Mac(*key, "pass", secret), kPassBytes * 8 / 6, kPassAlphabet);
        pass = madePass;
    }
    TrippedName name;
    if (pass.empty() || key == nullptr) {
        name.shown = ShownPart(typed.substr(0, hash));
        FitName(name.shown, kShownNameLimit, false);
        name.carried = name.shown;
        return name;
    }
    std::string trip(kTripMark);
    trip += SixBitText(Mac(*key, "trip", pass), kTripCodeLength, kCodeAlphabet);
    name.shown = ShownPart(typed.substr(0, hash));
    // A name that fits only without its trip gives way, never the code.
    FitName(name.shown, kShownNameLimit - trip.size(), true);
    name.carried = name.shown + "##" + std::string(pass);
    name.shown += trip;
    name.tripBytes = trip.size();
    return name;
}

std::string_view NamePart(const TrippedName& name) {
    return std::string_view(name.shown).substr(0, name.shown.size() - name.tripBytes);
}

std::string_view TripCode(const TrippedName& name) {
    if (name.tripBytes == 0) return {};
    return std::string_view(name.shown).substr(name.shown.size() - name.tripBytes + kTripMark.size());
}
