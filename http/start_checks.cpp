#include "http/start_checks.h"

#include <memory>

#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/request_origin.h"
#include "platform/format.h"

namespace {

// "BindAddress %s は IPv4 アドレスでも IPv6 アドレスでもありません"
constexpr const char* kNoAddressReason =
    "BindAddress %s \x82\xCD IPv4 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0 IPv6 "
    "\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";

// "Session が 1 未満です (%d)"
constexpr const char* kNoSessionsReason =
    "Session \x82\xAA 1 \x96\xA2\x96\x9E\x82\xC5\x82\xB7 (%d)";

// "Session %s は範囲外の数です"
constexpr const char* kSessionOutOfRangeReason =
    "Session %s \x82\xCD\x94\xCD\x88\xCD\x8AO\x82\xCC\x90\x94\x82\xC5\x82\xB7";

// "TrustedProxy %s は IPv4 アドレスでも IPv6 アドレスでもありません: どのプロキシも信頼しません"
constexpr const char* kProxyNoAddressMessage =
    "TrustedProxy %s \x82\xCD IPv4 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0 IPv6 "
    "\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1: "
    "\x82\xC7\x82\xCC\x83v\x83\x8D\x83L\x83V\x82\xE0\x90M\x97\x8A\x82\xB5\x82\xDC\x82\xB9\x82\xF1";

// "TrustedProxy %s は未指定アドレスです: どのプロキシも信頼しません"
constexpr const char* kProxyUnspecifiedMessage =
    "TrustedProxy %s \x82\xCD\x96\xA2\x8Ew\x92\xE8\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xB7: "
    "\x82\xC7\x82\xCC\x83v\x83\x8D\x83L\x83V\x82\xE0\x90M\x97\x8A\x82\xB5\x82\xDC\x82\xB9\x82\xF1";

}  // namespace

std::string CheckServerSettings(const ServerSettings& values, std::uint16_t port,
                                ListenAddress& address) {
    if (!ListenAddressFromText(values.bindAddress.c_str(), port, address)) {
        return FormattedString(kNoAddressReason, {values.bindAddress.c_str()});
    }
    if (!values.sessionOutOfRange.empty()) {
        return FormattedString(kSessionOutOfRangeReason, {values.sessionOutOfRange.c_str()});
    }
    // A run needs a session to serve in.
    if (values.session < 1) return FormattedString(kNoSessionsReason, {values.session});
    return {};
}

void SayWhenTheProxyTrustsNobody(EventLog& log, const Settings& settings) {
    const std::shared_ptr<const std::string> proxy = settings.trustedProxy.Get();
    // Needed by the call only; the messages quote the setting as the operator wrote it.
    char canonical[kAddressTextSize];
    switch (TrustedProxyAddress(proxy->c_str(), canonical)) {
    case ProxyTrust::NoAddress:
        LogEvent(log, LogKind::System, kProxyNoAddressMessage, {proxy->c_str()});
        break;
    case ProxyTrust::Unspecified:
        LogEvent(log, LogKind::System, kProxyUnspecifiedMessage, {proxy->c_str()});
        break;
    case ProxyTrust::Trusted:
    case ProxyTrust::NoneNamed:
        break;
    }
}
