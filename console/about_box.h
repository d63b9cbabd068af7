// The version box: "Kestavorチャット Version 0.8c" and our rights notice, OK only, no
// icon. Window thread only; modal over the main window.
#pragma once

#include <memory>

class QMessageBox;
class QWidget;

// The box, built but not shown, so its texts can be checked.
std::unique_ptr<QMessageBox> MakeAboutBox(QWidget* owner);

// Shows the box modally until the operator presses OK.
void ShowAbout(QWidget* owner);
