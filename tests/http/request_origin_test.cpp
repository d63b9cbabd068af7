// Where a request comes from, read from its headers: the participant's address behind
// the operator's proxy (only from that proxy, only the last element, only an address),
// and whether another site's page sent it (Origin or Referer against Host).
#include "http/request_origin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/request_reader.h"
#include "support/test_support.h"

namespace {

// The address an Entry record would name for a request with `headers` from `peer`.
std::string Participant(const std::string& headers, const char* peer, const char* trusted) {
    SocketPair pair;
    SendText(pair.client, "GET /top?Name=a HTTP/1.0\r\n" + headers + "\r\n");
    RequestBuffer buffer;
    Request request;
    if (ReadRequest(pair.server, 0, buffer, request) != 0) return "(not read)";
    std::strcpy(request.peerAddress, peer);  // a socket pair has no address of its own
    UseForwardedAddress(request, trusted);
    return request.peerAddress;
}

// Whether a request with `headers` counts as sent by another site's page.
bool CrossSite(const std::string& headers) {
    SocketPair pair;
    SendText(pair.client, "GET /log HTTP/1.0\r\n" + headers + "\r\n");
    RequestBuffer buffer;
    Request request;
    EXPECT_EQ(ReadRequest(pair.server, 0, buffer, request), 0);
    return IsCrossSite(request);
}

TEST(UseForwardedAddress, OnlyTheTrustedProxysLastElementWhenItIsAnAddress) {
    const std::string mapped45 = "0000:0000:0000:0000:0000:ffff:255.255.255.255";
    struct Case {
        std::string headers;  // header lines, each with its line end
        const char* peer;
        const char* trusted;
        const char* expected;
    } cases[] = {
        {"X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.1", "127.0.0.1", "203.0.113.9"},
        {"x-forwarded-FOR:203.0.113.9\r\n", "127.0.0.1", "127.0.0.1", "203.0.113.9"},
        // the last element is the one the proxy appended; what the client sent is before it
        {"X-Forwarded-For: 10.0.0.1, 198.51.100.7\r\n", "127.0.0.1", "127.0.0.1", "198.51.100.7"},
        {"X-Forwarded-For: 198.51.100.7, garbage,203.0.113.9\r\n", "127.0.0.1", "127.0.0.1",
         "203.0.113.9"},
        {"X-Forwarded-For: \t 10.0.0.1 ,\t203.0.113.9 \t\r\n", "127.0.0.1", "127.0.0.1",
         "203.0.113.9"},
        {"X-Forwarded-For: 2001:DB8::7\r\n", "127.0.0.1", "127.0.0.1", "2001:db8::7"},
        {"X-Forwarded-For: ::ffff:192.0.2.1\r\n", "127.0.0.1", "127.0.0.1", "192.0.2.1"},
        {"X-Forwarded-For: " + mapped45 + "\r\n", "127.0.0.1", "127.0.0.1", "255.255.255.255"},
        // the proxy itself over IPv6, or named in another text of its address
        {"X-Forwarded-For: 203.0.113.9\r\n", "::1", "::1", "203.0.113.9"},
        {"X-Forwarded-For: 203.0.113.9\r\n", "::1", "0:0:0:0:0:0:0:1", "203.0.113.9"},
        {"X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.1", "::ffff:127.0.0.1", "203.0.113.9"},
        // the peer's own address in every other case
        {"X-Forwarded-For: 203.0.113.9, garbage\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113.9,\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113.9, \r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For:\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113.9:443\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: [2001:db8::7]\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113.9 198.51.100.7\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: " + mapped45 + "9\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"X-Forwarded-For: 1.1.1.1\r\nX-Forwarded-For: 2.2.2.2\r\n", "127.0.0.1", "127.0.0.1",
         "127.0.0.1"},
        {"X-Forwarded-For: 1.1.1.1\r\nX-Forwarded-For:\r\n", "127.0.0.1", "127.0.0.1",
         "127.0.0.1"},
        {"X-Forwarded: 203.0.113.9\r\nForwarded: for=203.0.113.9\r\n", "127.0.0.1", "127.0.0.1",
         "127.0.0.1"},
        {"", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        // from any other peer, or with no proxy named, the header is ignored
        {"X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.2", "127.0.0.1", "127.0.0.2"},
        {"X-Forwarded-For: 203.0.113.9\r\n", "::1", "127.0.0.1", "::1"},
        {"X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.1", "", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.1", "proxy", "127.0.0.1"},
        // a peer whose address was not obtained is nobody's proxy
        {"X-Forwarded-For: 203.0.113.9\r\n", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers + " from " + c.peer + ", trusting '" + c.trusted + "'");
        EXPECT_EQ(Participant(c.headers, c.peer, c.trusted), c.expected);
    }
}

TEST(IsCrossSite, OriginOrRefererNamingAnotherHostThanHost) {
    struct Case {
        std::string headers;  // header lines, each with its line end
        bool crossSite;
    } cases[] = {
        // the room's own pages, straight or through a proxy on another port
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org\r\n", false},
        {"Host: 127.0.0.1\r\nOrigin: https://127.0.0.1:8443\r\n", false},
        {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n", false},
        {"host:Chat.Example.ORG:80 \r\norigin: \tHTTPS://chat.example.org:443 \r\n", false},
        {"Host: [::1]:8080\r\nOrigin: http://[::1]:8443\r\n", false},
        {"Host: chat.example.org\r\nReferer: https://chat.example.org:8443/top?Name=a\r\n",
         false},
        {"Host: [::1]\r\nReferer: http://[::1]/\r\n", false},
        // neither Origin nor Referer: as before, only Sec-Fetch-Site decides
        {"Host: chat.example.org\r\n", false},
        {"", false},
        {"Host: chat.example.org\r\nSec-Fetch-Site: cross-site\r\n", true},
        // only the room's own origin and the visitor's own typing are the room's pages: a
        // page of another host of the same domain sends same-site
        {"Host: chat.example.org\r\nSec-Fetch-Site: same-site\r\n", true},
        {"Host: chat.example.org\r\nSec-Fetch-Site: made-up\r\n", true},
        {"Host: chat.example.org\r\nSec-Fetch-Site: same-origin\r\n", false},
        {"Host: chat.example.org\r\nSec-Fetch-Site:  Same-Origin \r\n", false},
        {"Host: chat.example.org\r\nSec-Fetch-Site: none\r\n", false},
        // another host
        {"Host: chat.example.org\r\nOrigin: http://elsewhere.example\r\n", true},
        {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.2:8080\r\n", true},
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org.elsewhere.example\r\n",
         true},
        {"Host: [::1]\r\nReferer: http://[::2]/\r\n", true},
        {"Host: chat.example.org\r\nReferer: http://elsewhere.example/chat.example.org\r\n",
         true},
        {"Host: chat.example.org\r\nReferer: http://chat.example.org@elsewhere.example/\r\n",
         true},
        // Origin decides when both come, the last line of each counts, and either header
        // or Sec-Fetch-Site saying so is enough
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org\r\n"
         "Referer: http://elsewhere.example/\r\n",
         false},
        {"Host: chat.example.org\r\nOrigin: http://elsewhere.example\r\n"
         "Referer: https://chat.example.org/\r\n",
         true},
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org\r\n"
         "Origin: http://elsewhere.example\r\n",
         true},
        {"Host: elsewhere.example\r\nOrigin: https://chat.example.org\r\n"
         "Host: chat.example.org\r\n",
         false},
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org\r\n"
         "Sec-Fetch-Site: cross-site\r\n",
         true},
        // an opaque origin, and whatever is not a URL of a host, counts as another host
        {"Host: chat.example.org\r\nOrigin: null\r\n", true},
        {"Host: chat.example.org\r\nOrigin:\r\n", true},
        {"Host: chat.example.org\r\nOrigin: chat.example.org\r\n", true},
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org/\r\n", true},
        {"Host: chat.example.org\r\nOrigin: https://user@chat.example.org\r\n", true},
        {"Host: chat.example.org\r\nOrigin: https://chat.example.org:x\r\n", true},
        {"Host: chat.example.org\r\nOrigin: https://\r\n", true},
        {"Host: chat.example.org\r\nOrigin: 1http://chat.example.org\r\n", true},
        {"Host: [::1]\r\nOrigin: http://[::1\r\n", true},
        {"Host: chat.example.org\r\nReferer: /log\r\n", true},
        {"Host: chat.example.org\r\nReferer: https://chat.example.org x/\r\n", true},
        // so does a request whose Host cannot be compared
        {"Origin: https://chat.example.org\r\n", true},
        {"Host:\r\nOrigin: https://chat.example.org\r\n", true},
        {"Host: chat.example.org/\r\nOrigin: https://chat.example.org\r\n", true},
        {"Host: a@chat.example.org\r\nOrigin: https://chat.example.org\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        EXPECT_EQ(CrossSite(c.headers), c.crossSite);
    }
}

}  // namespace
