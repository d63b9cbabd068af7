#include "http/request_origin.h"

#include <cstring>
#include <string_view>

#include "platform/address_text.h"
#include "platform/ascii.h"

namespace {

// The peer is the trusted proxy.
bool IsTrustedPeer(const Request& request, const char* trustedProxy) {
    char proxy[kAddressTextSize];
    if (TrustedProxyAddress(trustedProxy, proxy) != ProxyTrust::Trusted) return false;
    return std::strcmp(proxy, request.peerAddress) == 0;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOneOf(char c, const char* marks) { return c != '\0' && std::strchr(marks, c) != nullptr; }

// A character of a host name as a URL writes it: letters, digits, and the marks
// unreserved or sub-delimiting in a URL, '%' of an escape among them. Browsers write a
// name outside ASCII in its ASCII form, in Host as in Origin and Referer.
bool IsNameCharacter(char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || IsOneOf(c, "-._~%!$&'()*+,;=");
}

bool IsSchemeCharacter(char c, bool first) {
    return IsAsciiLetter(c) || (!first && (IsAsciiDigit(c) || IsOneOf(c, "+-.")));
}

// The host of an authority "host[:port]": a name, or an IPv6 address in brackets
// (brackets kept), followed by an optional port of digits. Empty when the authority has
// another shape: a user part ("a@b"), blanks, an empty host, a port that is no number.
std::string_view HostOf(std::string_view authority) {
    std::size_t end = 0;
    if (!authority.empty() && authority.front() == '[') {
        end = authority.find(']');
        if (end == std::string_view::npos) return {};
        for (char c : authority.substr(1, end - 1)) {
            if (!IsNameCharacter(c) && c != ':') return {};
        }
        ++end;
    } else {
        while (end < authority.size() && IsNameCharacter(authority[end])) ++end;
    }
    const std::string_view host = authority.substr(0, end);
    std::string_view port = authority.substr(end);
    if (host.empty() || host == "[]") return {};
    if (port.empty()) return host;
    if (port.front() != ':') return {};
    for (char c : port.substr(1)) {
        if (!IsAsciiDigit(c)) return {};
    }
    return host;
}

// The host that a URL's "scheme://authority" start names, with what may follow the
// authority: nothing for an Origin, a path, query or fragment for a Referer. Empty
// when the text is no such URL ("null", a relative reference, a bad authority).
std::string_view HostOfUrl(std::string_view url, bool pathAllowed) {
    std::size_t scheme = 0;
    while (scheme < url.size() && IsSchemeCharacter(url[scheme], scheme == 0)) ++scheme;
    if (scheme == 0 || url.substr(scheme, 3) != "://") return {};
    const std::string_view rest = url.substr(scheme + 3);
    const std::size_t end = rest.find_first_of("/?#");
    if (end != std::string_view::npos && !pathAllowed) return {};
    return HostOf(rest.substr(0, end));
}

// Whether Origin, or failing it Referer, names another host than Host.
bool NamesAnotherHost(const Request& request) {
    std::string_view named;
    if (request.origin != nullptr) {
        named = HostOfUrl(TrimBlanks(request.origin), false);
    } else if (request.referer != nullptr) {
        named = HostOfUrl(TrimBlanks(request.referer), true);
    } else {
        return false;
    }
    const std::string_view host =
        request.host == nullptr ? std::string_view() : HostOf(TrimBlanks(request.host));
    return named.empty() || host.empty() || !EqualsIgnoringAsciiCase(named, host);
}

}  // namespace

ProxyTrust TrustedProxyAddress(const char* text, char (&out)[kAddressTextSize]) {
    if (text[0] == '\0') return ProxyTrust::NoneNamed;
    if (!CanonicalAddressText(text, out)) return ProxyTrust::NoAddress;
    if (std::strcmp(out, "0.0.0.0") == 0 || std::strcmp(out, "::") == 0) {
        return ProxyTrust::Unspecified;
    }
    return ProxyTrust::Trusted;
}

void UseForwardedAddress(Request& request, const char* trustedProxy) {
    if (request.forwardedForLines != 1 || !IsTrustedPeer(request, trustedProxy)) return;
    const std::string_view value(request.forwardedFor);
    const std::size_t comma = value.rfind(',');
    const std::string_view last =
        TrimBlanks(comma == std::string_view::npos ? value : value.substr(comma + 1));
    if (last.empty() || last.size() >= kAddressTextSize) return;
    char element[kAddressTextSize];
    std::memcpy(element, last.data(), last.size());
    element[last.size()] = '\0';
    char address[kAddressTextSize];
    if (CanonicalAddressText(element, address)) {
        std::memcpy(request.peerAddress, address, sizeof address);
    }
}

bool IsCrossSite(const Request& request) {
    if (request.fetchSite != nullptr) {
        // "same-site" is another origin of the same registrable domain: another site's
        // page all the same.
        const std::string_view site = TrimBlanks(request.fetchSite);
        if (!EqualsIgnoringAsciiCase(site, "same-origin") && !EqualsIgnoringAsciiCase(site, "none"))
            return true;
    }
    return NamesAnotherHost(request);
}
