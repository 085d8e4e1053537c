// The main window where the user looks and as the keyboard drives it.

#include <QAccessible>
#include <QFontMetrics>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

#include "AppFixture.h"
#include "app/HelpWindow.h"
#include "app/Program.h"
#include "platform/Files.h"
#include "wipelist/TListView.h"
#include "wipelist/WipeList.h"

namespace vz::test {
namespace {

class WindowTest : public AppTest {
protected:
    // The window shown and active, as the keyboard needs it.
    static void ShowActive(TForm1& form)
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

TEST_F(WindowTest, HelpWithoutADesktopViewerOpensTheProgramsOwnWindow)
{
    TempDir install;
    install.WriteFile("help.html", "<html><head><title>Vevi Zarivoz help</title></head><body>"
                                   "<p><a href=\"#keys\">Keys</a> <a href=\"https://example.org/x\">web</a>"
                                   " <a href=\"other.html\">other</a></p>"
                                   + std::string(200, '\n') + "<p>" + std::string(4000, 'x') +
                                   "</p><h2 id=\"keys\">Keys</h2></body></html>");
    install.WriteFile("other.html", "<html><body><p>The other page</p></body></html>");
    Store("Installdir", TextValue(install.Path()));
    desktop.openUrlResult = false;
    Windows w(dialogs, desktop, errors);
    w.form1->show();
    w.form1->SpeedButton4->click();

    HelpWindow* help = w.form1->HelpViewer();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), "Vevi Zarivoz help");
    QTextBrowser* browser = help->Browser();
    EXPECT_TRUE(browser->isReadOnly());
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(QString::fromStdString(install.Path() + "/help.html")));
    EXPECT_TRUE(browser->toPlainText().contains("Keys"));

    // The links work: an anchor scrolls inside, a web address goes to the
    // desktop, another local page opens here.
    help->FollowLink(QUrl("https://example.org/x"));
    help->FollowLink(QUrl("#keys"));
    EXPECT_EQ(browser->source().fileName(), "help.html");
    help->FollowLink(QUrl("other.html"));
    EXPECT_EQ(browser->source().fileName(), "other.html");
    EXPECT_TRUE(browser->toPlainText().contains("The other page"));

    // Help again reuses the one window.
    w.form1->SpeedButton4->click();
    EXPECT_EQ(w.form1->HelpViewer(), help);
    EXPECT_EQ(browser->source().fileName(), "help.html");
    EXPECT_EQ(desktop.openedUrls, (std::vector<std::string>{install.Path() + "/help.html", "https://example.org/x",
                                                            install.Path() + "/help.html"}));
    EXPECT_TRUE(dialogs.Asked().empty());
}

} // namespace
} // namespace vz::test
