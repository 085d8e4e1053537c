// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UpDown.h"

#include <QVBoxLayout>
#include <algorithm>

#include "platform/Errors.h"
#include "platform/QtTranslate.h"
#include "platform/Text.h"

namespace vz {

UpDown::UpDown(QLineEdit* buddy, int min, int max, int position, QWidget* parent)
    : QWidget(parent), buddy_(buddy), up_(new QToolButton(this)), down_(new QToolButton(this)),
      min_(min), max_(max), position_(std::clamp(position, min, max))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (auto* button : {up_, down_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(Q_("Increase cover times"));
    down_->setAccessibleName(Q_("Decrease cover times"));
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    buddyText_ = undoText_ = buddy_->text();
    // Connected before the window connects its check, so the undo text is
    // already up to date when the check runs on a change.
    connect(buddy_, &QLineEdit::textChanged, this, &UpDown::BuddyTextChanged);
}

int UpDown::Position()
{
    try {
        position_ = std::clamp(StrToInt(buddy_->text().toStdString()), min_, max_);
    } catch (const Exception&) {
        // Not a number right now: the field's own check deals with the text.
    }
    return position_;
}

void UpDown::SetPosition(int position, bool showInBuddy)
{
    position_ = std::clamp(position, min_, max_);
    if (showInBuddy)
        SetBuddyText(QString::fromStdString(IntToStr(position_)));
}

void UpDown::SetBuddyText(const QString& text)
{
    // Counted, not flagged: the check that runs on the new text may set a
    // text of its own before this one returns.
    struct ProgramSet {
        int& depth;
        explicit ProgramSet(int& d) : depth(d) { ++depth; }
        ~ProgramSet() { --depth; }
    } programSet(programSets_);
    buddy_->setText(text);
}

void UpDown::UndoBuddyEdit()
{
    const QString text = undoText_;
    SetBuddyText(text);
    undoText_ = buddy_->text();
}

void UpDown::BuddyTextChanged(const QString& text)
{
    if (programSets_ == 0)
        undoText_ = buddyText_;
    buddyText_ = text;
}

void UpDown::Step(int delta)
{
    SetPosition(Position() + delta);
}

} // namespace vz
