/*
 * Decides whether a request may proceed, from the listen address, the request's headers and a
 * token. parseListenAddress turns the configured text into a ListenAddress, and checkRequest later
 * holds each request against it and the policy's token, giving the first rule broken as a Refusal
 * that refusalText puts into words. The configured address and the Host header go through the same
 * splitHostPort and portOf, so both are read by one set of rules. The functions keep no state; the
 * policy comes from the caller.
 */
#include "kt7/serve/access_guard.h"

#include <cstdio>
#include <cstring>

#include "platform/net/net.h"
#include "platform/process/random_bytes.h"

using namespace platform;

namespace kt7 {

namespace {

constexpr size_t tokenBytes = 32;

bool isIpv6(const std::string& text) {
    unsigned char bytes[16];
    return readIpv6Literal(text, bytes);
}

// ::1 and :: by their bytes: fifteen zeros, then 1 or 0.
bool ipv6EndsIn(const std::string& host, unsigned char last) {
    unsigned char bytes[16];
    if (!readIpv6Literal(host, bytes)) {
        return false;
    }
    // Looks at the bytes rather than the text, so that longer spellings such as 0:0:0:0:0:0:0:1
    // count as ::1 too.
    for (size_t i = 0; i + 1 < sizeof bytes; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return bytes[15] == last;
}

// Expects a host already checked as an IP literal, as parseListenAddress does first: the prefix
// alone would also match a name that begins with "127.".
bool isLoopbackLiteral(const std::string& host, bool ipv6) {
    return ipv6 ? ipv6EndsIn(host, 1) : host.compare(0, 4, "127.") == 0;
}

bool isWildcardLiteral(const std::string& host, bool ipv6) {
    return ipv6 ? ipv6EndsIn(host, 0) : host == "0.0.0.0";
}

// A decimal port 0..65535 filling the whole text; -1 otherwise.
int portOf(const std::string& text) {
    // At most five digits keep the number below 100000, so the sum cannot overflow before the
    // range check. Leading zeros pass: "00080" is 80.
    if (text.empty() || text.size() > 5) {
        return -1;
    }
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : -1;
}

// Splits "HOST:PORT" or "[V6]:PORT"; false when the shape is wrong.
bool splitHostPort(const std::string& text, std::string& host, std::string& port, bool& bracketed) {
    bracketed = !text.empty() && text[0] == '[';
    size_t colon;
    if (bracketed) {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        // For "[::1]:8077" the bracket closes at 4, so the host is the three characters from 1,
        // "::1", and the port starts after the colon at 5.
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        // First and last colon must be the same one, which turns away an IPv6 address without
        // brackets, where the port could not be told from the address.
        if (colon == std::string::npos || text.find(':') != colon) {
            return false;
        }
        host = text.substr(0, colon);
    }
    port = text.substr(colon + 1);
    return true;
}

bool isIpLiteralHost(const std::string& host, bool bracketed) {
    return bracketed ? isIpv6(host) : isIpv4Literal(host);
}

bool hostAllowed(const AccessPolicy& policy, const std::string& hostHeader) {
    std::string host, port;
    bool bracketed = false;
    // Compares with the bound port, not listen.port, which may be 0 for a port the system picks.
    if (!splitHostPort(hostHeader, host, port, bracketed) || portOf(port) != policy.port) {
        return false;
    }
    const ListenAddress& listen = policy.listen;
    if (listen.loopback && !bracketed && host == "localhost") {
        return true;
    }
    // Names are refused here, since a name can be made to resolve to this computer's address; an
    // IP literal cannot.
    if (listen.wildcard) {
        return isIpLiteralHost(host, bracketed);
    }
    return hostHeader == hostHeaderOf(listen, policy.port);
}

}  // namespace

std::string parseListenAddress(const std::string& text, ListenAddress& address) {
    std::string host, port;
    bool bracketed = false;
    if (!splitHostPort(text, host, port, bracketed)) {
        return "give the address as HOST:PORT, for example 127.0.0.1:8077 or [::1]:8077";
    }
    if (!isIpLiteralHost(host, bracketed)) {
        return "the host must be an IP address such as 127.0.0.1 or [::1], not a name";
    }
    int number = portOf(port);
    if (number < 0) {
        return "the port must be a number from 0 to 65535";
    }
    // Written only after every check has passed, so a refused text leaves the caller's address as
    // it was.
    address.host = host;
    address.port = number;
    address.ipv6 = bracketed;
    address.loopback = isLoopbackLiteral(host, bracketed);
    address.wildcard = isWildcardLiteral(host, bracketed);
    return "";
}

std::string hostHeaderOf(const ListenAddress& address, int port) {
    std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(port);
}

std::string newAccessToken() {
    unsigned char bytes[tokenBytes];
    if (!fillRandomBytes(bytes, sizeof bytes)) {
        return "";
    }
    std::string token;
    char digits[3];
    for (unsigned char byte : bytes) {
        // Two digits for each byte, leading zero included: 10 gives "0a", so the token's length is
        // fixed.
        std::snprintf(digits, sizeof digits, "%02x", unsigned(byte));
        token += digits;
    }
    return token;
}

bool sameToken(const std::string& expected, const std::string& given) {
    // An empty expected token matches nothing, not even an empty given one, so a failed
    // newAccessToken lets no token through.
    if (expected.empty() || given.size() != expected.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Gathers the differing bits of every byte instead of stopping at the first difference;
        // one bit set anywhere leaves the result nonzero.
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

Refusal checkRequest(const AccessPolicy& policy, const RequestFacts& request, bool needsToken) {
    if (!hostAllowed(policy, request.host)) {
        return Refusal::OtherHost;
    }
    // Must follow the Host check: only then does request.host stand for the served address.
    // hasOrigin tells an absent header, which passes, from an empty one, which does not.
    if (request.hasOrigin && request.origin != "http://" + request.host) {
        return Refusal::OtherOrigin;
    }
    // "same-site" is refused as well, because it includes pages from another port of the same
    // host. Requests without the header go on to the token check.
    if (request.fetchSite == "cross-site" || request.fetchSite == "same-site") {
        return Refusal::OtherOrigin;
    }
    if (!needsToken) {
        return Refusal::None;
    }
    if (request.token.empty()) {
        return Refusal::NoToken;
    }
    return sameToken(policy.token, request.token) ? Refusal::None : Refusal::WrongToken;
}

std::string sessionCookieName(int port) {
    return "kt7-session-" + std::to_string(port);
}

std::string sessionCookieToken(const std::string& cookieHeader, int port) {
    // The "=" belongs to the name searched for, so that port 80 does not match the cookie of port
    // 8077.
    const std::string name = sessionCookieName(port) + "=";
    size_t at = 0;
    while (at < cookieHeader.size()) {
        size_t start = cookieHeader.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        size_t end = cookieHeader.find(';', start);
        end = end == std::string::npos ? cookieHeader.size() : end;
        // In "a=1; kt7-session-8077=ab12" the first pair ends at 3, the search resumes at 4, skips
        // the blank and finds the name at 5, giving "ab12". The name holds no ";", so a match lies
        // within its pair and the length below cannot go negative. The first match wins.
        if (cookieHeader.compare(start, name.size(), name) == 0) {
            return cookieHeader.substr(start + name.size(), end - start - name.size());
        }
        at = end + 1;
    }
    return "";
}

const char* refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return "";
    case Refusal::OtherHost:
        return "refused: the request names another address than the one kt7 serve listens on";
    case Refusal::OtherOrigin:
        return "refused: the request comes from another web page than the bench page";
    case Refusal::NoToken:
        return "refused: the request carries no token; open the address that kt7 serve printed";
    case Refusal::WrongToken:
        return "refused: the token is wrong; open the address that kt7 serve printed at its last start";
    }
    // Reached only by a value outside the enumerators.
    return "refused";
}

}  // namespace kt7
