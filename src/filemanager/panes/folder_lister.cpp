/*
 * Runs the folder listing for a pane. listFolderItems opens the folder once, walks it with readdir
 * and calls statx relative to the folder's descriptor for the kind, size and modification time of
 * each entry. FolderLister runs that on one worker object living in its own thread. Each list call
 * raises m_latest, and both the worker job and its queued deliveries compare their request number
 * with it, so a newer list or cancel silences every older one. Results cross back to the GUI
 * thread through queued calls on this, where onPartial and onFinished receive them.
 */
#include "filemanager/panes/folder_lister.h"

#include "platform/temp_names.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <QElapsedTimer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Shared by every lister in the process; it is atomic because the worker reads it when a listing
// starts while the GUI thread may set it.
std::atomic<int> g_partialAfterMs { 2000 };

// Milliseconds since the epoch, with the nanoseconds truncated: tv_sec 10 and tv_nsec 999999999
// give 10999.
qint64 msecsOf(const struct statx_timestamp& t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
} // namespace

bool listFolderItems(const QByteArray& folder, PaneItems& items, const std::function<bool()>& keepGoing,
    int partialAfterMs, const std::function<void(const PaneItems&)>& partial, int* error)
{
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (error)
            *error = errno;
        return false;
    }
    // The descriptor is released only once fdopendir has succeeded; from then on the DIR owns it
    // and closedir closes it.
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) {
        if (error)
            *error = errno;
        return false;
    }
    // dirFd stays valid until closedir and is the base for every statx below.
    const int dirFd = fd.release();
    QElapsedTimer clock;
    clock.start();
    // A missing callback or a negative threshold marks the partial as already sent, so -1 turns it
    // off.
    bool partialSent = !partial || partialAfterMs < 0;
    bool ok = true;
    unsigned counter = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only a nonzero errno tells the
        // two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                if (error)
                    *error = errno;
                ok = false;
            }
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // The dot test comes first, so only hidden names pay for the temporary-name check.
        if (name[0] == '.' && isOurTemporaryName(name))
            continue;
        struct statx st;
        const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
        // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target, and AT_NO_AUTOMOUNT
        // keeps a listing from mounting anything.
        if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &st) != 0)
            continue; // gone since readdir saw it
        PaneItem item;
        item.name = nameFromBytes(QByteArrayView(name));
        item.modified = msecsOf(st.stx_mtime);
        if (S_ISLNK(st.stx_mode)) {
            item.link = true;
            struct statx target;
            // A second statx follows the link for the target's kind and size; a dangling link
            // keeps PaneItem's initial folder and size, and modified stays the link's own time.
            if (::statx(dirFd, name, AT_NO_AUTOMOUNT, mask, &target) == 0) {
                item.folder = S_ISDIR(target.stx_mode);
                item.size = item.folder ? 0 : qint64(target.stx_size);
            }
        } else {
            item.folder = S_ISDIR(st.stx_mode);
            item.size = item.folder ? 0 : qint64(st.stx_size);
        }
        items.push_back(std::move(item));
        // Cancellation and the partial threshold are checked once every 256 entries (at 256, 512,
        // …), so a folder with fewer entries never sends a partial.
        if ((++counter & 255) == 0) {
            if (!keepGoing()) {
                ok = false;
                break;
            }
            if (!partialSent && clock.elapsed() >= partialAfterMs) {
                partialSent = true;
                // The partial gets the unsorted entries found so far, and only once.
                partial(items);
            }
        }
    }
    ::closedir(dir);
    // A last keepGoing check, so a listing superseded after its final check still reports false.
    return ok && keepGoing();
}

FolderLister::FolderLister(QObject* parent)
    : QObject(parent)
{
    // The worker has no parent; the finished connection deletes it once the thread stops.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("folder lister"));
    m_thread.start();
}

FolderLister::~FolderLister()
{
    // Cancel first so a running listing stops at its next check, then wait for the thread so no
    // queued job touches this after the members are gone.
    cancel();
    m_thread.quit();
    m_thread.wait();
}

int FolderLister::partialAfterMs()
{
    return g_partialAfterMs.load();
}

void FolderLister::setPartialAfterMs(int ms)
{
    g_partialAfterMs.store(ms);
}

void FolderLister::cancel()
{
    // Raising the counter makes every issued request number stale.
    ++m_latest;
}

void FolderLister::dispose(PaneItems&& items)
{
    auto doomed = std::make_shared<PaneItems>(std::move(items));
    // m_worker lives in the worker thread, so the reset runs there and the items are freed off the
    // GUI thread.
    QMetaObject::invokeMethod(m_worker, [doomed = std::move(doomed)]() mutable { doomed.reset(); });
}

quint64 FolderLister::list(const QString& folder, const PaneSort& sort, std::shared_ptr<const PaneItems> shown)
{
    const quint64 request = ++m_latest;
    // The path is converted on the GUI thread and captured by value.
    const QByteArray path = nameToBytes(folder);
    QMetaObject::invokeMethod(m_worker, [this, request, path, sort, shown = std::move(shown)]() mutable {
        // On the worker thread. this stays alive while the thread runs: the destructor waits for it.
        auto current = [this, request] { return m_latest.load() == request; };
        // A job queued behind another listing may already be superseded before it starts.
        if (!current())
            return;
        TypeNamer types;
        PaneItems items;
        auto deliverPartial = [&](const PaneItems& found) {
            // The partial is a sorted copy, because items keeps growing after it is sent.
            PaneItems early = found;
            sortPaneItems(early, sort, types);
            QMetaObject::invokeMethod(
                this,
                [this, request, early = std::move(early)]() mutable {
                    // Checked again on the GUI thread, as a newer request may have arrived while
                    // this call was queued.
                    if (m_latest.load() == request && onPartial)
                        onPartial(request, std::move(early));
                },
                Qt::QueuedConnection);
        };
        // Part of a folder shown in place of all of it would look like removals to a re-read.
        const int partialAfter = shown && !shown->empty() ? -1 : partialAfterMs();
        const bool ok = listFolderItems(path, items, current, partialAfter, deliverPartial);
        // A superseded listing delivers nothing, not even a failure.
        if (!current())
            return;
        MergePlan plan;
        if (ok) {
            // Sorting comes before planning, so the plan speaks of rows in the final order.
            sortPaneItems(items, sort, types);
            // Room for a few more, so a re-read that adds a file does not move every item on the GUI thread.
            items.reserve(items.size() + items.size() / 32 + 16);
            if (shown && !shown->empty())
                plan = planMerge(*shown, items);
        } else {
            // A failed listing hands back no items, with ok false.
            items.clear();
        }
        // Let go of the shown items before the GUI thread gets the result, so it need not copy them.
        shown.reset();
        QMetaObject::invokeMethod(
            this,
            [this, request, ok, items = std::move(items), plan = std::move(plan)]() mutable {
                if (m_latest.load() == request && onFinished)
                    onFinished(request, ok, std::move(items), plan);
            },
            Qt::QueuedConnection);
    });
    return request;
}
