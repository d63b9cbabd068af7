#include "console/edit_box_limit.h"

#include <QLineEdit>
#include <string>

#include "platform/codepage.h"

EditBoxFit CharactersOf(const QString& text) { return {text.size(), 0}; }

EditBoxFit Cp932BytesOf(const QString& text) {
    const std::string bytes = Utf8ToCp932(text.toStdString());
    // Each character becomes one character there and back (one that does not convert
    // becomes '?'), so the two sides line up character by character.
    const QList<uint> typed = text.toUcs4();
    const QList<uint> back = QString::fromStdString(Cp932ToUtf8(bytes)).toUcs4();
    EditBoxFit fit{static_cast<qsizetype>(bytes.size()), 0};
    if (back.size() != typed.size()) {
        fit.unheld = typed.size();
        return fit;
    }
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (typed[i] != back[i]) ++fit.unheld;
    }
    return fit;
}

EditBoxLimit::EditBoxLimit(QLineEdit& box, EditBoxFit (*measure)(const QString&),
                           qsizetype limit)
    : QValidator(&box), measure_(measure), limit_(limit), accepted_(measure(box.text())) {
    box.setValidator(this);
    // setText is not validated: a value from the settings file is followed all the same.
    connect(&box, &QLineEdit::textChanged, this,
            [this](const QString& text) { accepted_ = measure_(text); });
}

QValidator::State EditBoxLimit::validate(QString& text, int&) const {
    const EditBoxFit fit = measure_(text);
    if (fit.unheld > accepted_.unheld) return Invalid;
    if (fit.size > limit_ && fit.size > accepted_.size) return Invalid;
    return Acceptable;
}
