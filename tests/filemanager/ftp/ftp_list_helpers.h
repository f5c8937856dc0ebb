#pragma once
// What the FTP list tests share: waiting for the list's command to end, reading its rows, and pressing a
// button of the modal dialog a command opened.
#include "ftp/ftp_list_view.h"
#include "support/modal_driver.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

// The list took no other command until then; false after 30 s.
inline bool waitIdle(const FtpListView& view)
{
    return QTest::qWaitFor([&] { return !view.isBusy(); }, 30000);
}

// Types a site into the list as the connect dialog does, connects, and waits until the login folder is listed.
inline void connectTo(FtpListView& view, const QString& host, int port, const QString& user, const QString& password)
{
    view.setHost(host);
    view.setPort(port);
    view.setUser(user);
    view.setPassword(password);
    ASSERT_TRUE(view.connectSite());
    ASSERT_TRUE(waitIdle(view));
    ASSERT_EQ(view.mode(), FtpListView::Mode::Folder);
}

// The captions of the listed entries, top to bottom; the ".." row that leads folder mode is left out.
inline QStringList captions(const QTreeWidget& view)
{
    QStringList result;
    for (int i = 0; i < view.topLevelItemCount(); ++i) {
        if (!FtpListView::isUpItem(view.topLevelItem(i)))
            result << view.topLevelItem(i)->text(0);
    }
    return result;
}

inline QTreeWidgetItem* itemNamed(const QTreeWidget& view, const QString& caption)
{
    for (int i = 0; i < view.topLevelItemCount(); ++i) {
        if (view.topLevelItem(i)->text(0) == caption)
            return view.topLevelItem(i);
    }
    return nullptr;
}

inline void pressButton(QWidget* dialog, const QString& caption)
{
    QPushButton* button = childWithText<QPushButton>(dialog, caption);
    ASSERT_NE(button, nullptr) << caption.toStdString();
    button->click();
}

inline void pressOk(QWidget* dialog)
{
    pressButton(dialog, QStringLiteral("确定"));
}

inline void pressYes(QWidget* dialog)
{
    pressButton(dialog, QStringLiteral("是"));
}
