#include "console/console_program.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "console/main_window.h"
#include "http/descriptor_budget.h"
#include "program/program_lifecycle.h"

void UseJapaneseFont(QApplication& app) {
    const QStringList preferred = {QStringLiteral("Noto Sans CJK JP"),
                                   QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                   QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")};
    const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
    QStringList families;
    // Keeps the order of preference, not the database's: with VL PGothic and IPAPGothic installed,
    // families becomes IPAPGothic, VL PGothic.
    for (const QString& family : preferred) {
        if (installed.contains(family)) families << family;
    }
    if (families.isEmpty() && !installed.isEmpty()) families << installed.first();
    if (families.isEmpty()) return;  // fontconfig's fallback is all there is
    QFont font = app.font();
    font.setFamilies(families);
    app.setFont(font);
}

bool JoinDesktop(QApplication& app) {
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestavor.Kestavor"));
    // Our own texts are Japanese whatever the desktop's language, so Qt's are too.
    auto* qtTexts = new QTranslator(&app);
    if (!qtTexts->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qtTexts;
        return false;
    }
    return QCoreApplication::installTranslator(qtTexts);
}

void StartConsole(MainWindow& window, Server& server, EventLog& log,
                  const TemplateLoads& templates) {
    InstallMenuStateListener(server, window);
    window.SetMenuState(false);
    AnnounceSocketLibrary(log);
    RaiseDescriptorLimit(log);
    ReportUnreadTemplates(log, templates);
}
