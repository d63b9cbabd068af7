// Arbitrary Origin, Referer and Host values through IsCrossSite, each copied to exactly
// its size (so the address sanitizer sees a read past its end), with no Sec-Fetch-Site so
// that the URL's host alone decides. The oracle is the rule's consequences: no Origin and
// no Referer is never cross-site; a Host that the room's own Origin matches is matched
// again whatever the scheme's and name's case and the port, by a Referer with any path,
// and by an Origin beside any Referer; an Origin with a path, or naming a longer name,
// is another site.

#include <memory>
#include <string>
#include <string_view>

#include "http/request.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "http/request_origin.h"

namespace {

struct Value {
    explicit Value(std::string_view text) : bytes(std::make_unique<char[]>(text.size() + 1)) {
        if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
        bytes[text.size()] = '\0';
    }
    std::unique_ptr<char[]> bytes;
};

bool CrossSite(const std::string* origin, const std::string* referer, std::string_view host) {
    Value h(host);
    std::unique_ptr<Value> o, r;
    Request request;
    request.host = h.bytes.get();
    if (origin != nullptr) {
        o = std::make_unique<Value>(*origin);
        request.origin = o->bytes.get();
    }
    if (referer != nullptr) {
        r = std::make_unique<Value>(*referer);
        request.referer = r->bytes.get();
    }
    return IsCrossSite(request);
}

std::string SwappedCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string FuzzCrossSite(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));  // a header value holds no zero byte
    // Three lines: a URL, a Host, and the rest for a path.
    const std::size_t a = input.find('\n');
    const std::string url(input.substr(0, a));
    const std::string_view rest = a == std::string_view::npos ? "" : input.substr(a + 1);
    const std::size_t b = rest.find('\n');
    const std::string host(rest.substr(0, b));
    const std::string path(b == std::string_view::npos ? "" : rest.substr(b + 1));
    const std::string shown = " with Host '" + fuzzsupport::Visible(host) + "'";

    // Anything at all, as Origin and as Referer: only the sanitizers judge these.
    CrossSite(&url, nullptr, host);
    CrossSite(nullptr, &url, host);
    if (CrossSite(nullptr, nullptr, host)) return "no Origin and no Referer was cross-site" + shown;

    // The Host's name without its blanks and port, as the room's own Origin writes it.
    std::string name = host;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    if (const std::size_t colon = name.rfind(':');
        colon != std::string::npos && name.back() != ']') {
        name.erase(colon);
    }
    const std::string own = "http://" + name;
    if (CrossSite(&own, nullptr, host)) return {};  // a Host the rule does not take
    for (const std::string& same :
         {"HTTPS://" + SwappedCase(name) + ":8443", std::string(" \t") + own + " "}) {
        if (CrossSite(&same, nullptr, host)) {
            return "Origin '" + fuzzsupport::Visible(same) + "' was another site" + shown;
        }
    }
    const std::string referer = own + "/" + path;
    if (CrossSite(nullptr, &referer, host)) {
        return "Referer '" + fuzzsupport::Visible(referer) + "' was another site" + shown;
    }
    if (CrossSite(&own, &url, host)) return "the Origin did not decide over the Referer" + shown;
    const std::string withPath = own + "/" + path;
    if (!CrossSite(&withPath, nullptr, host)) return "an Origin with a path was the room's" + shown;
    const std::string longer = "http://x" + name;
    if (!CrossSite(&longer, nullptr, host)) return "Origin '" + longer + "' was the room's" + shown;
    return {};
}
