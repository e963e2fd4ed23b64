#include "kt7/serve/bench_connections.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The server below overrides the library's private process_and_close_socket
// and calls its detail:: socket functions: neither is the library's promise,
// so each other version must be read again before it is taken here.
constexpr bool sameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}
constexpr char httplibVersionWrittenFor[] = "0.11.4";
static_assert(sameText(CPPHTTPLIB_VERSION, httplibVersionWrittenFor),
              "kt7 serve's connection limits were written for cpp-httplib 0.11.4: read "
              "kt7/serve/bench_connections.cpp against this version's Server before changing the version here");

namespace kt7 {

namespace {

using Clock = std::chrono::steady_clock;

// A fixed set of threads; an accepted connection waits for one in a queue of
// bounded length, and the accepting waits while the queue is full, so that
// connections never pile up as open files of the process.
class ConnectionPool : public httplib::TaskQueue {
public:
    ConnectionPool(size_t threads, size_t waiting) : waiting_(waiting) {
        for (size_t n = 0; n < threads; ++n) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> lock(mutex_);
        roomLeft_.wait(lock, [this] { return jobs_.size() < waiting_ || ending_; });
        jobs_.push_back(std::move(job));
        jobWaits_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        jobWaits_.notify_all();
        roomLeft_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                jobWaits_.wait(lock, [this] { return !jobs_.empty() || ending_; });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
                roomLeft_.notify_one();
            }
            job();
        }
    }

    size_t waiting_;
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable jobWaits_;
    std::condition_variable roomLeft_;
};

// The socket's receive timeout (the library's read timeout) is the longest a
// read waits; a failed read that came back much sooner is a broken connection.
constexpr auto readWait = std::chrono::seconds(1);

enum class BodyKind { None, Length, Chunked };

struct RequestHead {
    std::string bytes;  // request line and headers, the empty line included
    size_t lines = 0;
    BodyKind body = BodyKind::None;
};

std::string lowered(std::string text) {
    for (char& c : text) {
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return text;
}

// Whether the head announces content, and how; the library reads it then.
BodyKind bodyOf(const std::string& head) {
    std::string lower = lowered(head);
    if (lower.find("\ntransfer-encoding:") != std::string::npos) {
        return BodyKind::Chunked;
    }
    return lower.find("\ncontent-length:") != std::string::npos ? BodyKind::Length : BodyKind::None;
}

// 0 when the head announces no length or a malformed one.
size_t contentLengthOf(const std::string& head) {
    std::string lower = lowered(head);
    size_t at = lower.find("\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    size_t digits = lower.find_first_not_of(" \t", at + 16);
    size_t length = 0;
    for (size_t i = digits; i < lower.size() && lower[i] >= '0' && lower[i] <= '9'; ++i) {
        length = length > (SIZE_MAX - 9) / 10 ? SIZE_MAX : length * 10 + size_t(lower[i] - '0');
    }
    return length;
}

// The content of a chunked body, counted from the chunk sizes as the bytes
// pass, so that the limit is on the content (as for a body with a length)
// and a chunk that would go beyond it is refused before its data is read.
class ChunkedContent {
public:
    // False once the chunks announced hold more than `limit` bytes.
    bool take(const char* bytes, size_t count, size_t limit) {
        for (size_t n = 0; n < count && content_ <= limit; ++n) {
            n += step(bytes + n, count - n) - 1;
        }
        return content_ <= limit;
    }

private:
    enum class Part { Size, Extension, Data, DataEnd, Trailer };

    // Takes the bytes of one part that are there; gives how many it took (at least one).
    size_t step(const char* bytes, size_t count) {
        if (part_ == Part::Data) {
            size_t taken = std::min(count, left_);
            left_ -= taken;
            part_ = left_ == 0 ? Part::DataEnd : Part::Data;
            return taken;
        }
        char c = bytes[0];
        if (part_ == Part::Size && hexValue(c) >= 0) {
            size_ = size_ > (SIZE_MAX >> 4) ? SIZE_MAX : (size_ << 4) | size_t(hexValue(c));
        } else if ((part_ == Part::Size || part_ == Part::Extension) && c == '\n') {
            endSizeLine();
        } else if (part_ == Part::Size && c != '\r') {
            part_ = Part::Extension;
        } else if (part_ == Part::DataEnd && c == '\n') {
            part_ = Part::Size;
        }
        return 1;
    }

    void endSizeLine() {
        content_ = size_ > SIZE_MAX - content_ ? SIZE_MAX : content_ + size_;
        part_ = size_ == 0 ? Part::Trailer : Part::Data;
        left_ = size_;
        size_ = 0;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            return (c | 0x20) - 'a' + 10;
        }
        return -1;
    }

    Part part_ = Part::Size;
    size_t size_ = 0;     // of the chunk whose size line is being read
    size_t left_ = 0;     // of the chunk's data still to come
    size_t content_ = 0;  // announced by the size lines so far
};

const char* reasonOf(int status) {
    switch (status) {
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Bad Request";
    }
}

// The bytes of one connection as the library reads and writes them, with
// the limits of ConnectionLimits in between.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(socket_t sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

    // Waits up to the idle time for the first byte of a request.
    bool awaitRequest() {
        Clock::time_point idleEnd = Clock::now() + std::chrono::seconds(limits_.idleSeconds);
        while (pending_.empty()) {
            if (!receive(idleEnd)) {
                return false;
            }
        }
        deadline_ = Clock::now() + std::chrono::seconds(limits_.requestSeconds);
        return true;
    }

    // Takes the whole head in, within its limits and the deadline; false
    // (the refusal sent) when it broke one of them.
    bool takeHead() {
        head_ = RequestHead{};
        chunked_ = ChunkedContent{};
        served_ = 0;
        bodyRead_ = 0;
        respondedWith_ = 0;
        for (;;) {
            size_t end = pending_.find("\r\n\r\n");
            if (end != std::string::npos && end + 4 <= limits_.headBytes) {
                head_.bytes = pending_.substr(0, end + 4);
                pending_.erase(0, end + 4);
                return checkHead();
            }
            if (pending_.size() >= limits_.headBytes || countLines(pending_) > limits_.headLines) {
                return refuse(431, "the request's headers are too many or too long");
            }
            if (!receive(deadline_)) {
                return timedOut("the request's headers did not come in time");
            }
        }
    }

    bool refused() const { return refused_; }
    // A request answered with an error may have left a body unread: the
    // connection ends rather than take that body for the next request.
    bool mustClose() const { return refused_ || respondedWith_ >= 400; }

    // Writes the refusal as the library would answer, and ends the exchange.
    bool refuse(int status, const std::string& words) {
        std::string body = "{\"ok\":false,\"error\":\"" + words + "\"}";
        std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                               "\r\n\r\n" +
                               body;
        sendAll(response.data(), response.size());
        refused_ = true;
        return false;
    }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return !refused_; }

    ssize_t read(char* ptr, size_t size) override {
        if (refused_) {
            return -1;
        }
        if (served_ < head_.bytes.size()) {
            return copyOut(head_.bytes, served_, ptr, size);
        }
        if (head_.body == BodyKind::None) {
            return 0;  // a POST without content ends here, not at a timeout
        }
        if (pending_.empty() && !receive(deadline_)) {
            timedOut("the request's content did not come in time");
            return -1;
        }
        if (bodyRead_ > limits_.bodyBytes + chunkFraming()) {
            refuse(413, tooLargeWords());
            return -1;
        }
        size_t before = 0;
        ssize_t count = copyOut(pending_, before, ptr, size);
        pending_.erase(0, before);
        bodyRead_ += size_t(count);
        if (head_.body == BodyKind::Chunked && !chunked_.take(ptr, size_t(count), limits_.bodyBytes)) {
            refuse(413, tooLargeWords());
            return -1;
        }
        return count;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (refused_) {
            return ssize_t(size);  // the refusal went out; the library's own answer does not
        }
        noteStatus(ptr, size);
        return sendAll(ptr, size) ? ssize_t(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    socket_t socket() const override { return sock_; }

private:
    static size_t countLines(const std::string& bytes) {
        size_t lines = 0;
        for (char c : bytes) {
            lines += c == '\n' ? 1 : 0;
        }
        return lines;
    }

    // Room for the chunk sizes and line ends around the content: a body of
    // the smallest chunks takes six bytes for each of content.
    size_t chunkFraming() const { return head_.body == BodyKind::Chunked ? 6 * limits_.bodyBytes : 0; }

    bool checkHead() {
        head_.lines = countLines(head_.bytes);
        if (head_.lines > limits_.headLines + 1) {
            return refuse(431, "the request's headers are too many or too long");
        }
        head_.body = bodyOf(head_.bytes);
        if (head_.body == BodyKind::Length && contentLengthOf(head_.bytes) > limits_.bodyBytes) {
            return refuse(413, tooLargeWords());
        }
        return true;
    }

    bool timedOut(const std::string& words) { return refuse(408, words); }

    std::string tooLargeWords() const {
        return "the request's content is larger than " + std::to_string(limits_.bodyBytes / 1024) + " KiB";
    }

    static ssize_t copyOut(const std::string& from, size_t& offset, char* ptr, size_t size) {
        size_t count = std::min(size, from.size() - offset);
        from.copy(ptr, count, offset);
        offset += count;
        return ssize_t(count);
    }

    // Appends what the socket gives; false at the deadline, at the end of
    // the connection or on a broken one.
    bool receive(Clock::time_point deadline) {
        char bytes[4096];
        while (Clock::now() < deadline) {
            Clock::time_point asked = Clock::now();
            ssize_t count = httplib::detail::read_socket(sock_, bytes, sizeof bytes, 0);
            if (count > 0) {
                pending_.append(bytes, size_t(count));
                return true;
            }
            if (count == 0 || Clock::now() - asked < readWait / 2) {
                return false;
            }
        }
        return false;
    }

    bool sendAll(const char* ptr, size_t size) {
        while (size > 0) {
            ssize_t sent = httplib::detail::send_socket(sock_, ptr, size, 0);
            if (sent <= 0) {
                return false;
            }
            ptr += sent;
            size -= size_t(sent);
        }
        return true;
    }

    void noteStatus(const char* ptr, size_t size) {
        std::string start(ptr, std::min<size_t>(size, 12));
        if (respondedWith_ == 0 && start.compare(0, 5, "HTTP/") == 0 && start.size() >= 12) {
            respondedWith_ = std::atoi(start.c_str() + 9);
        }
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    std::string pending_;  // received, not yet handed over
    RequestHead head_;
    ChunkedContent chunked_;
    size_t served_ = 0;    // of the head, handed to the library
    size_t bodyRead_ = 0;  // bytes after the head, handed to the library
    int respondedWith_ = 0;
    bool refused_ = false;
    Clock::time_point deadline_;
};

// Counts the connection as open for its whole life.
class OpenConnection {
public:
    explicit OpenConnection(std::atomic<int>& open) : open_(open), number_(++open) {}
    ~OpenConnection() { --open_; }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    int number() const { return number_; }

private:
    std::atomic<int>& open_;
    int number_;
};

class LimitedServer final : public BenchHttpServer {
public:
    explicit LimitedServer(const ConnectionLimits& limits);
    void end() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
    std::atomic<int> open_{0};
    std::atomic<bool> ending_{false};
};

LimitedServer::LimitedServer(const ConnectionLimits& limits) : limits_(limits) {
    new_task_queue = [this] { return new ConnectionPool(limits_.threads, limits_.waitingConnections); };
    set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(readWait).count());
    set_write_timeout(limits_.requestSeconds);
    set_payload_max_length(limits_.bodyBytes);
}

void LimitedServer::end() {
    ending_ = true;
    stop();
}

bool LimitedServer::process_and_close_socket(socket_t sock) {
    OpenConnection connection(open_);
    BoundedStream stream(sock, limits_);
    if (connection.number() > limits_.connections) {
        stream.refuse(503, "too many connections to kt7 serve at once; try again in a moment");
    }
    for (int request = 1; !stream.refused() && request <= limits_.requestsPerConnection && !ending_; ++request) {
        if (!stream.awaitRequest() || !stream.takeHead()) {
            break;
        }
        bool closed = false;
        bool ok = process_request(stream, request == limits_.requestsPerConnection, closed, nullptr);
        if (!ok || closed || stream.mustClose()) {
            break;
        }
    }
    httplib::detail::close_socket(sock);
    return true;
}

}  // namespace

std::unique_ptr<BenchHttpServer> newBenchHttpServer(const ConnectionLimits& limits) {
    return std::unique_ptr<BenchHttpServer>(new LimitedServer(limits));
}

}  // namespace kt7
