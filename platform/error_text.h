// The system's reason for a failed call, as the operator is shown it: the C library's
// text for the errno value taken where the call failed, alone or after the call's name
// (e.g. "bind: Address already in use"). Always the C locale's English text, whatever
// locale the process runs in, so that it is ASCII, and so Shift_JIS, in every record.
// Safe on any thread.
#pragma once

#include <errno.h>

#include <string>

std::string ErrorText(int error);
std::string SystemReason(const char* call, int error = errno);
