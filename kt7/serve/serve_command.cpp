/*
 * Runs the serve command from the parsed options to its exit status. serveCommand settles the
 * listen address, the access token, the opening code and the log before runServer binds the server
 * and prints the page's address. serveUntilStopped then holds the calling thread in the listen
 * call while a second thread waits for the end signal, stops a running transfer and ends the
 * server. The bench and the access policy live in serveCommand's frame and outlast the server,
 * which is gone before closeBench runs.
 */
#include "kt7/serve/serve_command.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "kt7/serve/bench_connections.h"
#include "kt7/serve/bench_server.h"
#include "kt7/session.h"
#include "platform/process/process.h"

using namespace platform;

namespace kt7 {

namespace {

void say(const Io& io, const std::string& message) {
    std::fprintf(io.err, "kt7 serve: %s\n", message.c_str());
    std::fflush(io.err);
}

void warnIfReachable(const Io& io, const ListenAddress& listen, int port) {
    if (!listen.loopback) {
        say(io, "warning: listening on " + hostHeaderOf(listen, port) +
                    ", which other computers can reach; the connection is not encrypted, so anyone who "
                    "sees the address and its token can drive the controller");
    }
}

// The address the technician opens; a wildcard listen is shown as loopback.
std::string pageAddress(const AccessPolicy& policy) {
    ListenAddress shown = policy.listen;
    if (shown.wildcard) {
        shown.host = shown.ipv6 ? "::1" : "127.0.0.1";
    }
    return "http://" + hostHeaderOf(shown, policy.port) + "/?token=" + policy.openingCode;
}

// Gives the port bound, which for port 0 is the one the system picked. A failed bind gives -1;
// runServer takes whatever is not above 0 as a failure.
int bindServer(httplib::Server& server, const ListenAddress& listen) {
    if (listen.port == 0) {
        return server.bind_to_any_port(listen.host);
    }
    return server.bind_to_port(listen.host, listen.port) ? listen.port : -1;
}

// A transfer under way stops after its slot in progress, never between a
// slot's command and its read-back; a second Ctrl-C meanwhile waits for that
// slot too. What the transfer did is said before the program ends.
void stopTransfer(const Io& io, Bench& bench) {
    say(io, "ending: a transfer is under way; waiting for the slot in progress");
    stopTransferAndWait(bench);
    // Read after the wait, so that it tells how the stopped transfer ended.
    nlohmann::json outcome = benchState(bench)["outcome"];
    if (outcome.is_object()) {
        say(io, outcome["operation"].get<std::string>() + ": " + outcome["message"].get<std::string>());
    }
}

// Serves until SIGINT, SIGTERM or SIGHUP.
void serveUntilStopped(BenchHttpServer& server, const Io& io, Bench& bench) {
    std::atomic<bool> signalled{false};
    std::thread stopper([&server, &signalled, &io, &bench] {
        waitForTermination();
        signalled = true;
        if (benchProgress(bench)["running"].get<bool>()) {
            stopTransfer(io, bench);
        }
        server.end();
    });
    server.listen_after_bind();
    if (!signalled) {
        // Once woken, the stopper goes the same way as after a signal, so a transfer still running
        // is stopped here too.
        wakeTerminationWait();  // the server ended on its own; the stopper still waits
    }
    // The lambda refers to this function's locals, so it has to finish before they go; destroying
    // a joinable std::thread would also end the program.
    stopper.join();
}

int runServer(const Options& options, const Io& io, Bench& bench, AccessPolicy& policy) {
    const std::string& listenText = options.listen.empty() ? std::string(defaultListen) : options.listen;
    // Comes before the stopper thread is started, whose waitForTermination is to receive the
    // signal.
    blockTermination();
    std::unique_ptr<BenchHttpServer> server = newBenchHttpServer();
    setUpBenchServer(*server, bench, policy);
    policy.port = bindServer(*server, policy.listen);
    if (policy.port <= 0) {
        say(io, "cannot listen on " + listenText + " (in use, or not an address of this computer)");
        return exitPortFailed;
    }
    warnIfReachable(io, policy.listen, policy.port);
    if (!openBenchPort(bench)) {
        say(io, portOpenWords(bench) + "; each transfer tries it again");
    }
    std::fprintf(io.out,
                 "kt7 serve: the bench page for %s\nOpen this address in your browser (Ctrl-C ends); it opens the "
                 "page once, and the browser keeps the access until it ends:\n%s\nAPI clients send the header "
                 "X-KT7-Token: %s\n",
                 bench.portName.c_str(), pageAddress(policy).c_str(), policy.token.c_str());
    // The listen call blocks from here on; text left in a piped stream's buffer would not show
    // until the end.
    std::fflush(io.out);
    serveUntilStopped(*server, io, bench);
    return exitDone;
}

}  // namespace

int serveCommand(const Options& options, const Io& io) {
    const std::string listenText = options.listen.empty() ? std::string(defaultListen) : options.listen;
    AccessPolicy policy;
    std::string problem = parseListenAddress(listenText, policy.listen);
    if (!problem.empty()) {
        say(io, "--listen " + listenText + ": " + problem);
        return exitUsage;
    }
    policy.token = newAccessToken();
    policy.openingCode = newAccessToken();
    if (policy.token.empty() || policy.openingCode.empty()) {
        say(io, "the system gave no random bytes for the access token");
        return exitPortFailed;
    }
    Bench bench;
    // at() throws when there is no operand, so the port name must have been checked for by now.
    initBench(bench, options.operands.at(0));
    initBenchRecording(bench.recording, options);
    if (!options.log.empty() && !openBenchLog(bench, options.log)) {
        say(io, "cannot open the log file " + options.log);
        return exitFileFailed;
    }
    // The status is kept so that the bench is closed after a failed bind as well.
    int status = runServer(options, io, bench, policy);
    closeBench(bench);
    return status;
}

}  // namespace kt7
