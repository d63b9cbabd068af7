// The system's reason for a failed call, as the operator is shown it: strerror's text for
// the errno value taken where the call failed, alone or after the call's name (e.g.
// "bind: Address already in use"). Safe on any thread (strerror_r).
#pragma once

#include <errno.h>

#include <string>

std::string ErrorText(int error);
std::string SystemReason(const char* call, int error = errno);
