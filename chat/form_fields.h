// The three form values the room's actions and pages read: Name, Msg and Col, as the
// HTTP layer decoded them from a request. Each is a zero-terminated view into the
// connection's receive buffer (nullptr when absent) and lives as long as the connection.
// Owned by the connection's worker.
#pragma once

struct FormFields {
    char* name = nullptr;  // "Name"
    char* msg = nullptr;   // "Msg"
    char* col = nullptr;   // "Col"
};

// A value that is absent or empty: both count as not given.
inline bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }
