#include "program/check_command.h"

#include "chat/templates.h"
#include "config/settings.h"
#include "http/listen_address.h"
#include "http/server.h"
#include "http/start_checks.h"
#include "program/program_lifecycle.h"
#include "program/server_commands.h"

SettingsCheck CheckSettings(const std::string& settingsFile) {
    SettingsCheck check;
    Settings settings;
    settings.filePath = settingsFile;
    const ProfileFile file = ReadSettingsFile(settings);
    const SettingsRead read = TakeSettingsFile(settings, file);
    if (!read) {
        check.failures.push_back(SettingsReadRecord(read));
        return check;  // nothing else a reset would take
    }
    LoadServerSettings(settings, file);
    TemplateStore templates;
    for (const TemplateLoad& load : LoadTemplates(templates, file)) {
        if (load.error != 0) check.failures.push_back(TemplateUnreadRecord(load));
    }
    StartResult start;
    start.port = check.port = ListeningPort(settings);
    ListenAddress address;
    start.reason = CheckServerSettings(settings, start.port, address);
    if (!start.reason.empty()) check.failures.push_back(StartErrorRecord(start));
    return check;
}
