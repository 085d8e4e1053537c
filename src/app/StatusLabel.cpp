// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusLabel.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace vz {

namespace {
// What the label asks for at least: room for a few characters and the ellipsis.
constexpr const char* kLeastShown = "Wipi\u2026";
} // namespace

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
}

void StatusLabel::setText(const QString& text) { setText(text, QString()); }

void StatusLabel::setText(const QString& text, const QString& whole)
{
    whole_ = whole;
    // A status text is one line: a line break in a name is shown as a blank.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QLabel::setText(line);
    UpdateToolTip();
    updateGeometry();
}

void StatusLabel::clear() { setText(QString()); }

QString StatusLabel::ShownText() const
{
    const int room = std::max(0, contentsRect().width() - 2 * margin() - 2 * std::max(indent(), 0));
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

QSize StatusLabel::sizeHint() const
{
    // The whole text when the window has room for it; never more than a
    // normal window's width, so a long path cannot widen it.
    const QSize whole = QLabel::sizeHint();
    return {std::min(whole.width(), fontMetrics().averageCharWidth() * 60), whole.height()};
}

QSize StatusLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    const int least = std::max(fontMetrics().horizontalAdvance(QString::fromUtf8(kLeastShown)),
                               std::min(fontMetrics().horizontalAdvance(text()),
                                        fontMetrics().averageCharWidth() * leastWhole_));
    return {std::min(whole.width(), least), whole.height()};
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

void StatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void StatusLabel::UpdateToolTip()
{
    if (!whole_.isEmpty() && whole_ != text())
        setToolTip(whole_);
    else
        setToolTip(ShownText() == text() ? QString() : text());
}

} // namespace vz
