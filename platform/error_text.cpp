#include "platform/error_text.h"

#include <string.h>

std::string SystemReason(const char* call, int error) {
    char text[256];
    // The GNU strerror_r: returns the text, which may or may not be in `text`.
    const char* reason = strerror_r(error, text, sizeof text);
    return std::string(call) + ": " + reason;
}
