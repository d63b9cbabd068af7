// What tests read of the ring: as a browser sees it, through its log block.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chat/message_ring.h"
#include "platform/send_buffer.h"

// The ring's log block: the twenty newest lines, each with its "<BR>\r\n".
inline std::string LogBlock(MessageRing& ring) {
    auto out = std::make_unique<SendBuffer>(-1);  // never sent: the block fits the buffer
    AppendLogBlock(ring, *out);
    return std::string(out->data, out->used);
}

// The lines of the log block, newest first, as far as they are not empty.
inline std::vector<std::string> RingLines(MessageRing& ring) {
    std::vector<std::string> lines;
    const std::string block = LogBlock(ring);
    std::size_t at = 0;
    for (std::size_t end; (end = block.find("<BR>\r\n", at)) != std::string::npos; at = end + 6) {
        if (end > at) lines.push_back(block.substr(at, end - at));
    }
    return lines;
}
