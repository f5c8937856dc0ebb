// The document viewer's panel and its numbered navigation commands, on real pages.
#include "support/test_support.h"
#include "ui/file_urls.h"
#include "web_panel.h"

#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

bool shows(const WebPanel& panel, const QString& path)
{
    return QTest::qWaitFor([&] { return panel.view()->url() == localFileUrl(path); }, 20000);
}

} // namespace

TEST(WebPanel, NumberedCommandsGoBackForwardAndHomeToTheRememberedPath)
{
    TestDir files;
    const QString first = files.createFile("first.html", "<p>first</p>");
    const QString second = files.createFile("second.html", "<p>second</p>");
    WebPanel panel;
    panel.resize(400, 300);
    panel.show();

    panel.navigate(first);
    EXPECT_EQ(panel.path(), first);
    ASSERT_TRUE(shows(panel, first));
    panel.load(localFileUrl(second)); // as a link followed in the page: the remembered path stays
    ASSERT_TRUE(shows(panel, second));
    EXPECT_EQ(panel.path(), first);

    panel.runCommand(WebPanel::Command::Back);
    EXPECT_TRUE(shows(panel, first));
    panel.runCommand(WebPanel::Command::Forward);
    EXPECT_TRUE(shows(panel, second));
    panel.runCommand(WebPanel::Command::Home);
    EXPECT_TRUE(shows(panel, first));
    panel.runCommand(WebPanel::Command::Refresh);
    EXPECT_TRUE(shows(panel, first));
}
