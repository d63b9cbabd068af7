#include "platform/error_text.h"

#include <string.h>

// The window's toolkit sets the desktop's locale, where strerror would answer in the
// desktop's language and encoding (UTF-8 Japanese, say), which no record may hold; and
// converting a translation could only lose what code page 932 lacks. strerrordesc_np
// reads no locale at all.
std::string ErrorText(int error) {
    if (const char* text = strerrordesc_np(error)) return text;
    return "Unknown error " + std::to_string(error);  // as strerror says it there
}

std::string SystemReason(const char* call, int error) {
    return std::string(call) + ": " + ErrorText(error);
}
