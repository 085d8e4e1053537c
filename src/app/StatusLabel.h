// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QString>

namespace vz {

// A panel of the status bar: one line of plain text (a path such as
// "<b>x</b>" shows as typed, never as markup), elided at its end to the room
// the window gives it, the whole text then in its tooltip. It never asks for
// more room than a few characters, so no text can widen the window.
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The whole text; what is painted is elided to the label's width.
    void setText(const QString& text);
    // text said in few words, whole the same at length: the tooltip always
    // gives whole.
    void setText(const QString& text, const QString& whole);
    void clear();
    // The elided text as painted now.
    QString ShownText() const;

    // A text up to chars characters long is never cut short: the label asks
    // for that much room at least, and others beside it give way first.
    void SetLeastWhole(int chars) { leastWhole_ = chars; updateGeometry(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateToolTip();

    QString whole_;  // the text at length, when it is said in few words
    int leastWhole_ = 0;
};

} // namespace vz
