// What a request's headers say about where it comes from: the participant's address when
// the peer is the operator's own proxy (X-Forwarded-For), and whether a page of another
// site made the browser send it (Sec-Fetch-Site, Origin, Referer against Host). Runs on
// the connection's worker, after the reader has filled the record.
#pragma once

#include "http/request.h"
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
void UseForwardedAddress(Request& request, const char* trustedProxy);

// True when a page of another site made the visitor's browser send the request, so that
// it must neither enter nor post in the visitor's name: Sec-Fetch-Site says anything but
// "same-origin" or "none" ("same-site" too), or Origin (failing it, Referer) names
// another host than Host. Host names
// compare ignoring ASCII case and the port (a proxy's port differs from the room's);
// "Origin: null", a malformed Origin or Referer and a missing or malformed Host count as
// another host. With neither Origin nor Referer, only Sec-Fetch-Site decides.
bool IsCrossSite(const Request& request);
