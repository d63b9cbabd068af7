#include "http/request_origin.h"

#include <cstring>
#include <string_view>

#include "platform/address_text.h"
#include "platform/ascii.h"

namespace {

// The peer is the trusted proxy. An unspecified address ("0.0.0.0", "::") is never
// trusted: it is what the peer shows as when its address could not be obtained.
bool IsTrustedPeer(const Request& request, const char* trustedProxy) {
    char proxy[kAddressTextSize];
    if (!CanonicalAddressText(trustedProxy, proxy)) return false;
    if (std::strcmp(proxy, "0.0.0.0") == 0 || std::strcmp(proxy, "::") == 0) return false;
    return std::strcmp(proxy, request.peerAddress) == 0;
}

}  // namespace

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
