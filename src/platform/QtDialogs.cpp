// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtDialogs.h"

#include "platform/QtTranslate.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>

namespace vz {

namespace {

struct ButtonSet {
    std::vector<QMessageBox::StandardButton> buttons; // in the order the flags count them
    QMessageBox::StandardButton escape;
};

ButtonSet ButtonsFor(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Cancel};
    case 0x2: return {{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, QMessageBox::Abort};
    case 0x3: return {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Cancel};
    // A Yes/No box has no Cancel; Escape still has to answer something, and
    // No is the answer that changes nothing.
    case MB_YESNO: return {{QMessageBox::Yes, QMessageBox::No}, QMessageBox::No};
    case 0x5: return {{QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Cancel};
    default: return {{QMessageBox::Ok}, QMessageBox::Ok};
    }
}

QMessageBox::Icon IconFor(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int IdOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    default: return IDCANCEL;
    }
}

QPointer<QWidget>& Owner()
{
    static QPointer<QWidget> owner;
    return owner;
}

// What a window manager's title bar spends beside the caption: the window's
// icon and its buttons, in design pixels at 96 dots per inch.
constexpr int kTitleBarRoom = 150;

// Qt sizes a box by its text and buttons only, so a short question under a
// longer caption would show the caption cut short.
void FitCaption(QMessageBox& box)
{
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) +
                       kTitleBarRoom * box.logicalDpiX() / 96;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
}

int Run(std::unique_ptr<QMessageBox> box)
{
    TieToOwner(*box);
    box->exec();
    return AnswerOf(*box);
}

} // namespace

void SetDialogOwner(QWidget* window) { Owner() = window; }

QWidget* DialogOwner() { return Owner().data(); }

void TieToOwner(QWidget& dialog)
{
    // A box asked while a modal dialog is open (Settings) goes over that dialog.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr || owner == &dialog || !owner->isVisible())
        owner = DialogOwner();
    if (owner != nullptr && owner != &dialog && dialog.parentWidget() == nullptr) {
        // A parent makes the box transient for the owner, and Qt centres a
        // dialog over its parent when it is shown.
        dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    }
    if (auto* box = qobject_cast<QMessageBox*>(&dialog))
        FitCaption(*box);
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    auto box = std::make_unique<QMessageBox>();
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(QFile::decodeName(QByteArray::fromStdString(caption)));
    // Paths may hold '<' and '&'; they are shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QFile::decodeName(QByteArray::fromStdString(text)));
    box->setIcon(IconFor(flags));

    ButtonSet set = ButtonsFor(flags);
    QMessageBox::StandardButtons all;
    for (QMessageBox::StandardButton b : set.buttons)
        all |= b;
    box->setStandardButtons(all);
    std::size_t defaultIndex = (flags & 0xF00) >> 8;
    box->setDefaultButton(set.buttons[defaultIndex < set.buttons.size() ? defaultIndex : 0]);
    box->setEscapeButton(set.escape);
    return box;
}

void AddDetails(QMessageBox& box, const std::string& details)
{
    if (!details.empty())
        box.setDetailedText(QFile::decodeName(QByteArray::fromStdString(details)));
}

QCheckBox* AddCheckBox(QMessageBox& box, const std::string& checkText, bool checked)
{
    auto* check = new QCheckBox(QFile::decodeName(QByteArray::fromStdString(checkText)));
    check->setChecked(checked);
    box.setCheckBox(check);  // the box owns it
    return check;
}

int AnswerOf(const QMessageBox& box)
{
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        clicked = box.escapeButton();
    return clicked ? IdOf(box.standardButton(clicked)) : IDCANCEL;
}

std::unique_ptr<QFileDialog> MakeOpenFilesDialog(const QString& folder)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), folder);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The label keeps the familiar "*.*" while the pattern "*" also matches
    // names without a dot; the details after it are not shown.
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    // TRANSLATORS: the pattern in the last parentheses, "(*)", must stay as it is.
    dialog->setNameFilter(Q_("All files(*.*) (*)"));
    dialog->setFilter(dialog->filter() | QDir::Hidden | QDir::System);
    return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveFileDialog(const QString& caption, const QString& suggested)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, caption);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // TRANSLATORS: the patterns in the last parentheses must stay as they are.
    dialog->setNameFilters({Q_("JSON Lines (*.jsonl)"), Q_("All files (*)")});
    dialog->setDefaultSuffix(QStringLiteral("jsonl"));
    dialog->selectFile(suggested);
    return dialog;
}

int QtDialogs::MessageBoxA(const std::string& text, const std::string& caption, unsigned flags)
{
    return Run(MakeMessageBox(text, caption, flags));
}

int QtDialogs::MessageBoxDetailed(const std::string& text, const std::string& caption, unsigned flags,
                                  const std::string& details)
{
    std::unique_ptr<QMessageBox> box = MakeMessageBox(text, caption, flags);
    AddDetails(*box, details);
    return Run(std::move(box));
}

int QtDialogs::MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                                      const std::string& checkText, bool& checked)
{
    std::unique_ptr<QMessageBox> box = MakeMessageBox(text, caption, flags);
    QCheckBox* check = AddCheckBox(*box, checkText, checked);
    TieToOwner(*box);
    box->exec();
    checked = check->isChecked();
    return AnswerOf(*box);
}

void QtDialogs::MessageDlgInformation(const std::string& text)
{
    Run(MakeMessageBox(text, _("Information"), MB_OK | MB_ICONINFORMATION));
}

void QtDialogs::ShowErrorBox(const std::string& title, const std::string& message)
{
    Run(MakeMessageBox(message, title, MB_OK | MB_ICONERROR));
}

std::vector<std::string> QtDialogs::OpenFiles(const std::string& initialDir)
{
    QString folder = initialDir.empty() ? lastFolder_ : QFile::decodeName(QByteArray::fromStdString(initialDir));
    // Nothing remembered yet: the user's files are under home, not wherever
    // the program happened to be started.
    if (folder.isEmpty())
        folder = QDir::homePath();
    std::unique_ptr<QFileDialog> dialog = MakeOpenFilesDialog(folder);
    TieToOwner(*dialog);
    std::vector<std::string> files;
    if (dialog->exec() != QDialog::Accepted)
        return files;
    lastFolder_ = dialog->directory().absolutePath();
    for (const QString& file : dialog->selectedFiles())
        files.push_back(QFile::encodeName(file).toStdString());
    return files;
}

std::string QtDialogs::BrowseFolder(const std::string& title)
{
    QString folder = QFileDialog::getExistingDirectory(
        DialogOwner(), QFile::decodeName(QByteArray::fromStdString(title)), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    return QFile::encodeName(folder).toStdString();
}

std::string QtDialogs::SaveFile(const std::string& caption, const std::string& suggested)
{
    std::unique_ptr<QFileDialog> dialog = MakeSaveFileDialog(QFile::decodeName(QByteArray::fromStdString(caption)),
                                                             QFile::decodeName(QByteArray::fromStdString(suggested)));
    TieToOwner(*dialog);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(dialog->selectedFiles().front()).toStdString();
}

} // namespace vz
