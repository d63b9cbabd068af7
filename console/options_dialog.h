// The modal options dialog "OPTION_DIALOG" ("ログ設定"): per kind the screen and file
// flags, the view's auto-clear line limit and the log file's path. Window thread only.
// Opening shows the settings; OK saves the "Option" keys, then they act at once; a save
// that fails changes nothing, says so in a message box and leaves the dialog open with
// the operator's edits; Cancel and the close box change nothing.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>

class EditBoxLimit;
class QKeyEvent;
struct Settings;

namespace Ui {
class OptionDialog;
}

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    // Builds the dialog from its resource and fills it from `settings`.
    explicit OptionsDialog(Settings& settings, QWidget* owner = nullptr);
    ~OptionsDialog() override;

    // The control with `controlId` (1, 2, 104..112), or nullptr.
    QWidget* Control(int id) const;

    // OK: saves the controls' values and stores them in the settings, closes with
    // Accepted. A line box that holds a lone '-' while auto-clear is on is no number:
    // a tooltip at the box says so and the dialog stays open. When the save fails, tells
    // the operator (file and reason) in a modal message box and stays open with the
    // edits, the settings unchanged, so that the operator can mend the cause and press
    // OK again, or cancel.
    void accept() override;

protected:
    // Return and Enter press the focused button; no button is the default, so elsewhere
    // they do nothing. Escape cancels.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Settings& settings_;
    std::unique_ptr<Ui::OptionDialog> ui_;
    EditBoxLimit* lineLimitBox_ = nullptr;  // the line box's validator, owned by the box
    std::string heldPath_;  // LogPath as it was when the dialog opened
    QString shownPath_;     // and as the file name box showed it
};

// Runs the dialog modally over `owner`; true when it was closed with OK.
bool ShowOptionsDialog(QWidget* owner, Settings& settings);

// The line box's value: its first 7 characters through strtol (leading
// blanks, one sign, decimal digits; no digits gives 0, though OK refuses a lone '-').
int LineLimitFromText(const QString& text);

// The file name box's value in code page 932, cut to at most 259 bytes, never through
// the middle of a double-byte character; a value holding a character that code page
// lacks (only a hand-written UTF-8 one can) stays UTF-8, cut on a character boundary.
std::string LogPathFromText(const QString& text);
