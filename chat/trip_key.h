// The room's own trip key: 32 random bytes kept in a file beside the refusal file (the
// service's state directory when packaged), made at the first start with trips on and
// read at every later one, so that one secret gives one code in every run. Loaded on
// the control thread at each start; workers take a copy of it under its lock. The key
// never reaches a record, a page or a view; the file is made with mode 0600.
#pragma once

#include <memory>
#include <string>

#include "chat/trip_code.h"
#include "platform/thread_safety.h"

struct Room;

class TripKeyStore {
    mutable Mutex lock;
    std::shared_ptr<const TripKey> key GUARDED_BY(lock);  // null: no key in force

    friend std::shared_ptr<const TripKey> TakeTripKey(const TripKeyStore& store);
    friend void PutTripKey(TripKeyStore& store, std::shared_ptr<const TripKey> key);
};

std::shared_ptr<const TripKey> TakeTripKey(const TripKeyStore& store);
void PutTripKey(TripKeyStore& store, std::shared_ptr<const TripKey> key);

// The key file for the refusal file at `refusalFile`: "trips.key" in the same folder.
std::string TripKeyFile(const std::string& refusalFile);

// At every start and reset: with trips on, the key of the key file, made first when
// there is none; a file that cannot be read, made or used is said in one System record,
// and names then show no trip. With trips off no key is kept and no file is made.
void LoadTripKey(Room& room);
