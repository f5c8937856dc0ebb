/*
 * Checks two storage helpers. dataFolder takes its location from BRINDLE_HOME or XDG_DATA_HOME and
 * creates the folder with mode 0700. saveFileAtomically replaces a file's whole contents, gives
 * Private files mode 0600, and returns an error text instead of an empty value when it cannot
 * write.
 */
#include "storage/atomic_save.h"
#include "storage/data_folder.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(DataFolder, UsesBrindleHomeOrXdgDataHomeAndCreatesPrivateFolder)
{
    TestDir dir;
    qputenv("BRINDLE_HOME", QFile::encodeName(dir.filePath("home")));
    EXPECT_EQ(dataFolder(), dir.filePath("home"));
    EXPECT_EQ(modeOf(dir.filePath("home")), 0700);
    EXPECT_EQ(dataFilePath("backup.dat"), dir.filePath("home/backup.dat"));

    // BRINDLE_HOME is unset so that XDG_DATA_HOME is the only variable left to choose from. The
    // folder is then a brindle subfolder inside it.
    qunsetenv("BRINDLE_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("xdg")));
    EXPECT_EQ(dataFolder(), dir.filePath("xdg/brindle"));
    EXPECT_EQ(modeOf(dir.filePath("xdg/brindle")), 0700);
    qunsetenv("XDG_DATA_HOME");
}

TEST(AtomicSave, ReplacesWholeFileAndMakesPrivateFilesOwnerOnly)
{
    TestDir dir;
    const QString path = dir.createFile("a.dat", "old contents");
    ASSERT_FALSE(saveFileAtomically(path, "new").has_value());
    EXPECT_EQ(readBytes(path), QByteArray("new"));

    const QString secret = dir.filePath("secret.dat");
    ASSERT_FALSE(saveFileAtomically(secret, "pw", FileSecrecy::Private).has_value());
    EXPECT_EQ(modeOf(secret), 0600);

    // A folder that does not exist makes the save fail, and the failure carries a non-empty
    // message.
    const auto error = saveFileAtomically(dir.filePath("missing/x.dat"), "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}
