// SPDX-License-Identifier: GPL-3.0-or-later
// The real windows in German and in Arabic: the program's catalog for its own
// words, Qt's catalog for Qt's, and the direction of the language.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <string>

#include "AppFixture.h"
#include "app/QtTranslations.h"
#include "platform/QtTranslate.h"
#include "support/Languages.h"
#include "wipelist/TListView.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {

class WindowLanguageTest : public AppTest {};

// The texts the list's rows are painted with, as its style is asked to draw them.
class PaintedTexts : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_ItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                texts.push_back(item->text.toStdString());
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable std::vector<std::string> texts;
};

// The first text painted in the list's path column for a row of path.
std::string PaintedPath(Windows& windows, const std::string& path)
{
    windows.form1->List().AddClassifiedEntry(path);
    PaintedTexts style;
    QTreeWidget& list = *windows.form1->ListView1;
    list.setStyle(&style);
    list.resize(600, 200);
    list.grab();
    list.setStyle(nullptr);
    for (const std::string& text : style.texts) {
        if (text.find(path) != std::string::npos)
            return text;
    }
    return {};
}

TEST_F(WindowLanguageTest, GermanWindowShowsGermanHintsLabelBoxesAndQtButtons)
{
    ScopedLocale german("de_DE.UTF-8");
    const QtTranslations qtWords(MessagesLanguage());
    EXPECT_TRUE(qtWords.Loaded());
    Windows windows(dialogs, desktop, errors);
    TForm1& form = *windows.form1;

    const struct {
        QToolButton* button;
        const char* english;
    } hints[] = {
        {form.SpeedButton5, "Add files to wipe"}, {form.SpeedButton6, "Add folder to wipe"},
        {form.SpeedButton1, "Start wipe"},        {form.SpeedButton2, "Remove from list"},
        {form.SpeedButton3, "Settings"},          {form.SpeedButton4, "Help"},
        {form.SpeedButton8, "Exit"},
    };
    for (const auto& hint : hints) {
        EXPECT_EQ(hint.button->toolTip(), Q_(hint.english));
        ExpectTranslated(hint.english, hint.button->toolTip().toStdString(), "de");
    }
    EXPECT_EQ(form.Label1->text(), Q_("Cover Times:"));
    ExpectTranslated("Cover Times:", form.Label1->text().toStdString(), "de");
    EXPECT_EQ(form.layoutDirection(), Qt::LeftToRight);

    // Start with nothing listed asks the box of an empty list.
    dialogs.AnswerBox(IDOK);
    form.SpeedButton1Click();
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0],
              Box(_("You have not add files or folder."), _("Information"), MB_TASKMODAL | MB_ICONINFORMATION));
    ExpectTranslated("You have not add files or folder.", dialogs.Asked()[0].text, "de");
    ExpectTranslated("Information", dialogs.Asked()[0].caption, "de");

    // The boxes' buttons are Qt's own, from Qt's German catalog.
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}

TEST_F(WindowLanguageTest, ArabicWindowIsLaidOutRightToLeft)
{
    {
        ScopedLocale arabic("ar_EG.UTF-8");
        const QtTranslations qtWords(MessagesLanguage());
        Windows windows(dialogs, desktop, errors);
        EXPECT_EQ(windows.form1->layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(windows.form2->layoutDirection(), Qt::RightToLeft);
        ExpectTranslated("Cover Times:", windows.form1->Label1->text().toStdString(), "ar");
        // A path still reads left to right: a left-to-right mark before it
        // keeps its leading "/" at its left.
        EXPECT_EQ(PaintedPath(windows, "/tmp/a b/c.txt"), "\u200E/tmp/a b/c.txt");
    }
    // English again once the language is gone.
    ScopedLocale c("C");
    const QtTranslations qtWords(MessagesLanguage());
    EXPECT_FALSE(qtWords.Loaded());
    Windows windows(dialogs, desktop, errors);
    EXPECT_EQ(windows.form1->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(windows.form1->Label1->text(), QStringLiteral("Cover Times:"));
    EXPECT_EQ(PaintedPath(windows, "/tmp/a b/c.txt"), "/tmp/a b/c.txt");
}

} // namespace
} // namespace vz::test
