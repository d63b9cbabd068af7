#include "platform/error_text.h"

#include <string.h>

std::string ErrorText(int error) {
    char buffer[256];
    // GNU strerror_r: the text may be a static one rather than `buffer`; never fails.
    return strerror_r(error, buffer, sizeof buffer);
}
