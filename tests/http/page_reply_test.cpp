// A page's reply on the wire: the success header, the page's own header line where it
// has one, then the body the room renders.
#include "http/page_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "chat/message_ring.h"
#include "chat/page_pieces.h"
#include "support/page_header.h"
#include "support/test_support.h"

namespace {

TEST(SuccessHeader, Is145BytesExactly) {
    EXPECT_EQ(std::string(kSuccessHeader, kSuccessHeaderLength), std::string(kPageHeader));
    EXPECT_EQ(std::strlen(kSuccessHeader), 145u);
}

TEST(SendPage, SendsTheHeadTheLineAndTheBodyInOrder) {
    auto ring = std::make_unique<MessageRing>();
    const std::vector<PagePiece> pieces = CutIntoPieces("<!--%Name%--> here");
    char name[] = "a<b";
    FormFields form;
    form.name = name;
    const std::string head(kPageHeader);
    for (const std::string& line : {std::string(), std::string("ETag: \"x\"\r\n")}) {
        SocketPair pair;
        SendPage(pair.server, *ring, pieces, form, line);
        pair.CloseServer();
        EXPECT_EQ(ReadAll(pair.client), head.substr(0, head.size() - 2) + line + "\r\na&lt;b here");
    }
}

}  // namespace
