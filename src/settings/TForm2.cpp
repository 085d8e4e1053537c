// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/TForm2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <algorithm>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/ErrorReport.h"
#include "platform/Registry.h"
#include "platform/QtTranslate.h"
#include "platform/SettingsKey.h"
#include "settings/FileManagerVerbs.h"

namespace vz {

namespace {

// Design pixels are for a screen of 120 pixels per inch.
constexpr int kDesignDpi = 120;
constexpr int kClientWidth = 454;
constexpr int kClientHeight = 429;
constexpr int kPanelHeight = 44;
constexpr int kCheckBoxLeft = 40;
constexpr int kCheckBoxWidth = 380;
constexpr int kCheckBoxHeight = 21;

} // namespace

std::string VerbProgram(const std::string& installDir) { return installDir + "VeviZarivoz"; }

std::string VerbCommandLine(const std::string& installDir)
{
    return "\"" + VerbProgram(installDir) + "\" \"%1\"";
}

bool IsRunnableProgram(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

TForm2::TForm2(ErrorReport& errors, std::function<bool()> isWiping, std::string installDir, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      installVerbs(&InstallFileManagerVerbs),
      removeVerbs(&RemoveFileManagerVerbs),
      errors_(errors),
      isWiping_(std::move(isWiping)),
      installDir_(std::move(installDir))
{
    setObjectName("Form2");
    setWindowTitle(Q_("Settings"));
    setSizeGripEnabled(false);
    setFixedSize(Scaled(kClientWidth), Scaled(kClientHeight));

    const int panelTop = height() - Scaled(kPanelHeight);

    // Created in the order of the tab chain: the page first, then the buttons.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 0, width(), panelTop);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    PageControl1->addTab(TabSheet1, Q_("General"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, panelTop, width(), height() - panelTop);

    auto makeButton = [this](const char* name, const char* caption, int left) {
        auto* button = new QPushButton(Q_(caption), Panel1);
        button->setObjectName(name);
        button->setGeometry(Scaled(left), Scaled(5), Scaled(75), Scaled(33));
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        // Enter must not press either button behind the user's back.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    Button1 = makeButton("Button1", N_("Ok"), 112);
    Button2 = makeButton("Button2", N_("Cancel"), 272);

    auto makeCheckBox = [this](const char* name, const char* caption, int top, bool checked) {
        auto* box = new QCheckBox(Q_(caption), TabSheet1);
        box->setObjectName(name);
        // The desktop's font may be wider than the one the layout was drawn
        // for; a caption is never cut short.
        const int width = std::max(Scaled(kCheckBoxWidth), box->sizeHint().width());
        const int height = std::max(Scaled(kCheckBoxHeight), box->sizeHint().height());
        box->setGeometry(Scaled(kCheckBoxLeft), Scaled(top), width, height);
        box->setChecked(checked);
        return box;
    };
    CheckBox1 = makeCheckBox("CheckBox1", N_("Show confirmation box when begin wipe file"), 136, true);
    CheckBox2 = makeCheckBox("CheckBox2", N_("Integrated with Windows Explorer context menu"), 184, true);
    CheckBox3 = makeCheckBox("CheckBox3", N_("Load default list when program start"), 96, false);
    CheckBox4 = makeCheckBox("CheckBox4", N_("Save program location and size"), 48, true);
    CheckBox5 = makeCheckBox("CheckBox5", N_("Replace Recyclebin clear method"), 280, false);
    CheckBox6 = makeCheckBox("CheckBox6", N_("Replace Windows delete method"), 240, false);
    // Stored and loaded only; nothing in the program acts on them yet.
    CheckBox5->setVisible(false);
    CheckBox6->setVisible(false);

    setTabOrder(PageControl1, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, CheckBox4);
    setTabOrder(CheckBox4, CheckBox5);
    setTabOrder(CheckBox5, CheckBox6);
    setTabOrder(CheckBox6, Button1);
    setTabOrder(Button1, Button2);

    // An error leaving a handler is reported and the dialog stays as it is.
    connect(Button1, &QPushButton::clicked, this, [this] { errors_.Guard([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { errors_.Guard([this] { Button2Click(); }); });
}

TForm2::~TForm2() = default;

int TForm2::Scaled(int designPixels) const
{
    return (designPixels * logicalDpiX() + kDesignDpi / 2) / kDesignDpi;
}

void TForm2::LoadSettings()
{
    TRegistry registry;
    registry.Access = KEY_ALL_ACCESS;
    registry.RootKey = RootKey::HKEY_CURRENT_USER;
    registry.OpenKey(kSettingsKeyFromRoot, true);

    const std::pair<const char*, QCheckBox*> values[] = {
        {"Confirmbox", CheckBox1},        {"ContextMenu", CheckBox2}, {"Loadlist", CheckBox3},
        {"Savepos", CheckBox4},           {"Replacerecyclebin", CheckBox5},
        {"Replacedelete", CheckBox6},
    };
    for (const auto& [name, box] : values) {
        if (registry.ValueExists(name)) box->setChecked(registry.ReadBool(name));
    }
}

void TForm2::SpeedButton3Click()
{
    if (isWiping_()) {
        if (!isVisible()) {
            setWindowModality(Qt::NonModal);
            show();
        }
        raise();
        activateWindow();
    } else if (isVisible()) {
        // Still open modeless from a run that has ended: a visible window
        // cannot become modal, so bring it to the front as during the run.
        raise();
        activateWindow();
    } else {
        exec();
    }
}

void TForm2::Button1Click()
{
    {
        TRegistry settings;
        settings.RootKey = RootKey::HKEY_CURRENT_USER;
        settings.Access = KEY_ALL_ACCESS;
        settings.OpenKey(kSettingsKey, true);
        // A store that cannot take the values must not keep the verbs from
        // being handled, so these failures are dropped here.
        try {
            settings.WriteBool("Loadlist", CheckBox3->isChecked());
            settings.WriteBool("Savepos", CheckBox4->isChecked());
            settings.WriteBool("ContextMenu", CheckBox2->isChecked());
            settings.WriteBool("Confirmbox", CheckBox1->isChecked());
            settings.WriteBool("Replacerecyclebin", CheckBox5->isChecked());
            settings.WriteBool("Replacedelete", CheckBox6->isChecked());
        } catch (const std::exception&) {
        }
    }

    const bool integrate = CheckBox2->isChecked();
    {
        TRegistry classes;
        classes.RootKey = RootKey::HKEY_CLASSES_ROOT;
        classes.Access = KEY_ALL_ACCESS;
        if (integrate) {
            const std::string command = VerbCommandLine(installDir_);
            // The open results are deliberately not checked: a key that cannot
            // be opened leaves no key open, and the write then raises.
            classes.OpenKey(kFileVerbCommandKey, true);
            classes.WriteString("", command);
            classes.OpenKey(kFolderVerbCommandKey, true);
            classes.WriteString("", command);
        } else {
            if (classes.KeyExists(kFileVerbKey)) classes.DeleteKey(kFileVerbKey);
            if (classes.KeyExists(kFolderVerbKey)) classes.DeleteKey(kFolderVerbKey);
        }
    }

    // The file managers' entries follow the keys: installed only once both
    // keys were written, since a failed write has already left this handler.
    std::vector<std::string> failures;
    if (integrate) {
        // Entries that start nothing would fail the user later, in the file
        // manager, without a word; so they are only written for a program
        // that is there and may be run.
        const std::string program = VerbProgram(installDir_);
        if (!IsRunnableProgram(program))
            failures.push_back(
                Format(_("The file-manager entries were not written: the program \"%1\" does not exist or cannot be "
                         "run."),
                       {program}));
        else if (installVerbs)
            failures = installVerbs(installDir_);
    } else {
        if (removeVerbs) failures = removeVerbs();
    }
    Close();

    for (const std::string& failure : failures) errors_.Show(failure);
}

void TForm2::Button2Click()
{
    LoadSettings();
    Close();
}

void TForm2::Close()
{
    // Hiding also ends a modal showing: exec() returns.
    hide();
}

void TForm2::reject()
{
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // QDialog would route the close box through reject(), which ignores it.
    event->accept();
}

void TForm2::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // Over the main window, where the user looks; on the desktop's centre
        // when there is no main window to be over.
        QRect frame = frameGeometry();
        const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (owner && owner->isVisible()) {
            frame.moveCenter(owner->frameGeometry().center());
            move(frame.topLeft());
        } else if (QScreen* desktop = screen() ? screen() : QGuiApplication::primaryScreen()) {
            frame.moveCenter(desktop->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

} // namespace vz
