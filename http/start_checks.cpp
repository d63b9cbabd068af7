#include "http/start_checks.h"

#include <initializer_list>
#include <memory>

#include "config/settings.h"
#include "platform/format.h"

namespace {

// "BindAddress %s は IPv4 アドレスでも IPv6 アドレスでもありません"
constexpr const char* kNoAddressReason =
    "BindAddress %s \x82\xCD IPv4 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0 IPv6 "
    "\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";

// "Session が 1 未満です (%d)"
constexpr const char* kNoSessionsReason =
    "Session \x82\xAA 1 \x96\xA2\x96\x9E\x82\xC5\x82\xB7 (%d)";

}  // namespace

std::string CheckServerSettings(const Settings& settings, std::uint16_t port,
                                ListenAddress& address) {
    const std::shared_ptr<const std::string> bindAddress = settings.bindAddress.Get();
    if (!ListenAddressFromText(bindAddress->c_str(), port, address)) {
        return FormattedString(kNoAddressReason, {bindAddress->c_str()});
    }
    // A run needs a session to serve in.
    const int session = settings.session.load();
    if (session < 1) return FormattedString(kNoSessionsReason, {session});
    return {};
}
