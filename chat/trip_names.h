// The names a request enters or posts under, once trips are read: with the "Trips"
// option on, a form's Name is replaced by the name as shown (NameWithTrip), so that
// the secret after its '#' reaches no page, record or view; and the operator's reserved
// names ("ReservedNames") are kept for the trip codes the operator gave each. Runs on
// connection workers, before the actions; reads the settings and the trip key.
#pragma once

#include <string_view>

#include "chat/trip_code.h"

struct FormFields;
struct Room;

// Whether `name` may go under its name: false when its name part is one of the
// `reserved` list's names (comma-separated "名前◆code" entries, blanks around them
// ignored; an entry without a code reserves the name for nobody) and its code is not
// one that entry gives. Pure text work.
bool MayUseName(const TrippedName& name, std::string_view reserved);

// Puts the name as shown in `form.name`, and what the room's forms carry in `form.pass`
// and the trip's bytes in `form.tripBytes`, with `name` holding the texts. Without the
// option the name stays as it came. Returns false when the name is reserved for
// another trip. A form without a name is left as it is.
bool TakeTrippedName(Room& room, FormFields& form, TrippedName& name);
