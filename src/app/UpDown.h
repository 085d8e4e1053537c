// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace vz {

// The arrows joined to the cover-times field. Like a classic up-down control
// with a buddy edit box, its position is the number in the buddy's text
// (kept within Min..Max); the arrows step it without wrapping around and
// write the new position back into the buddy as decimal text. It also keeps
// the buddy's undo text, which only the user's own edits move: the field's
// check sets texts of its own (a trimmed one, "100", "1") and undoes a text
// that is no number, and were such a text the undo text, undoing could bring
// back a text that fails the check again, and again, without end.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* buddy, int min, int max, int position, QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    // The position as the buddy's text gives it now; the last valid one when
    // the text is not a number.
    int Position();
    // Clamps into Min..Max and, when showInBuddy, writes it into the buddy.
    void SetPosition(int position, bool showInBuddy = true);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

    // The buddy's text as the program sets it (the arrows, the field's own
    // checks, the start of a run). Such a text is no edit of the user's, so it
    // never becomes the text that UndoBuddyEdit brings back.
    void SetBuddyText(const QString& text);
    // Undo and ClearUndo of the buddy: brings back the text it had before the
    // user's own last edit, then forgets it, so a second call changes nothing.
    void UndoBuddyEdit();

private:
    void Step(int delta);
    void BuddyTextChanged(const QString& text);

    QLineEdit* buddy_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    int position_;
    // Above 0 while the program itself sets the buddy's text.
    int programSets_ = 0;
    // The buddy's text as of its last change, and the text from before the
    // user's own last edit.
    QString buddyText_;
    QString undoText_;
};

} // namespace vz
