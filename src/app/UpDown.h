#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace vz {

// The arrows joined to the cover-times field. Like a classic up-down control
// with a buddy edit box, its position is the number in the buddy's text
// (kept within Min..Max); the arrows step it without wrapping around and
// write the new position back into the buddy as decimal text.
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

private:
    void Step(int delta);

    QLineEdit* buddy_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    int position_;
};

} // namespace vz
