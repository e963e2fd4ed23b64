/*
 * Maps HTTP requests onto the Bench functions and sends their replies back as JSON, downloads or
 * page files. Each request first meets the guard, which answers refused ones itself and lets the
 * others go on to the routes; a route takes the path, query and headers apart and leaves checks of
 * the table's state to the function it calls. The printed address is exchanged once for a session
 * cookie, and the mark that it has been used is shared by all requests. The handlers hold the
 * Bench and the AccessPolicy by reference, so both must outlive the server.
 */
#include "kt7/serve/bench_server.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "kt7/serve/bench_record_api.h"
#include "kt7/report_language.h"
#include "kt7/serve/page_assets.h"
#include "platform/net/net.h"

using namespace platform;
using namespace core;

namespace kt7 {

using nlohmann::json;

namespace {

constexpr char tokenHeader[] = "X-KT7-Token";
constexpr char versionHeader[] = "X-KT7-Version";
constexpr char fileNameHeader[] = "X-KT7-File-Name";
constexpr char jsonType[] = "application/json";
constexpr char textType[] = "text/plain; charset=utf-8";
constexpr size_t loggedPathLimit = 80;

// The page runs only its own script and style and talks only to this server;
// no other site may frame it, and the token in its address never leaves in a
// Referer.
const httplib::Headers securityHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "form-action 'none'; base-uri 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

bool isApiPath(const std::string& path) {
    // The slash at the end counts: "/api" alone is treated as a page path, which needs no token
    // and finds no route.
    return path.compare(0, 5, "/api/") == 0;
}

// A request's path as it may stand in the server's own messages.
std::string printablePath(const std::string& path) {
    std::string shown;
    for (char c : path.substr(0, loggedPathLimit)) {
        // A decoded line end or escape byte becomes a question mark, so that a path cannot break
        // up or recolour the line guard prints.
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return shown;
}

RequestFacts factsOf(const httplib::Request& request) {
    RequestFacts facts;
    facts.host = request.get_header_value("Host");
    facts.hasOrigin = request.has_header("Origin");
    facts.origin = request.get_header_value("Origin");
    facts.fetchSite = request.get_header_value("Sec-Fetch-Site");
    // API calls bring their token in a header; for page paths the query's value is taken, which is
    // where the printed address has its code.
    facts.token = isApiPath(request.path) ? request.get_header_value(tokenHeader) : request.get_param_value("token");
    return facts;
}

void sendJson(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // A string that is not valid UTF-8 would make dump throw with its default handler; with
    // replace, U+FFFD stands in for the bad bytes and the answer still goes out.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), jsonType);
}

void sendReply(httplib::Response& response, const BenchReply& reply) {
    sendJson(response, reply.status, reply.body);
}

// The file, or the refusal in words when there is nothing to give.
void sendDownload(httplib::Response& response, const BenchReply& reply, const std::string& text,
                  const std::string& fileName) {
    // On success the reply's body is unused and the text is sent. The name goes into the quoted
    // header as it is, so callers give one made by downloadName or matched against the kept
    // backups.
    if (reply.status != 200) {
        sendReply(response, reply);
        return;
    }
    response.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    response.set_content(text, textType);
}

bool carriesContent(const httplib::Request& request) {
    // A chunked request has no Content-Length, so Transfer-Encoding counts as content whatever
    // follows.
    return request.has_header("Transfer-Encoding") ||
           (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

// Runs before any content is read, for every path: outside the API only the
// page's own files are fetched, and nothing is sent to them.
const char* pageRequestRefusal(const httplib::Request& request) {
    if (isApiPath(request.path)) {
        return nullptr;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        return "refused: only the API takes requests other than GET";
    }
    return carriesContent(request) ? "refused: a request for the page carries no content" : nullptr;
}

// Unhandled passes the request on to the routes, Handled ends it with the answer set here. The
// access check comes first, so a request refused by it does not get the words about methods or
// content.
httplib::Server::HandlerResponse guard(const AccessPolicy& policy, const httplib::Request& request,
                                       httplib::Response& response) {
    // The page itself holds no secret: the opening of the printed address
    // gives the browser the token in a cookie, so that a reload needs none.
    bool needsToken = isApiPath(request.path);
    Refusal refusal = checkRequest(policy, factsOf(request), needsToken);
    const char* words = refusal != Refusal::None ? refusalText(refusal) : pageRequestRefusal(request);
    if (words == nullptr) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    std::fprintf(stderr, "kt7 serve: %s %s %s\n", request.method.c_str(), printablePath(request.path).c_str(), words);
    if (isApiPath(request.path)) {
        sendJson(response, 403, json{{"ok", false}, {"error", words}});
    } else {
        // 403 is for a failed access check, 405 for a method or content the page does not take.
        // API paths can fail only the first, since pageRequestRefusal lets them all through.
        response.status = refusal != Refusal::None ? 403 : 405;
        response.set_content(std::string(words) + "\n", textType);
    }
    return httplib::Server::HandlerResponse::Handled;
}

void serveAsset(const httplib::Request& request, httplib::Response& response) {
    // The path is looked up as it came in, so a route registered for an asset also needs an entry
    // that findPageAsset knows, or it answers 404.
    const PageAsset* asset = findPageAsset(request.path.c_str());
    if (asset == nullptr) {
        response.status = 404;
        response.set_content("not found\n", textType);
        return;
    }
    response.set_content(reinterpret_cast<const char*>(asset->bytes), asset->size,
                         std::string(asset->contentType) + "; charset=utf-8");
}

constexpr char usedAddressWords[] =
    "This address has been used already: it opens the bench page once, so that it is of no use in the "
    "browser's history. Reload the page that is open (it keeps its access until the browser ends), or end "
    "kt7 serve and start it again for a new address.\n";

// The printed address: its first visit (or a visit from a browser that holds
// the access already) goes on to the page with the token in a cookie, so
// that the address the browser keeps opens nothing any more.
void openPage(const AccessPolicy& policy, std::atomic<bool>& opened, const httplib::Request& request,
              httplib::Response& response) {
    // The code is compared first: exchange runs only after a match, so a wrong code does not use
    // up the address. Being atomic, it lets just one of two simultaneous visits find false.
    bool firstOpening = sameToken(policy.openingCode, request.get_param_value("token")) && !opened.exchange(true);
    // The cookie's name depends on the port because browsers send a host's cookies to all its
    // ports; two servers on one machine could otherwise overwrite each other's.
    bool hasAccess = sameToken(policy.token, sessionCookieToken(request.get_header_value("Cookie"), policy.port));
    if (!firstOpening && !hasAccess) {
        response.status = 403;
        response.set_content(usedAddressWords, textType);
        return;
    }
    // 303 makes the browser fetch "/" with GET and without the query. The cookie is given no
    // expiry, so it lasts until the browser's session ends.
    response.status = 303;
    response.set_header("Location", "/");
    response.set_header("Set-Cookie",
                        sessionCookieName(policy.port) + "=" + policy.token + "; Path=/; SameSite=Strict");
}

// The table version a changing request was made from; noVersion when it names none.
int64_t versionOf(const httplib::Request& request) {
    const std::string text = request.get_header_value(versionHeader);
    // Digits only, as stoll would also take signs and leading spaces; 18 digits stay below the
    // int64_t limit of about 9.2e18, so the conversion cannot throw.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        return noVersion;
    }
    return std::stoll(text);
}

// The handlers for read, verify and write return when the transfer is over, so cancel and progress
// requests have to be served on other threads meanwhile. Cancel names no version, as it concerns
// the running transfer and not a state of the table.
void setTransferRoutes(httplib::Server& server, Bench& bench) {
    server.Post("/api/read", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response, readController(bench, versionOf(request), request.body));
    });
    server.Post("/api/verify", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response, verifyController(bench, versionOf(request)));
    });
    server.Post("/api/write", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response, writeController(bench, versionOf(request), request.body));
    });
    server.Post("/api/cancel", [&bench](const httplib::Request&, httplib::Response& response) {
        sendReply(response, cancelTransfer(bench));
    });
}

void setBufferRoutes(httplib::Server& server, Bench& bench) {
    server.Get("/api/state", [&bench](const httplib::Request&, httplib::Response& response) {
        sendJson(response, 200, benchState(bench));
    });
    server.Get("/api/progress", [&bench](const httplib::Request&, httplib::Response& response) {
        sendJson(response, 200, benchProgress(bench));
    });
    // The pattern lets 0 to 99 through, which stoi can take; editBufferSlot refuses 64 to 99
    // itself.
    server.Put(R"(/api/buffer/(\d{1,2}))", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response,
                  editBufferSlot(bench, versionOf(request), std::stoi(request.matches[1].str()), request.body));
    });
    server.Post("/api/file", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response,
                  loadParameterText(bench, versionOf(request), request.get_header_value(fileNameHeader), request.body));
    });
}

// The report's language from lang=CODE; false, answered, for anything else.
bool reportLanguageOf(const httplib::Request& request, httplib::Response& response, ReportLanguage& language) {
    // On false the 400 answer is already set, so the caller must return without touching the
    // response.
    if (!reportLanguageNamed(request.get_param_value("lang"), &language)) {
        sendJson(response, 400,
                 json{{"ok", false}, {"error", "give the report's language as " + reportLanguageChoices("lang=")}});
        return false;
    }
    return true;
}

void setDownloadRoutes(httplib::Server& server, Bench& bench) {
    server.Get("/api/parameter-file", [&bench](const httplib::Request&, httplib::Response& response) {
        std::string text;
        BenchReply reply = bufferParameterFile(bench, text);
        sendDownload(response, reply, text, downloadName(bench, ""));
    });
    server.Get("/api/report", [&bench](const httplib::Request& request, httplib::Response& response) {
        ReportLanguage language;
        if (!reportLanguageOf(request, response, language)) {
            return;
        }
        std::string text;
        BenchReply reply = bufferReport(bench, language, text);
        sendDownload(response, reply, text,
                     downloadName(bench, std::string("-report-") + reportLanguageCode(language)));
    });
    server.Get("/api/backup", [&bench](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.get_param_value("name");
        std::string text;
        // The name is compared with the backups of this run; sendDownload puts it in the header
        // only after such a match gave status 200.
        BenchReply reply = backupFile(bench, name, text);
        sendDownload(response, reply, text, name);
    });
}

// For routes whose first group is one to 18 digits: stoll then cannot fail or overflow.
int64_t recordIdOf(const httplib::Request& request) {
    return std::stoll(request.matches[1].str());
}

void setVisitReportRoute(httplib::Server& server, Bench& bench) {
    server.Get("/api/visit-report", [&bench](const httplib::Request& request, httplib::Response& response) {
        const std::string from = request.get_param_value("from");
        const std::string to = request.get_param_value("to");
        const std::string form = request.get_param_value("form");
        ReportLanguage language;
        if (!reportLanguageOf(request, response, language)) {
            return;
        }
        const char* digits = "0123456789";
        // Query values pass through no route pattern, so the digit and length limits that
        // recordIdOf gets from its pattern are checked by hand before stoll.
        bool named = !from.empty() && !to.empty() && from.size() <= 18 && to.size() <= 18 &&
                     from.find_first_not_of(digits) == std::string::npos &&
                     to.find_first_not_of(digits) == std::string::npos && (form == "text" || form == "html");
        if (!named) {
            sendJson(response, 400, json{{"ok", false}, {"error", "give the visit as from=ID&to=ID&form=text|html"}});
            return;
        }
        std::string text;
        bool html = form == "html";
        BenchReply reply = benchVisitReport(bench, std::stoll(from), std::stoll(to), language, html, text);
        std::string name = downloadName(bench, "-visit-" + from + "-" + to);
        // The last four characters are cut for the page form, so downloadName's result must end in
        // a dot and three letters: "x.txt" becomes "x.html".
        sendDownload(response, reply, text, html ? name.substr(0, name.size() - 4) + ".html" : name);
    });
}

void setRecordRoutes(httplib::Server& server, Bench& bench) {
    server.Get("/api/records", [&bench](const httplib::Request&, httplib::Response& response) {
        sendReply(response, benchRecords(bench));
    });
    server.Get(R"(/api/records/(\d{1,18}))", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response, benchRecord(bench, recordIdOf(request)));
    });
    server.Get(R"(/api/records/(\d{1,18})/parameter-file)",
               [&bench](const httplib::Request& request, httplib::Response& response) {
                   std::string text;
                   BenchReply reply = recordParameterFile(bench, recordIdOf(request), text);
                   sendDownload(response, reply, text, downloadName(bench, "-record-" + request.matches[1].str()));
               });
    server.Post(R"(/api/records/(\d{1,18})/load)",
                [&bench](const httplib::Request& request, httplib::Response& response) {
                    sendReply(response, loadRecordIntoBuffer(bench, versionOf(request), recordIdOf(request)));
                });
    server.Get(R"(/api/slot-story/(\d{1,2}))", [&bench](const httplib::Request& request, httplib::Response& response) {
        sendReply(response, benchSlotStory(bench, std::stoi(request.matches[1].str())));
    });
    setVisitReportRoute(server, bench);
}

}  // namespace

void setUpBenchServer(httplib::Server& server, Bench& bench, const AccessPolicy& policy) {
    server.set_default_headers(securityHeaders);
    // Not the library's default options, which let a second server share
    // the port (SO_REUSEPORT): a second server on the same port must fail.
    server.set_socket_options([](socket_t socket) { setExclusivePort(static_cast<std::uintptr_t>(socket)); });
    // The policy is read through the reference on each request, which is how a port filled in
    // after this call still counts.
    server.set_pre_routing_handler([&policy](const httplib::Request& request, httplib::Response& response) {
        return guard(policy, request, response);
    });
    // Called for error statuses. A refusal that already has a body, such as editBufferSlot's 404,
    // keeps its own words, and an answer to a page path stays as it is.
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (isApiPath(request.path) && response.body.empty()) {
            sendJson(response, response.status, json{{"ok", false}, {"error", "kt7 serve has no such request"}});
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        sendJson(response, 500, json{{"ok", false}, {"error", "kt7 serve could not handle the request"}});
    });
    // Shared ownership keeps the mark alive as long as the "/" handler that captured it, past the
    // end of this function.
    auto opened = std::make_shared<std::atomic<bool>>(false);
    server.Get("/", [&policy, opened](const httplib::Request& request, httplib::Response& response) {
        // A token in the query means the printed address, even with a spent or wrong code; without
        // one the page's file is served to any request the guard let through.
        if (request.has_param("token")) {
            openPage(policy, *opened, request, response);
        } else {
            serveAsset(request, response);
        }
    });
    server.Get("/bench.css", serveAsset);
    server.Get("/bench.js", serveAsset);
    server.Get("/record.css", serveAsset);
    server.Get("/record.js", serveAsset);
    setTransferRoutes(server, bench);
    setBufferRoutes(server, bench);
    setDownloadRoutes(server, bench);
    setRecordRoutes(server, bench);
}

}  // namespace kt7
