// What a request's headers say about where it comes from: the participant's address when
// the peer is the operator's own proxy (X-Forwarded-For), and whether a page of another
// site made the browser send it (Sec-Fetch-Site). Runs on the connection's worker, after
// the reader has filled the record.
#pragma once

#include "chat/request.h"
#include "platform/address_text.h"

// What a TrustedProxy text makes of the proxy: trusted at the address written to `out`
// (CanonicalAddressText's form), or why nobody is trusted: no proxy named (empty), a
// text that is no IPv4 or IPv6 address, or an unspecified address ("0.0.0.0", "::"),
// which is what a peer shows as when its address could not be obtained. Any thread.
enum class ProxyTrust { Trusted, NoneNamed, NoAddress, Unspecified };
ProxyTrust TrustedProxyAddress(const char* text, char (&out)[kAddressTextSize]);

// When the peer (`peerAddress`) is exactly the proxy `trustedProxy` trusts, replaces `peerAddress` with the last element of the one X-Forwarded-For line,
// blanks around it ignored, if it is an IPv4 or IPv6 address; in AddressText's form. Any
// other case (no proxy, another peer, no such line or several, an empty, malformed or
// over-long element) leaves the peer's own address, so that no client names itself.
void TakeForwardedAddress(Request& request, const char* trustedProxy);

// True when Sec-Fetch-Site says "cross-site": a page of another site made the visitor's
// browser send the request, so it must not post in the visitor's name. Same-site,
// same-origin, none and no header at all are not.
bool IsCrossSite(const Request& request);
