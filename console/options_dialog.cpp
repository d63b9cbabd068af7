#include "console/options_dialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPoint>
#include <QVariant>
#include <cstdlib>

#include "config/settings.h"
#include "console/edit_box_limit.h"
#include "console/focused_button.h"
#include "console/menu_commands.h"
#include "platform/codepage.h"
#include "platform/shift_jis.h"
#include "ui_option_dialog.h"

namespace {

constexpr std::size_t kLineLimitChars = 7;
// Where the dialog opens inside its owner, not centred: (126, 64) dialog units.
const QPoint kOffsetInOwner(252, 128);

// The dialog's choice of the "Option" settings.
struct OptionValues {
    int screen[kLogKindCount];
    int file[kLogKindCount];
    int lineLimit;
    std::string logPath;
};

void SetOptionValues(Settings& settings, const OptionValues& values) {
    for (int kind = 0; kind < kLogKindCount; ++kind) {
        settings.screenFlags[kind] = values.screen[kind];
        settings.fileFlags[kind] = values.file[kind];
    }
    settings.lineLimit = values.lineLimit;
    settings.logPath.Set(values.logPath);
}

}  // namespace

int LineLimitFromText(const QString& text) {
    // The first seven characters, as many as the box takes when typed into.
    std::string bytes =
        Utf8ToCp932(text.left(static_cast<qsizetype>(kLineLimitChars)).toStdString());
    // Seven characters hold at most "9999999" or "-999999", so the value fits an int.
    return static_cast<int>(std::strtol(bytes.c_str(), nullptr, 10));
}

std::string LogPathFromText(const QString& text) {
    if (Cp932BytesOf(text).unheld > 0) {
        // Typing refuses such characters, so this is a value written by hand in UTF-8 and
        // then edited: it stays UTF-8 rather than turning into '?'.
        std::string utf8 = text.toStdString();
        std::size_t kept = utf8.size() < kPathLimit ? utf8.size() : kPathLimit;
        while (kept > 0 && kept < utf8.size() && (utf8[kept] & 0xC0) == 0x80) --kept;
        utf8.resize(kept);
        return utf8;
    }
    std::string bytes = Utf8ToCp932(text.toStdString());
    bytes.resize(CutAtCharacter(bytes, kPathLimit));
    return bytes;
}

OptionsDialog::OptionsDialog(Settings& settings, QWidget* owner)
    : QDialog(owner), settings_(settings), ui_(std::make_unique<Ui::OptionDialog>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());

    QCheckBox* screen[kLogKindCount] = {ui_->control104, ui_->control105, ui_->control106};
    QCheckBox* file[kLogKindCount] = {ui_->control107, ui_->control108, ui_->control109};
    for (int kind = 0; kind < kLogKindCount; ++kind) {
        // A flag edited by hand to something other than 0 or 1 is on, as the log reads it.
        screen[kind]->setChecked(settings_.screenFlags[kind].load() != 0);
        file[kind]->setChecked(settings_.fileFlags[kind].load() != 0);
    }
    int lineLimit = settings_.lineLimit.load();
    ui_->control112->setText(QString::number(lineLimit));
    ui_->control110->setChecked(lineLimit != 0);
    heldPath_ = *settings_.logPath.Get();
    shownPath_ = QString::fromStdString(HeldTextToUtf8(heldPath_));
    ui_->control111->setText(shownPath_);

    lineLimitBox_ = new EditBoxLimit(*ui_->control112, SignedDigitsOf,
                                     static_cast<qsizetype>(kLineLimitChars),
                                     QStringLiteral(u"入力できるのは数字と先頭の「-」だけです"),
                                     QStringLiteral(u"「-」の後に数字を入力してください"));
    new EditBoxLimit(*ui_->control111, Cp932BytesOf, static_cast<qsizetype>(kPathLimit),
                     QStringLiteral(u"Shift_JIS で表せない文字は入力できません"));
}

OptionsDialog::~OptionsDialog() = default;

QWidget* OptionsDialog::Control(int id) const {
    for (QWidget* child : findChildren<QWidget*>()) {
        QVariant controlId = child->property("controlId");
        if (controlId.isValid() && controlId.toInt() == id) return child;
    }
    return nullptr;
}

void OptionsDialog::accept() {
    // The box's value counts only while auto-clear is on.
    if (ui_->control110->isChecked() && lineLimitBox_->SaidIncomplete()) return;
    OptionValues chosen{};
    QCheckBox* screen[kLogKindCount] = {ui_->control104, ui_->control105, ui_->control106};
    QCheckBox* file[kLogKindCount] = {ui_->control107, ui_->control108, ui_->control109};
    for (int kind = 0; kind < kLogKindCount; ++kind) {
        chosen.screen[kind] = screen[kind]->isChecked() ? 1 : 0;
        chosen.file[kind] = file[kind]->isChecked() ? 1 : 0;
    }
    int lineLimit = LineLimitFromText(ui_->control112->text());
    if (!ui_->control110->isChecked()) lineLimit = 0;
    chosen.lineLimit = lineLimit;
    // A path the operator left as it was shown keeps its bytes, whatever their encoding.
    const QString path = ui_->control111->text();
    chosen.logPath = path == shownPath_ ? heldPath_ : LogPathFromText(path);

    // Saved before they act, so that values the file did not take never act at all.
    Settings toSave;
    toSave.filePath = settings_.filePath;
    SetOptionValues(toSave, chosen);
    const ProfileWriteResult saved = SaveOptionSettings(toSave);
    if (!saved) {
        // The settings stay as the file has them, and the operator learns why rather
        // than finding it out from a log that never appears; the edits stay for another
        // try once the cause is mended, as in a native dialog.
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral(u"設定を保存できませんでした。\n%1: %2")
                                 .arg(QString::fromStdString(saved.file),
                                      QString::fromStdString(saved.reason)));
        return;
    }
    SetOptionValues(settings_, chosen);
    QDialog::accept();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
    if (PressFocusedButton(*this, *event)) return;
    QDialog::keyPressEvent(event);
}

bool ShowOptionsDialog(QWidget* owner, Settings& settings) {
    OptionsDialog dialog(settings, owner);
    if (owner) dialog.move(owner->mapToGlobal(QPoint(0, 0)) + kOffsetInOwner);
    return dialog.exec() == QDialog::Accepted;
}
