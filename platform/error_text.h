// The system's reason for a failed call, as the operator is shown it: the call's name and
// strerror's text, e.g. "bind: Address already in use". Taken where the call failed, on
// any thread (strerror_r).
#pragma once

#include <errno.h>

#include <string>

std::string SystemReason(const char* call, int error = errno);
