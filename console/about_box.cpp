/*
 * Builds the version box with its fixed texts and runs it modally over the owner.
 */
#include "console/about_box.h"

#include <QMessageBox>

#include "platform/version.h"

std::unique_ptr<QMessageBox> MakeAboutBox(QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral(u"バージョン情報"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral(u"Kestavorチャット Version " KESTAVOR_VERSION
                                "\n\n\tCopyright (C) 2026 Kestavor developers"));
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

// The temporary unique_ptr lives until exec returns, then deletes the box, which takes itself off
// its owner's child list.
void ShowAbout(QWidget* owner) { MakeAboutBox(owner)->exec(); }
