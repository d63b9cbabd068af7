// The system's reason for a failed call, as the operator reads it: the text strerror
// gives for the errno value taken where the call failed. Safe on any thread.
#pragma once

#include <string>

std::string ErrorText(int error);
