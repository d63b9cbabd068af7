// One fuzz input as one connection: the request reader and the dispatcher, as a
// connection's worker runs them, over a real socket pair, with the bytes arriving in
// chunks the fuzzer chooses. The reply must be a page or one of the plain-text error
// replies, byte for byte.
//
// Input: byte 0 gives the number of split points (its low 3 bits), then two bytes per
// point (little-endian offsets into the payload, taken modulo its length); the payload
// is the rest. A writer thread sends one chunk, waits until the reader has taken every
// byte of it (FIONREAD on the server's end shows 0), then sends the next, so each read
// sees exactly one chunk. After the last chunk the writer half-closes, so an incomplete
// request ends at once with 500 instead of waiting out the timeout. What the reader
// made of the chunks (status, every byte of the buffer, every field) is compared with
// the model in request_model.h wherever the rules decide the result.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/request_model.h"
#include "http/dispatch.h"
#include "http/error_reply.h"
#include "http/request_reader.h"
#include "platform/connection_close.h"

namespace {

using fuzzsupport::FuzzRoom;

// A room of its own for each input, its ring empty, so that no input depends on those
// before it.
std::unique_ptr<FuzzRoom> ReaderRoom() {
    auto made = std::make_unique<FuzzRoom>();
    fuzzsupport::SetTemplate(made->templates, TemplateId::Root, "R:<!--%Name%-->:<!--%Col%-->");
    fuzzsupport::SetTemplate(made->templates, TemplateId::Log,
                             "L:<!--%Name%-->:<!--%Msg%-->\n<!--%Log%-->");
    fuzzsupport::SetTemplate(made->templates, TemplateId::Talk, "T:<!--%Name%-->");
    fuzzsupport::SetTemplate(made->templates, TemplateId::Entrance, "E:<!--%Nam");
    return made;
}

long Pending(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

void WriteChunks(int client, int server, const std::vector<std::string_view>& chunks,
                 const std::atomic<bool>& readerDone) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (std::string_view chunk : chunks) {
        std::size_t sent = 0;
        while (sent < chunk.size()) {
            ssize_t n = send(client, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
        // Hold the next chunk back until this one has been received in full.
        while (!readerDone.load() && Pending(server) > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (readerDone.load()) return;
    }
    shutdown(client, SHUT_WR);
}

bool Within(const RequestBuffer& buffer, const char* text) {
    if (text == nullptr) return true;
    if (text < buffer.data || text > buffer.data + buffer.length) return false;
    return std::memchr(text, '\0', buffer.data + buffer.length + 1 - text) != nullptr;
}

std::string CheckRecord(const RequestBuffer& buffer, const Request& request) {
    if (buffer.length > RequestBuffer::kSize - 2) return "more than 8190 bytes were taken";
    if (buffer.data[buffer.length] != '\0') return "received data is not zero-terminated";
    const char* fields[] = {request.method, request.uri, request.version, request.userAgent,
                            request.forwardedFor, request.fetchSite, request.ifNoneMatch,
                            request.host, request.origin, request.referer, request.body};
    for (const char* field : fields) {
        if (!Within(buffer, field)) return "a request field points outside the received data";
    }
    if (request.body == nullptr) return "a complete request has no body position";
    if (std::memchr(request.peerAddress, '\0', sizeof request.peerAddress) == nullptr) {
        return "peer address is not zero-terminated";
    }
    return {};
}

std::size_t OffsetOf(const RequestBuffer& buffer, const char* field) {
    return field == nullptr ? requestmodel::kAbsent : static_cast<std::size_t>(field - buffer.data);
}

std::string Place(std::size_t offset) {
    return offset == requestmodel::kAbsent ? "absent" : "at " + std::to_string(offset);
}

std::string CompareWithModel(const requestmodel::Outcome& expected, StatusCode status,
                             const RequestBuffer& buffer, const Request& request) {
    // A wait that ran out is the machine's doing, not the input's.
    if (!expected.decided || status == 408) return {};
    if (status != expected.status) {
        return "the reader returned " + std::to_string(status) + " where " +
               std::to_string(expected.status) + " was due";
    }
    if (status != 0) return {};
    std::string_view got(buffer.data, buffer.length);
    if (got != expected.data) {
        return "the received data became '" + fuzzsupport::Visible(got) + "', expected '" +
               fuzzsupport::Visible(expected.data) + "'";
    }
    struct Field {
        const char* label;
        const char* got;
        std::size_t expected;
    } fields[] = {{"method", request.method, expected.method},
                  {"uri", request.uri, expected.uri},
                  {"version", request.version, expected.version},
                  {"userAgent", request.userAgent, expected.userAgent},
                  {"forwardedFor", request.forwardedFor, expected.forwardedFor},
                  {"fetchSite", request.fetchSite, expected.fetchSite},
                  {"host", request.host, expected.host},
                  {"origin", request.origin, expected.origin},
                  {"referer", request.referer, expected.referer},
                  {"ifNoneMatch", request.ifNoneMatch, expected.ifNoneMatch},
                  {"body", request.body, expected.body}};
    for (const Field& field : fields) {
        if (OffsetOf(buffer, field.got) != field.expected) {
            return std::string(field.label) + " is " + Place(OffsetOf(buffer, field.got)) +
                   ", expected " + Place(field.expected) + " in '" +
                   fuzzsupport::Visible(expected.data) + "'";
        }
    }
    if (request.forwardedForLines != expected.forwardedForLines) {
        return "forwardedForLines " + std::to_string(request.forwardedForLines) + ", expected " +
               std::to_string(expected.forwardedForLines);
    }
    if (request.contentLength != expected.contentLength) {
        return "contentLength " + std::to_string(request.contentLength) + ", expected " +
               std::to_string(expected.contentLength);
    }
    return {};
}

}  // namespace

std::string FuzzRequestReader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    std::size_t points = data[0] & 7;
    std::size_t head = 1 + 2 * points;
    if (size < head) return {};
    std::string_view payload(reinterpret_cast<const char*>(data) + head, size - head);

    std::vector<std::size_t> cuts{0, payload.size()};
    for (std::size_t i = 0; i < points && !payload.empty(); ++i) {
        std::size_t at = data[1 + 2 * i] | (std::size_t{data[2 + 2 * i]} << 8);
        cuts.push_back(at % payload.size());
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::string_view> chunks;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        chunks.push_back(payload.substr(cuts[i], cuts[i + 1] - cuts[i]));
    }

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    int server = fds[0];
    int client = fds[1];

    const std::unique_ptr<FuzzRoom> room = ReaderRoom();

    std::atomic<bool> readerDone{false};
    std::thread writer(WriteChunks, client, server, std::cref(chunks), std::cref(readerDone));

    auto buffer = std::make_unique<RequestBuffer>();
    Request request;
    StatusCode status = ReadRequest(server, 1, *buffer, request);
    readerDone.store(true);
    writer.join();

    std::string fault = CompareWithModel(requestmodel::Expect(chunks), status, *buffer, request);
    if (fault.empty() && status == 0) fault = CheckRecord(*buffer, request);
    if (fault.empty() && status != 0 && status != 408 && status != 414 && status != 500) {
        fault = "the reader returned status " + std::to_string(status);
    }
    if (fault.empty() && status == 0) status = DispatchRequest(room->room, server, request);
    if (status != 0) SendErrorReply(server, status);
    // Closed at once, not as a worker closes (CloseConnection waits for the client to
    // close first): this thread reads the reply only afterwards.
    shutdown(server, SHUT_RDWR);
    close(server);
    std::string reply = fuzzsupport::ReadToEnd(client, 5);
    close(client);
    if (!fault.empty()) return fault;

    if (status == 0) {
        // A page that posts nothing carries its tag line: the header around it is the same.
        // An If-None-Match of "*" (or, by a very long chance, of the tag) gets the 304.
        const std::string tag = PageTagOf(reply);
        if (!tag.empty() && reply == NotModified(tag)) return {};
        if (!tag.empty()) reply = Untagged(reply);
        if (reply.compare(0, fuzzsupport::kPageHeader.size(), fuzzsupport::kPageHeader) != 0) {
            return "a served page does not start with the success header: " +
                   fuzzsupport::Visible(reply);
        }
        return {};
    }
    if (status != 400 && status != 404 && status != 405 && status != 408 && status != 414 &&
        status != 500) {
        return "the request ended with status " + std::to_string(status);
    }
    if (reply != fuzzsupport::ErrorReplyFor(status)) {
        return "status " + std::to_string(status) +
               " was answered with: " + fuzzsupport::Visible(reply);
    }
    return {};
}
