#pragma once
// The connections of kt7 serve, bounded so that no client can hold the
// server: a cap on open connections (more are refused at once, in words), a
// whole request head and body within a deadline, a limit on the head's size
// and lines and on the body, chunked or not. The HTTP itself stays the
// library's; only the bytes it reads pass through these limits first.
#include <cstddef>
#include <memory>
#include <httplib.h>

namespace kt7 {

// What one upload (a parameter file) may hold.
constexpr size_t requestBodyLimit = 64 * 1024;

struct ConnectionLimits {
    int connections = 32;            // open at once; one more is refused with 503
    size_t threads = 40;             // more than the connections, so that a refusal never waits
    size_t waitingConnections = 64;  // accepted but not yet taken; the accepting waits beyond that
    size_t headBytes = 16 * 1024;    // request line and headers
    size_t headLines = 64;
    size_t bodyBytes = 64 * 1024;  // of the content, chunk framing aside
    int requestSeconds = 10;       // first byte of a request to its last
    int idleSeconds = 2;           // between the requests of one connection
    int requestsPerConnection = 100;
};

// A server of the library whose connections keep these limits. It reaches
// into the library's connection handling, the one place that does
// (bench_connections.cpp, with the version it was written for).
class BenchHttpServer : public httplib::Server {
public:
    // Stops the accepting, and each open connection after the request in
    // progress: a page polling every second would keep its connection, and
    // so the end, going.
    virtual void end() = 0;
};

std::unique_ptr<BenchHttpServer> newBenchHttpServer(const ConnectionLimits& limits = ConnectionLimits{});

}  // namespace kt7
