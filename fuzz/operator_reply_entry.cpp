// Arbitrary bytes as a reply on the operator socket, through ReadReply, and a reply made
// from the input through ReplyBytes and back. The oracle: a reply taken apart has a
// status of 0 or 1 first, an output of exactly the length the head gives, and the error
// text after it; ReplyBytes of any reply reads back as that reply.

#include <charconv>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "operator/operator_requests.h"

std::string FuzzOperatorReply(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string shown = " for '" + fuzzsupport::Visible(bytes) + "'";

    OperatorReply read;
    read.out = "untouched";
    if (ReadReply(bytes, read)) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) return "a reply without its head's line end" + shown;
        if (bytes.substr(0, 2) != "0 " && bytes.substr(0, 2) != "1 ") {
            return "a reply without a status of 0 or 1" + shown;
        }
        if (read.done != (bytes[0] == '0')) return "the status was read wrong" + shown;
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(bytes.data() + 2, bytes.data() + lf, length);
        if (error != std::errc() || end != bytes.data() + lf) {
            return "a head that is no length was taken" + shown;
        }
        if (read.out.size() != length || read.out + read.err != bytes.substr(lf + 1)) {
            return "the output and error text are not the bytes after the head" + shown;
        }
    } else if (read.out != "untouched") {
        return "a refused reply changed the record" + shown;
    }

    // Any reply survives the wire: the input split into its output and error text.
    OperatorReply sent;
    sent.done = size > 0 && (data[0] & 1) != 0;
    const std::size_t cut = size > 1 ? data[1] % size : 0;
    sent.out = std::string(bytes.substr(0, cut));
    sent.err = std::string(bytes.substr(cut));
    OperatorReply back;
    if (!ReadReply(ReplyBytes(sent), back) || back.done != sent.done || back.out != sent.out ||
        back.err != sent.err) {
        return "a reply did not survive ReplyBytes and ReadReply" + shown;
    }
    return {};
}
