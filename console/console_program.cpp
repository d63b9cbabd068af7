#include "console/console_program.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "console/main_window.h"
#include "http/program_lifecycle.h"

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

void StartConsole(MainWindow& window, Server& server, EventLog& log,
                  const TemplateLoads& templates) {
    InstallMenuStateListener(server, window);
    window.SetMenuState(false);
    AnnounceSocketLibrary(log);
    ReportUnreadTemplates(log, templates);
}
