#include "console/console_program.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "chat/templates.h"
#include "console/main_window.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/socket_io.h"

void UseJapaneseFont(QApplication& app) {
    const QStringList preferred = {QStringLiteral("Noto Sans CJK JP"),
                                   QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                   QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")};
    const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
    QStringList families;
    for (const QString& family : preferred) {
        if (installed.contains(family)) families << family;
    }
    if (families.isEmpty() && !installed.isEmpty()) families << installed.first();
    if (families.isEmpty()) return;  // fontconfig's fallback is all there is
    QFont font = app.font();
    font.setFamilies(families);
    app.setFont(font);
}

void StartConsole(MainWindow& window, Server& server, EventLog& log) {
    InstallMenuStateListener(server, window);
    window.SetMenuState(false);
    // "通信ライブラリ: %s"
    LogEvent(log, LogKind::System, "\x92\xCA\x90M\x83\x89\x83" "C\x83u\x83\x89\x83\x8A: %s",
             {SocketLibraryDescription()});
}

bool EndConsole(Server& server, TemplateStore& templates, int waitMilliseconds) {
    StopServer(server);
    if (!WaitForWorkers(server, waitMilliseconds)) return false;
    FreeTemplates(templates);
    return true;
}
