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

}  // namespace

ProxyTrust TrustedProxyAddress(const char* text, char (&out)[kAddressTextSize]) {
    if (text[0] == '\0') return ProxyTrust::NoneNamed;
    if (!CanonicalAddressText(text, out)) return ProxyTrust::NoAddress;
    if (std::strcmp(out, "0.0.0.0") == 0 || std::strcmp(out, "::") == 0) {
        return ProxyTrust::Unspecified;
    }
    return ProxyTrust::Trusted;
}

void TakeForwardedAddress(Request& request, const char* trustedProxy) {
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
    return request.fetchSite != nullptr &&
           EqualsIgnoringAsciiCase(TrimBlanks(request.fetchSite), "cross-site");
}
