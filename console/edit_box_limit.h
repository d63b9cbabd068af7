// What the options dialog's two edit boxes take, so that what the operator can type is
// what OK saves: the line box as many characters as the conversion reads, the file name
// box as many as fit the setting in code page 932, and never a character that code page
// cannot hold. A value longer than that, or holding such a character, can still come in
// from the settings file; it shows whole, and edits that do not make it worse are taken.
// Window thread only.
#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

// How much of a limit a text uses, and how many of its characters code page 932 cannot
// hold (converted there and back, they would not come back the same).
struct EditBoxFit {
    qsizetype size = 0;
    qsizetype unheld = 0;
};

// Characters, for the line box.
EditBoxFit CharactersOf(const QString& text);
// Code page 932 bytes, for the file name box; an unheld character counts one byte.
EditBoxFit Cp932BytesOf(const QString& text);

class EditBoxLimit : public QValidator {
    Q_OBJECT

public:
    // Installs itself on `box` (which owns it) and follows the box's text.
    EditBoxLimit(QLineEdit& box, EditBoxFit (*measure)(const QString&), qsizetype limit);

    // Invalid (the keystroke or paste is refused) when the new text adds a character the
    // code page cannot hold, or grows past the limit.
    State validate(QString& text, int& cursor) const override;

private:
    EditBoxFit (*measure_)(const QString&);
    qsizetype limit_;
    EditBoxFit accepted_;  // the box's text as it stands
};
