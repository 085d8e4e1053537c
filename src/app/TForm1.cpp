// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TForm1.h"

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/HelpWindow.h"
#include "app/Icons.h"
#include "app/Program.h"
#include "app/WindowPlacement.h"
#include "platform/Files.h"
#include "words/FreeSpaceWords.h"
#include "platform/Registry.h"
#include "platform/RemnantEntry.h"
#include "platform/SettingsKey.h"
#include "platform/QtTranslate.h"
#include "settings/TForm2.h"
#include "wipelist/WipeList.h"

namespace vz {

namespace {
// The window was designed for a screen of 120 pixels per inch.
constexpr int kDesignDpi = 120;
constexpr int kDesignedLeft = 372;
constexpr int kDesignedTop = 151;
constexpr int kDesignedWidth = 711;
constexpr int kDesignedHeight = 570;
constexpr const char* kStartHint = N_("Start wipe");
constexpr const char* kStopHint = N_("Stop wipe");
constexpr const char* kInitialStatus = N_("Add files or folders and then wipe them together");

// Screen readers are to meet the main window as a window (a frame), as they
// meet every other program's, not as an anonymous filler.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("vz::TForm1") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}
} // namespace

TForm1::TForm1(Dialogs& dialogs, Desktop& desktop, ErrorReport& errors, std::string paramStr1)
    : dialogs_(dialogs), desktop_(desktop), errors_(errors), paramStr1_(std::move(paramStr1)),
      runView_(*this, dialogs, errors), shredder_(runView_, state_, generator_), freeSpace_(runView_, state_, generator_),
      run_(runView_, state_, shredder_)
{
    run_.SetFreeSpaceWipe(&freeSpace_);
    static const bool accessibleInstalled = (QAccessible::installFactory(&MainWindowAccessible), true);
    static_cast<void>(accessibleInstalled);
    BuildControls();
    ConnectHandlers();
    BuildShortcuts();
    ReadStoredSettings();
    if (installDir_.empty() || installDir_.back() != '/')
        installDir_ += '/';
    Timer1->start();
}

TForm1::~TForm1() = default;

int TForm1::Scaled(int designPixels) const
{
    return designPixels * logicalDpiX() / kDesignDpi;
}

void TForm1::BuildControls()
{
    setWindowTitle(QStringLiteral("Vevi Zarivoz"));
    setWindowIcon(ProgramIcon(IconId::Application));

    // Top panel: the tool bar and the cover-times field.
    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(Scaled(49));
    const struct {
        QToolButton** button;
        IconId icon;
        const char* hint;
    } toolbar[] = {
        {&SpeedButton5, IconId::AddFiles, N_("Add files to wipe")},
        {&SpeedButton6, IconId::AddFolder, N_("Add folder to wipe")},
        {&SpeedButton1, IconId::StartWipe, kStartHint},
        {&SpeedButton2, IconId::Remove, N_("Remove from list")},
        {&SpeedButton3, IconId::Settings, N_("Settings")},
        {&SpeedButton4, IconId::Help, N_("Help")},
        {&SpeedButton8, IconId::Exit, N_("Exit")},
    };
    int left = 0;
    for (const auto& entry : toolbar) {
        auto* button = new QToolButton(Panel1);
        button->setAutoRaise(true);
        button->setGeometry(left, Scaled(4), Scaled(41), Scaled(41));
        button->setIconSize(QSize(Scaled(32), Scaled(32)));
        button->setIcon(ProgramIcon(entry.icon));
        button->setToolTip(Q_(entry.hint));
        button->setAccessibleName(Q_(entry.hint));
        button->installEventFilter(this);
        *entry.button = button;
        left += Scaled(41);
    }
    SpeedButton2->setEnabled(false);

    Label1 = new QLabel(Q_("Cover Times:"), Panel1);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->adjustSize();
    Edit2 = new QLineEdit(QStringLiteral("3"), Panel1);
    Edit2->setGeometry(Scaled(472), Scaled(16), Scaled(33), Scaled(24));
    // The designed place, unless the desktop's font makes the caption run
    // under the field: then it ends just before the field.
    Label1->move(std::min(Scaled(368), Edit2->x() - Label1->width() - Scaled(4)),
                 Edit2->y() + (Edit2->height() - Label1->height()) / 2);
    Edit2->setAccessibleName(Q_("Cover Times"));
    Label1->setBuddy(Edit2);
    UpDown1 = new UpDown(Edit2, 0, 100, 3, Panel1);
    UpDown1->setGeometry(Scaled(505), Scaled(16), Scaled(20), Scaled(24));

    // The hidden pictures of the Start button.
    Image1 = new QLabel(this);
    Image1->setPixmap(ProgramIcon(IconId::StartWipe).pixmap(32, 32));
    Image1->hide();
    Image2 = new QLabel(this);
    Image2->setPixmap(ProgramIcon(IconId::StopWipe).pixmap(32, 32));
    Image2->hide();

    ListView1 = new TListView(this);

    // Bottom panel: progress and status.
    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(Scaled(31));
    ProgressBar1 = new QProgressBar(Panel2);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedWidth(Scaled(120));
    ProgressBar1->setAccessibleName(Q_("Progress"));
    // An idle bar at 0 looks like an empty text field waiting for input; it
    // shows only during a run and keeps its place in between.
    QSizePolicy keepPlace = ProgressBar1->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(keepPlace);
    ProgressBar1->setVisible(false);
    StatusBar1 = new QStatusBar(Panel2);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new StatusLabel(Q_(kInitialStatus));
    // The run's summary ("12 files were wiped. Stopped by user.") is seen
    // whole; the second panel beside it gives way.
    StatusPanel0->SetLeastWhole(50);
    StatusBar1->addWidget(StatusPanel0, 1);
    // Beside the engine's texts: how far the entry in progress has come.
    // Empty, and so out of the way, whenever no run is going.
    StatusPanel1 = new StatusLabel;
    StatusPanel1->setAccessibleName(Q_("Progress of the entry"));
    StatusBar1->addPermanentWidget(StatusPanel1);
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(ProgressBar1);
    bottom->addWidget(StatusBar1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(ListView1, 1);
    layout->addWidget(Panel2);

    PopupMenu1 = new QMenu(this);
    Stop1 = PopupMenu1->addAction(Q_("Stop"));
    Remove1 = PopupMenu1->addAction(Q_("Remove"));
    Remove1->setStatusTip(Q_("Remove from list"));
    Clear1 = PopupMenu1->addAction(Q_("Clear"));
    Sort1 = PopupMenu1->addAction(Q_("Sort"));
    N1 = PopupMenu1->addSeparator();
    SaveasDefault1 = PopupMenu1->addAction(Q_("Save as default list"));
    SaveasDefault1->setStatusTip(Q_("Save as Default list"));
    Loadlist1 = PopupMenu1->addAction(Q_("Load default list"));
    OpenFolder1 = PopupMenu1->addAction(Q_("Open Folder"));
    N2 = PopupMenu1->addSeparator();
    AddFreeSpace1 = PopupMenu1->addAction(Q_("Add free space of a drive..."));
    AddFreeSpace1->setStatusTip(Q_("Overwrite the free space of a drive, where deleted files were"));
    AddTrash1 = PopupMenu1->addAction(Q_("Add trash"));
    AddTrash1->setStatusTip(Q_("Shred everything in your trash"));
    SaveRunReport1 = PopupMenu1->addAction(Q_("Save run report..."));
    SaveRunReport1->setStatusTip(Q_("Save what the last run did to each file"));
    Stop1->setEnabled(false);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer1->setSingleShot(false);

    list_ = new WipeList(ListView1, SpeedButton2, dialogs_, desktop_, [this] { return state_.Wiping; }, this);
    list_->SetRemnantText([](const RemnantEntry& entry) {
        return entry.kind == RemnantEntry::Kind::FreeSpace
                   ? FreeSpaceRowText(entry.folder)
                   : _("Trash (the home trash and the trash of mounted drives)");
    });
}

void TForm1::ConnectHandlers()
{
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { Guarded([this] { list_->SpeedButton5Click(); }); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { Guarded([this] { list_->SpeedButton6Click(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { Guarded([this] { list_->SpeedButton2Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton3Click(); }); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton4Click(); }); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton8Click(); }); });

    connect(Stop1, &QAction::triggered, this, [this] { Guarded([this] { Stop1Click(); }); });
    connect(Remove1, &QAction::triggered, this, [this] { Guarded([this] { list_->SpeedButton2Click(); }); });
    connect(Clear1, &QAction::triggered, this, [this] { Guarded([this] { list_->Clear1Click(); }); });
    connect(Sort1, &QAction::triggered, this, [this] { Guarded([this] { list_->Sort1Click(); }); });
    connect(SaveasDefault1, &QAction::triggered, this,
            [this] { Guarded([this] { list_->SaveasDefault1Click(installDir_); }); });
    connect(Loadlist1, &QAction::triggered, this, [this] { Guarded([this] { list_->Loadlist1Click(installDir_); }); });
    connect(OpenFolder1, &QAction::triggered, this, [this] { Guarded([this] { list_->OpenFolder1Click(); }); });
    connect(AddFreeSpace1, &QAction::triggered, this, [this] { Guarded([this] { list_->AddFreeSpace1Click(); }); });
    connect(AddTrash1, &QAction::triggered, this, [this] { Guarded([this] { list_->AddTrash1Click(); }); });
    connect(SaveRunReport1, &QAction::triggered, this, [this] { Guarded([this] { SaveRunReport1Click(); }); });
    // The sum of the last run stays until the list changes.
    const auto listChanged = [this] { ListChanged(); };
    QAbstractItemModel* rows = ListView1->model();
    connect(rows, &QAbstractItemModel::rowsInserted, &listWatch_, listChanged);
    connect(rows, &QAbstractItemModel::rowsRemoved, &listWatch_, listChanged);
    connect(rows, &QAbstractItemModel::layoutChanged, &listWatch_, listChanged);
    connect(rows, &QAbstractItemModel::modelReset, &listWatch_, listChanged);
    connect(PopupMenu1, &QMenu::hovered, this, [this](QAction* action) { ShowHint(action->statusTip()); });
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Guarded([this] { PopupMenu1Popup(); });
        PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at));
    });

    // UpDown1 keeps the field's undo text; it connected to the field first.
    connect(Edit2, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit2Change(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm1::ReadStoredSettings()
{
    TRegistry registry;
    registry.RootKey = RootKey::HKEY_CURRENT_USER;
    registry.Access = KEY_ALL_ACCESS;
    registry.OpenKey(kSettingsKeyFromRoot, true);
    if (registry.ValueExists("Wipetimes"))
        // The control holds a 16-bit position within its range.
        UpDown1->SetPosition(static_cast<std::int16_t>(registry.ReadInteger("Wipetimes")));
    installDir_ = registry.ValueExists("Installdir") ? registry.ReadString("Installdir") : ProgramFolder();

    RestorePlacement(*this, registry,
                     QRect(Scaled(kDesignedLeft), Scaled(kDesignedTop), Scaled(kDesignedWidth), Scaled(kDesignedHeight)));
}

std::string TForm1::StatusText() const
{
    return StatusPanel0->text().toStdString();
}

// --- handlers ---------------------------------------------------------------

void TForm1::SpeedButton1Click()
{
    run_.SpeedButton1Click();
    // A click during a run only asks to stop; the run ends in the click that began it.
    if (!state_.Wiping)
        AfterRun();
}

void TForm1::AfterRun()
{
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
        return;
    }
    if (!startedUp_ || handedPaths_.empty())
        return;
    const std::vector<std::string> paths = std::exchange(handedPaths_, {});
    for (const std::string& path : paths)
        Guarded([this, &path] { list_->AddClassifiedEntry(PathCaption(path)); });
}

void TForm1::AddHandedPaths(const std::vector<std::string>& paths)
{
    handedPaths_.insert(handedPaths_.end(), paths.begin(), paths.end());
    if (!state_.Wiping)
        AfterRun();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm1::TerminationRequested()
{
    if (state_.Wiping) {
        closeAfterRun_ = true;
        run_.Stop1Click();
        return;
    }
    close();
}
void TForm1::Stop1Click() { run_.Stop1Click(); }
void TForm1::Edit2Change() { run_.Edit2Change(); }

void TForm1::SpeedButton3Click()
{
    if (form2_)
        form2_->SpeedButton3Click();
}

void TForm1::SpeedButton4Click()
{
    // The page in the user's language where there is one, else the English page.
    const std::string help = LocalizedFile(installDir_, "help", ".html", MessagesLanguage());
    if (!FileExists(help)) {
        dialogs_.MessageBoxA(
            Format(_("The help page \"%1\" was not found. It belongs in the program folder, beside the program."),
                   {help}),
            _("Help"), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
        return;
    }
    // The desktop's opener first; whether it opens maximised is its choice.
    // A desktop without one, or whose opener fails, still gets the page, in
    // a window of our own.
    QPointer<TForm1> self(this);
    auto here = [self, help] {
        if (self)
            self->ShowHelpHere(help);
    };
    if (!desktop_.OpenUrl(help, here))
        here();
}

void TForm1::ShowHelpHere(const std::string& page)
{
    if (helpWindow_ == nullptr)
        helpWindow_ = new HelpWindow(desktop_, this);
    helpWindow_->ShowPage(page);
}

void TForm1::SpeedButton8Click()
{
    if (state_.Wiping)
        return;
    close();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    Guarded([this] {
        if (form2_)
            form2_->LoadSettings();
        if (!paramStr1_.empty())
            list_->AddClassifiedEntry(PathCaption(paramStr1_));
        else
            list_->LoadAtStart(installDir_, form2_ && form2_->CheckBox3->isChecked());
    });
    // Paths handed over while the window was being built come after the
    // start-up's own entry.
    startedUp_ = true;
    AfterRun();
}

bool TForm1::FormCloseQuery()
{
    if (state_.Wiping)
        return false;
    if (form2_ && form2_->CheckBox4->isChecked())
        StorePlacement(*this);
    return true;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (form2_)
        form2_->hide();
    emit Closed();
}

// The keys a desktop user expects. The hints stay as they are; the keys are
// told in each button's accessible description and on the help page.
void TForm1::BuildShortcuts()
{
    const struct {
        QKeySequence keys;
        QWidget* scope;
        Qt::ShortcutContext context;
        QToolButton* button;
        std::function<void()> handler;
    } shortcuts[] = {
        // Delete acts on the list only, so it still deletes text in the field.
        {QKeySequence(QKeySequence::Delete), ListView1, Qt::WidgetShortcut, SpeedButton2,
         [this] { list_->SpeedButton2Click(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_O), this, Qt::WindowShortcut, SpeedButton5,
         [this] { list_->SpeedButton5Click(); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this, Qt::WindowShortcut, SpeedButton6,
         [this] { list_->SpeedButton6Click(); }},
        {QKeySequence(Qt::Key_F1), this, Qt::WindowShortcut, SpeedButton4, [this] { SpeedButton4Click(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), this, Qt::WindowShortcut, SpeedButton8, [this] { SpeedButton8Click(); }},
    };
    for (const auto& entry : shortcuts) {
        auto* shortcut = new QShortcut(entry.keys, entry.scope);
        shortcut->setContext(entry.context);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, handler = entry.handler] { Guarded(handler); });
        entry.button->setAccessibleDescription(QString::fromStdString(
            Format(_("Shortcut: %1"), {entry.keys.toString(QKeySequence::NativeText).toStdString()})));
    }

    // Tab goes as the eye does: the tool bar from the left, the cover times,
    // then the list.
    QWidget* chain[] = {SpeedButton5, SpeedButton6, SpeedButton1, SpeedButton2, SpeedButton3,
                        SpeedButton4, SpeedButton8, Edit2,        ListView1};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        setTabOrder(chain[i], chain[i + 1]);
    Edit2->installEventFilter(this);
}

// Up and Down step the cover times by one, Page Up and Page Down by ten, as
// the arrows beside the field do.
bool TForm1::StepCoverTimesByKey(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up: step = 1; break;
    case Qt::Key_Down: step = -1; break;
    case Qt::Key_PageUp: step = 10; break;
    case Qt::Key_PageDown: step = -10; break;
    default: return false;
    }
    Guarded([this, step] { UpDown1->SetPosition(UpDown1->Position() + step); });
    return true;
}

void TForm1::PopupMenu1Popup()
{
    const WipeList::MenuEnabling enabling = list_->PopupMenu1Popup();
    Stop1->setEnabled(enabling.stop);
    Remove1->setEnabled(enabling.remove);
    Clear1->setEnabled(enabling.clear);
    Sort1->setEnabled(enabling.sort);
    SaveasDefault1->setEnabled(enabling.saveAsDefault);
    Loadlist1->setEnabled(enabling.loadList);
    OpenFolder1->setEnabled(enabling.openFolder);
    AddFreeSpace1->setEnabled(!state_.Wiping);
    AddTrash1->setEnabled(!state_.Wiping);
    SaveRunReport1->setEnabled(!state_.Wiping && runView_.Report().Ended());
}

void TForm1::SaveRunReport1Click() { runView_.SaveRunReport(); }

// The status bar follows the pointer's hints until the first run turns that off.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit2)
        return StepCoverTimesByKey(event) || QWidget::eventFilter(watched, event);
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        if (event->type() == QEvent::Enter)
            ShowHint(widget->toolTip());
        else if (event->type() == QEvent::Leave)
            ShowHint(QString());
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::ShowHint(const QString& hint)
{
    if (autoHint_)
        StatusPanel0->setText(hint);
}

void TForm1::ListChanged()
{
    if (state_.Wiping)
        return;
    StatusPanel1->clear();
    // Before the first run the panel follows the pointer's hints and holds no sum.
    if (autoHint_)
        return;
    const int count = list_->Count();
    StatusPanel0->setText(count == 0 ? Q_(kInitialStatus)
                                     : QString::fromStdString(Format(P_("%1 entry in the list", "%1 entries in the list",
                                                                        static_cast<unsigned long>(count)),
                                                                     {std::to_string(count)})));
}

void TForm1::ShowRunningButton(bool running)
{
    SpeedButton1->setIcon(QIcon(running ? Image2->pixmap() : Image1->pixmap()));
    const QString hint = Q_(running ? kStopHint : kStartHint);
    SpeedButton1->setToolTip(hint);
    SpeedButton1->setAccessibleName(hint);
    Stop1->setEnabled(running);
    StatusPanel1->clear();
    ProgressBar1->setVisible(running);
}

} // namespace vz
