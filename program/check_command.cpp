#include "program/check_command.h"

#include "chat/refusal_load.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "http/descriptor_budget.h"
#include "http/listen_address.h"
#include "http/listening_socket.h"
#include "http/server.h"
#include "http/start_checks.h"
#include "program/program_lifecycle.h"
#include "program/server_commands.h"

namespace {

// What the start's own checks would refuse in `values`, tried as far as a running server
// leaves them to be tried: the address bound with port 0, the sessions against the
// descriptor limit the start would have.
std::string StartReason(const ServerSettings& values, std::uint16_t port, pid_t runningServer) {
    ListenAddress address;
    std::string reason = CheckServerSettings(values, port, address);
    if (!reason.empty()) return reason;
    ListenAddress anyPort;
    ListenAddressFromText(values.bindAddress.c_str(), 0, anyPort);
    reason = TryAddress(anyPort, values.bindAddress);
    if (!reason.empty()) return reason;
    rlim_t limit = 0;
    // A server whose limits are hidden from us: the hard limit a start would raise to.
    const bool known = (runningServer > 0 && ProcessLimit(runningServer, limit)) || StartLimit(limit);
    if (!known) return {};
    return SessionsBeyondLimit(values.session, OpenDescriptorCount() + kServerDescriptors, limit);
}

}  // namespace

SettingsCheck CheckSettings(const std::string& settingsFile, pid_t runningServer) {
    SettingsCheck check;
    Settings settings;
    settings.filePath = settingsFile;
    const ProfileFile file = ReadSettingsFile(settings);
    const SettingsRead read = TakeSettingsFile(settings, file);
    if (!read) {
        check.failures.push_back(SettingsReadRecord(read));
        return check;  // nothing else a reset would take
    }
    const ServerSettings values = ReadServerSettings(settings, file);
    TemplateStore templates;
    for (const TemplateLoad& load : LoadTemplates(templates, file)) {
        if (load.error != 0) check.failures.push_back(TemplateUnreadRecord(load));
    }
    for (const std::string& record : ReadRefusalFile(values.refusalFile).records)
        check.failures.push_back(record);
    StartResult start;
    start.port = check.port = ListeningPort(values.port);
    start.reason = StartReason(values, start.port, runningServer);
    if (!start.reason.empty()) check.failures.push_back(StartErrorRecord(start));
    return check;
}
