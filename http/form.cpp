// Form values are decoded where they lie in the receive buffer; decoding only ever
// shortens a text, so no copy is needed.
#include "http/form.h"

#include <cstring>

#include "platform/ascii.h"

namespace {

// Case counts here. The loop stops at the first difference or at the end of `a`, so the last
// comparison holds only when both texts end together: "Name" against "Names" compares '\0' with
// 's'.
bool Equals(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// A malformed hex digit counts as 0, so a bad escape still yields one byte.
unsigned HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return 0;
}

char* FindPairEnd(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '&' || *text == '\r' || *text == '\n') return text;
    }
    return nullptr;
}

}  // namespace

// The query is cut off before the method is looked at, so a POST loses its query too and takes its
// parameters from the body alone. DispatchRequest compares `uri` with its routes only after this
// cut.
char* SelectParameters(Request& request) {
    char* query = nullptr;
    for (char* p = request.uri; p != nullptr && *p != '\0'; ++p) {
        if (*p == '?') {
            *p = '\0';
            query = p + 1;
            break;
        }
    }
    if (request.method != nullptr && EqualsIgnoringAsciiCase(request.method, "POST")) {
        return request.body;
    }
    return query;
}

// The values point into `text`, which must outlive `form`. Of repeated names the last wins, and
// "Name=" gives an empty value, while "Name" without '=' is skipped.
void ParseForm(char* text, FormFields& form) {
    char* rest = text;
    while (rest != nullptr && *rest != '\0') {
        char* pair = rest;
        char* end = FindPairEnd(pair);
        if (end != nullptr) {
            *end = '\0';
            rest = end + 1;
        } else {
            rest = nullptr;
        }
        char* equals = std::strchr(pair, '=');
        if (equals == nullptr) continue;
        *equals = '\0';
        char* value = equals + 1;
        // Decoded only after the pair is split, so an escaped separator stays in the value:
        // "Msg=a%26b" gives "a&b".
        UrlDecode(value);
        if (Equals(pair, "Name")) {
            form.name = value;
        } else if (Equals(pair, "Msg")) {
            form.msg = value;
        } else if (Equals(pair, "Col")) {
            form.col = value;
        }
    }
}

void UrlDecode(char* text) {
    const char* in = text;
    char* out = text;
    // "%41+%%" becomes "A %". The checks for '\0' come before the bytes behind it are read, so a
    // cut escape stays within the text: a final "%" is kept, and a final "%4" gives "4".
    while (*in != '\0') {
        if (*in == '+') {
            *out++ = ' ';
            in += 1;
        } else if (*in != '%') {
            *out++ = *in++;
        } else if (in[1] == '\0') {
            *out++ = '%';
            in += 1;
        } else if (in[1] == '%') {
            *out++ = '%';
            in += 2;
        } else if (in[2] == '\0') {
            *out++ = in[1];
            in += 2;
        } else {
            *out++ = static_cast<char>((HexValue(in[1]) * 16u + HexValue(in[2])) & 0xFFu);
            in += 3;
        }
    }
    *out = '\0';
}
