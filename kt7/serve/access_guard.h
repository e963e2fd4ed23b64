#pragma once
// Who may use the bench page: the listen address, the per-start token and the
// checks every request passes before it reaches the controller. Plain
// functions on plain records, so that tests drive each rule directly.
#include <string>

namespace kt7 {

constexpr char defaultListen[] = "127.0.0.1:8077";

struct ListenAddress {
    std::string host;  // an IP address literal, IPv6 without brackets
    int port = 0;      // 0: the system picks a free port
    bool ipv6 = false;
    bool loopback = false;  // only this computer can connect
    bool wildcard = false;  // every address of this computer (0.0.0.0, ::)
};

// "HOST:PORT" or "[V6]:PORT", HOST an IP address literal (no name, so that
// what the browser sends as Host can be checked against it). Empty on
// success, else what is wrong with the text.
std::string parseListenAddress(const std::string& text, ListenAddress& address);
// "127.0.0.1:8077", "[::1]:8077": as a browser writes it in Host.
std::string hostHeaderOf(const ListenAddress& address, int port);

// 32 random bytes as 64 hexadecimal digits; empty when the system gave none.
std::string newAccessToken();
// Compares in time that does not depend on where the texts differ.
bool sameToken(const std::string& expected, const std::string& given);

// Two secrets per start. The printed address carries the opening code, which
// opens the page once: a browser keeps every address it visited in its
// history and session files, so the address must be of no use once visited.
// The opening gives the browser the API token in a cookie that lives only
// until the browser ends; scripts take the token from the program's output.
struct AccessPolicy {
    ListenAddress listen;
    int port = 0;             // the port actually bound
    std::string token;        // every API request's X-KT7-Token
    std::string openingCode;  // the printed address's, good for one opening
};

// The cookie that carries the API token to the page: one name per port, as a
// browser sends a host's cookies to each of its ports.
std::string sessionCookieName(int port);
// The token in a Cookie header, or empty.
std::string sessionCookieToken(const std::string& cookieHeader, int port);

// What the guard needs to know of a request; an absent header is empty.
struct RequestFacts {
    std::string host;
    std::string origin;
    bool hasOrigin = false;
    std::string fetchSite;  // Sec-Fetch-Site
    std::string token;      // from the page's query or the API's header
};

enum class Refusal { None, OtherHost, OtherOrigin, NoToken, WrongToken };

// The request's Host must name the served address (for a wildcard listen: any
// IP literal with the served port; for loopback also localhost), an Origin
// must be that same address, and a browser's cross-site fetch is refused.
// needsToken: every API request and the page itself; not the fixed assets.
Refusal checkRequest(const AccessPolicy& policy, const RequestFacts& request, bool needsToken);
// The refusal in words, for the response and the server's own messages.
const char* refusalText(Refusal refusal);

}  // namespace kt7
