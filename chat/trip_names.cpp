#include "chat/trip_names.h"

#include <memory>
#include <string>

#include "chat/form_fields.h"
#include "chat/room.h"
#include "chat/trip_key.h"
#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/shift_jis.h"

namespace {

// Where the first "◆" of `entry` begins, found character by character (its bytes may
// also span two characters), or npos.
std::size_t FindTripMark(std::string_view entry) {
    for (std::size_t at = 0; at < entry.size(); at += CharacterLength(entry, at)) {
        if (entry.substr(at, kTripMark.size()) == kTripMark) return at;
    }
    return std::string_view::npos;
}

}  // namespace

bool MayUseName(const TrippedName& name, std::string_view reserved) {
    // Blanks around a name do not show on a page (HTML folds them), so " 主催者" is 主催者
    // to the eye and to this check. A blank is never a trail byte of code page 932.
    const std::string_view part = TrimBlanks(NamePart(name));
    const std::string_view code = TripCode(name);
    bool reservedName = false;
    // ',' is never a trail byte, so each one ends an entry.
    while (!reserved.empty()) {
        const std::size_t comma = reserved.find(',');
        const std::string_view entry = TrimBlanks(reserved.substr(0, comma));
        reserved = comma == std::string_view::npos ? std::string_view() : reserved.substr(comma + 1);
        const std::size_t mark = FindTripMark(entry);
        if (entry.substr(0, mark) != part || entry.empty()) continue;
        reservedName = true;
        if (mark != std::string_view::npos && !code.empty() &&
            entry.substr(mark + kTripMark.size()) == code) {
            return true;
        }
    }
    return !reservedName;
}

bool TakeTrippedName(Room& room, FormFields& form, TrippedName& name) {
    if (IsEmpty(form.name)) return true;
    if (room.settings->trips.load() != 0) {
        const std::shared_ptr<const TripKey> key =
            room.tripKeys != nullptr ? TakeTripKey(*room.tripKeys) : nullptr;
        name = NameWithTrip(form.name, key.get());
    } else {
        name.shown = form.name;
        name.carried = form.name;
    }
    form.name = name.shown.data();
    form.pass = name.carried.data();
    form.tripBytes = name.tripBytes;
    return MayUseName(name, *room.settings->reservedNames.Get());
}
