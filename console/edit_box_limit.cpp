#include "console/edit_box_limit.h"

#include <QLineEdit>
#include <QPoint>
#include <QToolTip>
#include <string>

#include "platform/codepage.h"

EditBoxFit SignedDigitsOf(const QString& text) {
    EditBoxFit fit{text.size(), 0};
    bool digits = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        digits = digits || (c >= u'0' && c <= u'9');
        if (!(c >= u'0' && c <= u'9') && !(c == u'-' && i == 0)) ++fit.unheld;
    }
    fit.incomplete = text.startsWith(u'-') && !digits;
    return fit;
}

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
                           qsizetype limit, const QString& refusal, const QString& incomplete)
    : QValidator(&box),
      box_(box),
      incomplete_(incomplete),
      measure_(measure),
      limit_(limit),
      accepted_(measure(box.text())) {
    box.setValidator(this);
    box.setToolTip(refusal);
    // setText is not validated: a value from the settings file is followed all the same.
    connect(&box, &QLineEdit::textChanged, this,
            [this](const QString& text) { accepted_ = measure_(text); });
    // A keystroke that shows nothing is explained, so the operator knows it arrived;
    // typing past the end stops silently, as at the edge of a box that does not scroll.
    connect(&box, &QLineEdit::inputRejected, this, [this, &box, refusal] {
        if (refusedUnheld_)
            QToolTip::showText(box.mapToGlobal(QPoint(0, box.height())), refusal, &box);
    });
}

QValidator::State EditBoxLimit::validate(QString& text, int&) const {
    const EditBoxFit fit = measure_(text);
    refusedUnheld_ = fit.unheld > accepted_.unheld;
    if (refusedUnheld_) return Invalid;
    if (fit.size > limit_ && fit.size > accepted_.size) return Invalid;
    return fit.incomplete ? Intermediate : Acceptable;
}

bool EditBoxLimit::SaidIncomplete() {
    if (!accepted_.incomplete) return false;
    box_.setFocus();
    QToolTip::showText(box_.mapToGlobal(QPoint(0, box_.height())), incomplete_, &box_);
    return true;
}
