#pragma once
// Helpers shared by the tests: fixture paths and small file builders on real temporary folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// A file of the stored-file fixtures beside the checkout (../shared/fixtures).
QString sharedFixture(const QString& name);
// A file of the project's own test fixtures (tests/fixtures).
QString testFixture(const QString& name);

QByteArray readBytes(const QString& path);
// The permission bits (mode & 07777) of a file, not following a final link.
int modeOf(const QString& path);
void writeBytes(const QString& path, const QByteArray& data);

// A temporary folder that builds trees: createFile("a/b.txt", "x") makes the parents too. It goes away
// whole, names that are not UTF-8 included (QTemporaryDir alone leaves those behind).
class TestDir {
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }
    QString createFile(const QString& relative, const QByteArray& content = {});
    QString createDir(const QString& relative);
    // A file of `bytes` bytes of `fill`, written a mebibyte at a time (for copies that must take a while).
    QString createLargeFile(const QString& relative, qint64 bytes, char fill = 'b');

private:
    QTemporaryDir m_dir;
};

// Restores an environment variable when it goes out of scope; the second form also sets it.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name);
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Runs body in a forked child as the unprivileged user "nobody" when the tests run as root (who may
// read and write anything), else as ourselves; the trees under ownedPaths are given to nobody first.
// Returns the bytes body returned, or nothing when the child could not drop its privileges or died.
// Only the forking thread lives on in the child: body must not wait for other threads.
std::optional<QByteArray> runAsNobody(const QStringList& ownedPaths, const std::function<QByteArray()>& body);
