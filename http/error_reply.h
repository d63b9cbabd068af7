// The plain-text error replies ("HTTP/1.0 404 Not Found" and so on). Runs on workers.
#pragma once

#include "http/request.h"

// Sends the header and the reason text; a status outside the table goes as 500.
void SendErrorReply(int connection, StatusCode status);
