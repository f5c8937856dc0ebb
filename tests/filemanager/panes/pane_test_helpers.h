#pragma once
// Shared by the pane tests: a shown pane on a folder, and waiting for its listing.
#include "filemanager/panes/local_pane.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Opens path and waits for its first listing.
inline ::testing::AssertionResult showFolder(LocalPane& pane, const QString& path)
{
    QSignalSpy filled(&pane, &LocalPane::listFilled);
    if (!pane.setFolder(path))
        return ::testing::AssertionFailure() << "setFolder refused " << path.toStdString();
    if (!filled.wait(10000))
        return ::testing::AssertionFailure() << "no listFilled for " << path.toStdString();
    return ::testing::AssertionSuccess();
}

// Re-reads and waits for the end of the listing.
inline ::testing::AssertionResult rereadAndWait(LocalPane& pane)
{
    QSignalSpy filled(&pane, &LocalPane::listFilled);
    pane.reread();
    if (!filled.wait(10000))
        return ::testing::AssertionFailure() << "no listFilled after reread";
    return ::testing::AssertionSuccess();
}

// Creates a file whose name is the given bytes, as another program would, bypassing Qt.
inline void createRawFile(const QString& folder, const QByteArray& name, const QByteArray& content = {})
{
    const QByteArray path = nameToBytes(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    if (!content.isEmpty())
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

inline bool rawExists(const QString& folder, const QByteArray& name)
{
    const QByteArray path = nameToBytes(folder) + '/' + name;
    return ::access(path.constData(), F_OK) == 0;
}

// The centre of the row with the given display name in the pane's visible view.
inline QPoint rowCentre(LocalPane& pane, const QString& shown)
{
    QAbstractItemView* view = pane.view();
    const QStringList names = pane.displayNames();
    const int row = int(names.indexOf(shown));
    EXPECT_GE(row, 0) << shown.toStdString();
    return view->visualRect(view->model()->index(row, 0)).center();
}
