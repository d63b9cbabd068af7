// Checks a complete request, decodes its form and runs one of the routes "/", "/top"
// and "/log", which send their pages themselves. Runs on the connection's worker.
#pragma once

#include "http/request.h"

struct Room;

// 0 when a route answered (failed sends included); 400, 403, 404 or 405 otherwise.
StatusCode DispatchRequest(Room& room, int connection, Request& request);
