#include "http/page_reply.h"

#include "platform/send_buffer.h"
#include "platform/version.h"

const char kSuccessHeader[] =
    "HTTP/1.0 200 OK\r\n"
    "Server: " KESTAVOR_SERVER_TOKEN "\r\n"
    "Pragma: no-cache\r\n"
    "Content-type: text/html; charset=Shift_JIS\r\n"
    "Content-Languege: ja\r\n"
    "Connection: Close\r\n"
    "\r\n";
static_assert(sizeof(kSuccessHeader) - 1 == kSuccessHeaderLength);

void SendPage(int connection, MessageRing& ring, const std::vector<PagePiece>& pieces,
              const FormFields& form, std::string_view headerLine) {
    SendBuffer out(connection);
    // Without its empty line, which ends the header after `headerLine`.
    Append(out, std::string_view(kSuccessHeader, kSuccessHeaderLength - 2));
    Append(out, headerLine);
    Append(out, "\r\n");
    RenderPage(out, ring, pieces, form);
    Flush(out);
}
