// What the options dialog's two edit boxes take, so that what the operator can type is
// what OK saves: the line box an optional minus and digits, as many characters as the
// conversion reads; the file name box as many as fit the setting in code page 932, and
// never a character that code page cannot hold. A value longer than that, or holding
// such a character, can still come in from the settings file; it shows whole, and edits
// that do not make it worse are taken. A character refused says why, in a tooltip at
// the box; so does OK on a value not yet complete (a lone '-'). Window thread only.
#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

// How much of a limit a text uses, how many of its characters the setting cannot hold,
// and whether it is only the beginning of a value.
struct EditBoxFit {
    qsizetype size = 0;
    qsizetype unheld = 0;
    bool incomplete = false;
};

// Characters, for the line box; unheld is every one but a leading '-' and ASCII digits;
// a '-' that no digit follows is incomplete (it is no number, and would save 0).
EditBoxFit SignedDigitsOf(const QString& text);
// Code page 932 bytes, for the file name box; unheld is every character code page 932
// cannot hold (converted there and back, it would not come back the same), and counts
// one byte.
EditBoxFit Cp932BytesOf(const QString& text);

class EditBoxLimit : public QValidator {
    Q_OBJECT

public:
    // Installs itself on `box` (which owns it) and follows the box's text; `refusal`
    // says which characters the box refuses, as the box's tooltip and at each refusal;
    // `incomplete` what a value that is only begun lacks.
    EditBoxLimit(QLineEdit& box, EditBoxFit (*measure)(const QString&), qsizetype limit,
                 const QString& refusal, const QString& incomplete = {});

    // Invalid (the keystroke or paste is refused) when the new text adds a character the
    // setting cannot hold, or grows past the limit; Intermediate (typing goes on) when
    // it is incomplete.
    State validate(QString& text, int& cursor) const override;

    // For OK: when the box's value is incomplete, says what it lacks in a tooltip at the
    // box, gives the box the focus and returns true.
    bool SaidIncomplete();

private:
    QLineEdit& box_;
    QString incomplete_;
    EditBoxFit (*measure_)(const QString&);
    qsizetype limit_;
    EditBoxFit accepted_;  // the box's text as it stands
    mutable bool refusedUnheld_ = false;  // the last refusal was for a character
};
