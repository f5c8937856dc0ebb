// With s3_client.cpp, the only file that includes libcurl.
#include "ftpsync/ftp_client.h"

#include "ftpsync/ftp_last_error.h"
#include "ftpsync/ftp_local_download.h"
#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_temp_name.h"
#include "ftpsync/ftp_url_encoding.h"
#include "ftpsync/s3_client.h"
#include "ftpsync/ssh_host_key.h"
#include "util/native_name.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A listing larger than this is refused rather than held in memory.
constexpr qsizetype kMaxListingBytes = 64 * 1024 * 1024;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HostSpec {
    bool valid = false;
    bool implicitTls = false;
    bool explicitTls = false;
    bool sftp = false;
    QString urlHost; // ready for a URL: ASCII, IPv6 in brackets
    QString plainHost; // the same without brackets and "%25", as ssh tools take it
};

// "sftp://", "ftpes://", "ftps://", "ftp://" or nothing, then a host name or address. Anything that could change
// what the URL means (user info, a path, a port, spaces) makes the host invalid.
HostSpec parseHost(const QString& text)
{
    HostSpec spec;
    QString host = text.trimmed();
    auto stripPrefix = [&](QLatin1StringView prefix) {
        if (host.startsWith(prefix, Qt::CaseInsensitive)) {
            host.remove(0, prefix.size());
            return true;
        }
        return false;
    };
    if (stripPrefix(QLatin1StringView("sftp://")))
        spec.sftp = true;
    else if (stripPrefix(QLatin1StringView("ftpes://")))
        spec.explicitTls = true;
    else if (stripPrefix(QLatin1StringView("ftps://")))
        spec.implicitTls = true;
    else
        stripPrefix(QLatin1StringView("ftp://"));
    while (host.endsWith(u'/'))
        host.chop(1);
    if (host.isEmpty())
        return spec;

    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const bool ipv6 = host.contains(u':');
    QString ascii = ipv6 ? host : QUrl::toAce(host);
    if (ascii.isEmpty())
        return spec;
    for (QChar c : ascii) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'-' || c == u'_' || (ipv6 && (c == u':' || c == u'%'));
        if (!ok)
            return spec;
    }
    spec.plainHost = ascii;
    if (ipv6)
        ascii = u'[' + ascii.replace(QStringLiteral("%"), QStringLiteral("%25")) + u']';
    spec.urlHost = ascii;
    spec.valid = true;
    return spec;
}

bool hasControlBreak(const QString& path)
{
    for (QChar c : path)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    return false;
}

// Errors after which the control connection cannot be trusted any more.
bool connectionLost(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_LOGIN_DENIED:
    case CURLE_PEER_FAILED_VERIFICATION:
        return true;
    default:
        return false;
    }
}

// "yyyyMMddHHmmss" in UTC, as MFMT and MDTM take a time.
QByteArray ftpTimeText(const timespec& time)
{
    return QDateTime::fromSecsSinceEpoch(time.tv_sec, QTimeZone::utc())
        .toString(QStringLiteral("yyyyMMddHHmmss"))
        .toLatin1();
}

// The folder part of an absolute remote path ("/" for a file at the root).
QString parentOf(const QString& absolutePath)
{
    const qsizetype slash = absolutePath.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : absolutePath.left(slash);
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

struct ReadSource {
    int fd = -1;
    bool failed = false;
};

struct WriteTarget {
    QByteArray* buffer = nullptr;
    QList<qsizetype>* writeEnds = nullptr; // where each write of curl's ended in buffer
    int fd = -1;
    qint64 written = 0; // bytes written to fd
    bool overflow = false;
    int writeError = 0; // errno of a failed local write
};

// libcurl folds each CR LF of a listing (and each bare CR) into one LF, after which a name holding a
// line feed would pass for a line of its own. The bytes as they came off the data connection keep the
// two apart; they reach the debug callback before the folding.
int rawListingCallback(CURL*, curl_infotype type, char* data, size_t size, void* userdata)
{
    auto* target = static_cast<WriteTarget*>(userdata);
    if (type != CURLINFO_DATA_IN || target->overflow)
        return 0;
    if (target->buffer->size() + static_cast<qsizetype>(size) > kMaxListingBytes)
        target->overflow = true;
    else
        target->buffer->append(data, static_cast<qsizetype>(size));
    return 0;
}

// Curl hands over an SFTP listing one entry per write, each ended by a line feed of its own; a line feed
// inside a name would pass for the end of a line. Ending each entry with CR LF instead keeps the two
// apart for the listing parser. The text as it came when a write was not one whole entry.
QByteArray sftpListing(const QByteArray& delivered, const QList<qsizetype>& writeEnds)
{
    QByteArray lines;
    lines.reserve(delivered.size() + writeEnds.size());
    qsizetype start = 0;
    for (const qsizetype end : writeEnds) {
        if (end <= start || delivered[end - 1] != '\n')
            return delivered;
        lines += QByteArrayView(delivered).sliced(start, end - 1 - start);
        lines += "\r\n";
        start = end;
    }
    return lines;
}

// The raw bytes when folding them gives exactly what curl delivered, else the delivered text.
QByteArray unfoldedListing(const QByteArray& raw, const QByteArray& delivered)
{
    QByteArray folded = raw;
    folded.replace("\r\n", "\n").replace('\r', '\n');
    return folded == delivered ? raw : delivered;
}

size_t writeCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* target = static_cast<WriteTarget*>(userdata);
    const size_t bytes = size * count;
    if (!target)
        return bytes; // what curl reports as a body of a command without data (SIZE, MDTM): not ours
    if (target->buffer) {
        if (target->buffer->size() + static_cast<qsizetype>(bytes) > kMaxListingBytes) {
            target->overflow = true;
            return 0;
        }
        target->buffer->append(data, static_cast<qsizetype>(bytes));
        if (target->writeEnds)
            target->writeEnds->append(target->buffer->size());
        return bytes;
    }
    if (!writeAllLocal(target->fd, data, bytes)) {
        target->writeError = errno;
        return 0;
    }
    target->written += static_cast<qint64>(bytes);
    return bytes;
}

size_t readCallback(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* source = static_cast<ReadSource*>(userdata);
    for (;;) {
        const ssize_t n = ::read(source->fd, buffer, size * count);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR) {
            source->failed = true;
            return CURL_READFUNC_ABORT;
        }
    }
}

size_t headerCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* lines = static_cast<QStringList*>(userdata);
    QByteArray line(data, static_cast<qsizetype>(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (lines->size() > 500)
        lines->removeFirst();
    lines->append(QString::fromUtf8(line));
    return size * count;
}

// A path for curl's SFTP commands and URLs. Curl reads a leading "/~/" as the login folder; a real
// folder named "~" at the root keeps its meaning with a doubled "/".
QByteArray sftpPathBytes(const QString& absolutePath)
{
    QByteArray bytes = nameToBytes(absolutePath);
    if (bytes == "/~" || bytes.startsWith("/~/"))
        bytes.prepend('/');
    return bytes;
}

// One argument of curl's SFTP quote commands: in double quotes, with '"' and '\' escaped, so that
// spaces and any other bytes of a name stay part of it.
QByteArray sftpArgument(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char c : bytes) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// What an sftp:// connection checks the server's host key against, and what it found wrong.
struct HostKeyCheck {
    QString host; // as ssh tools take it
    int port = 22;
    QString knownHosts;
    QString problem; // why the key was refused; empty when it was not
};

QString sshKeyTypeName(curl_khtype type)
{
    switch (type) {
    case CURLKHTYPE_RSA1:
    case CURLKHTYPE_RSA:
        return QStringLiteral("RSA");
    case CURLKHTYPE_DSS:
        return QStringLiteral("DSA");
    case CURLKHTYPE_ECDSA:
        return QStringLiteral("ECDSA");
    case CURLKHTYPE_ED25519:
        return QStringLiteral("ED25519");
    default:
        return QStringLiteral("unknown");
    }
}

// Only a key that known_hosts holds for the server passes; nothing is ever added to the file.
int hostKeyCallback(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* userdata)
{
    auto* check = static_cast<HostKeyCheck*>(userdata);
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    QByteArray blob;
    if (found && found->key)
        blob = found->len ? QByteArray(found->key, static_cast<qsizetype>(found->len))
                          : QByteArray::fromBase64(QByteArray(found->key));
    const QString type = found ? sshKeyTypeName(found->keytype) : QStringLiteral("unknown");
    const QString fingerprint = sshKeyFingerprint(blob);
    check->problem = match == CURLKHMATCH_MISMATCH
        ? changedHostKeyText(check->host, check->port, type, fingerprint, check->knownHosts)
        : unknownHostKeyText(check->host, check->port, type, fingerprint, check->knownHosts);
    return CURLKHSTAT_REJECT;
}

// Which socket an sftp:// connection runs on, so that a stalled one can be shut down (curl does not
// tell the socket of a connection that has not finished a transfer yet).
int keepSocket(void* userdata, curl_socket_t socket, curlsocktype)
{
    *static_cast<curl_socket_t*>(userdata) = socket;
    return CURL_SOCKOPT_OK;
}

int forgetSocket(void* userdata, curl_socket_t socket)
{
    auto* kept = static_cast<curl_socket_t*>(userdata);
    if (*kept == socket)
        *kept = CURL_SOCKET_BAD;
    return ::close(socket);
}

// The last reply of a command as a message may show it. The answer to the password (the reply after
// "331") is shown by its code alone: a server may repeat what it was sent, and the password never goes
// further than this client.
QString replyForMessage(const QStringList& replies)
{
    bool answeringPassword = false;
    bool lastAnswersPassword = false;
    for (const QString& line : replies) {
        lastAnswersPassword = answeringPassword;
        // "ddd " ends a reply; "ddd-" and other lines continue it.
        const bool last
            = line.size() >= 4 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit() && line[3] == u' ';
        if (last)
            answeringPassword = !answeringPassword && line.startsWith(QStringLiteral("331"));
    }
    return lastAnswersPassword ? replies.last().left(3) : replies.last();
}

QByteArray localUserName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QByteArray(entry->pw_name);
    return {};
}

} // namespace

struct FtpClient::Impl : FtpLastError {
    FtpClientOptions options;
    CURLM* multi = nullptr; // owns the connection cache, so the control connection outlives each command
    std::mutex multiLock; // abort() wakes `multi` from another thread while close() may free it
    std::atomic<bool> aborted { false };
    CURL* curl = nullptr;
    bool connected = false;
    bool mlsd = false;
    bool mfmt = false; // "MFMT time path" sets a file's time
    bool mdtm = false; // MDTM offered; "MDTM time path" is tried where MFMT is not
    bool utf8 = false;
    bool renameRefused = false; // uploads go straight to their final name, sizes checked after
    bool sftp = false; // an SSH file transfer connection ("sftp://")
    std::unique_ptr<S3Client> s3; // set while the site is an S3 object store; it then does every operation
    HostKeyCheck hostKey;
    curl_socket_t sshSocket = CURL_SOCKET_BAD; // the socket of the open sftp:// connection
    QByteArray knownHosts, keyFile;
    CURLcode lastCode = CURLE_OK;
    QString base; // "ftp://host:port/" or "sftp://host:port/"
    QString entry = QStringLiteral("/");
    QByteArray user, password;
    QByteArray caFile;
    QStringList replies;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Impl() { close(); }

    void close()
    {
        if (curl)
            curl_easy_cleanup(curl);
        CURLM* old = nullptr;
        {
            std::lock_guard lock(multiLock);
            std::swap(old, multi);
        }
        if (old)
            curl_multi_cleanup(old); // closes the cached connection, with QUIT
        curl = nullptr;
        connected = false;
        // Keep no copy of the password longer than the connection.
        password.fill('\0');
        password.clear();
    }

    // The outcome of an S3 operation, with its reason kept for lastError().
    bool s3Done(bool ok)
    {
        if (!ok)
            error = s3->lastError();
        return ok;
    }

    bool ready()
    {
        if (!curl || !connected)
            return fail(QStringLiteral("not connected"));
        return true;
    }

    // Resets the options that single commands change.
    void prepare(const QByteArray& url)
    {
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
        curl_easy_setopt(curl, CURLOPT_FILETIME, 0L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        errorBuffer[0] = '\0';
        replies.clear();
    }

    // Runs the prepared command to its end. The loop is ours rather than curl_easy_perform's: this
    // libcurl can sit out a whole 1-second wait between a passive-mode reply and opening the data
    // connection, with no socket to watch; when curl watches no socket we look again soon.
    CURLcode run()
    {
        if (aborted)
            return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_add_handle(multi, curl) != CURLM_OK)
            return CURLE_FAILED_INIT;
        int running = 1;
        int idleWaitMs = 1;
        // Curl has no reply time-out for SFTP commands: a server that stops answering, or a transfer
        // that stops moving, ends the command once the time-out has passed without a byte either way.
        QElapsedTimer quiet;
        quiet.start();
        curl_off_t moved = 0;
        bool stalled = false;
        bool stopped = false; // abort() was called
        while (running) {
            if (aborted) {
                stopped = true;
                break;
            }
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            if (!running)
                break;
            if (sftp) {
                curl_off_t up = 0, down = 0;
                curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
                curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
                if (up + down != moved) {
                    moved = up + down;
                    quiet.restart();
                } else if (quiet.hasExpired(qMax(1, options.timeoutMs))) {
                    stalled = true;
                    break;
                }
            }
            long timeoutMs = -1;
            curl_multi_timeout(multi, &timeoutMs);
            fd_set readSet, writeSet, errorSet;
            FD_ZERO(&readSet);
            FD_ZERO(&writeSet);
            FD_ZERO(&errorSet);
            int maxFd = -1;
            curl_multi_fdset(multi, &readSet, &writeSet, &errorSet, &maxFd);
            int waitMs;
            if (maxFd < 0) {
                waitMs = idleWaitMs;
                idleWaitMs = qMin(idleWaitMs * 2, 64);
            } else {
                idleWaitMs = 1;
                waitMs = timeoutMs < 0 ? 1000 : static_cast<int>(qMin(timeoutMs, 1000L));
            }
            if (timeoutMs >= 0)
                waitMs = qMin<int>(waitMs, static_cast<int>(timeoutMs));
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        // Curl closes an SSH connection politely and waits up to a second for the server; a server that
        // answers nothing makes it give up with the SSH session still allocated. With the socket shut
        // down every step of that close fails at once and the session is freed.
        if ((stalled || stopped) && sshSocket != CURL_SOCKET_BAD)
            ::shutdown(sshSocket, SHUT_RDWR);
        CURLcode result = stopped ? CURLE_ABORTED_BY_CALLBACK : stalled ? CURLE_OPERATION_TIMEDOUT : CURLE_RECV_ERROR;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                result = message->data.result;
        curl_multi_remove_handle(multi, curl);
        return result;
    }

    bool perform(const QString& what)
    {
        const CURLcode code = run();
        lastCode = code;
        if (code == CURLE_OK)
            return true;
        if (connectionLost(code))
            connected = false;
        if (!hostKey.problem.isEmpty())
            return fail(what + QStringLiteral(": ") + hostKey.problem);
        QString text = what + QStringLiteral(": ") + QString::fromUtf8(curl_easy_strerror(code));
        if (errorBuffer[0])
            text += QStringLiteral(" (") + QString::fromUtf8(errorBuffer) + u')';
        if (!replies.isEmpty())
            text += QStringLiteral(" [") + replyForMessage(replies) + u']';
        return fail(text);
    }

    // Absolute form of a remote path, without a trailing "/" (except the root itself).
    QString absolute(const QString& path) const
    {
        QString result = path.startsWith(u'/') ? path : (entry.endsWith(u'/') ? entry : entry + u'/') + path;
        while (result.size() > 1 && result.endsWith(u'/'))
            result.chop(1);
        return result;
    }

    // URL of a folder given as an absolute path; "%2F" keeps the leading "/" for the server.
    QByteArray folderUrl(const QString& absoluteFolder) const
    {
        if (sftp) {
            // The URL's path is the server's path as it is.
            QByteArray url = base.toLatin1();
            url.chop(1);
            const QList<QByteArray> parts = sftpPathBytes(absoluteFolder).split('/');
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i)
                    url += '/';
                url += percentEncoded(parts[i]);
            }
            if (!url.endsWith('/'))
                url += '/';
            return url;
        }
        QByteArray url = base.toLatin1() + "%2F";
        const QStringList parts = absoluteFolder.mid(1).split(u'/');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i)
                url += '/';
            url += percentEncoded(nameToBytes(parts[i]));
        }
        if (!url.endsWith('/'))
            url += '/';
        return url;
    }

    QByteArray fileUrl(const QString& absoluteFile) const
    {
        const qsizetype slash = absoluteFile.lastIndexOf(u'/');
        const QString folder = slash <= 0 ? QStringLiteral("/") : absoluteFile.left(slash);
        return folderUrl(folder) + percentEncoded(nameToBytes(absoluteFile.mid(slash + 1)));
    }

    bool checkPath(const QString& path)
    {
        if (hasControlBreak(path))
            return fail(QStringLiteral("a remote path holds a line break or NUL"));
        return true;
    }

    enum class Verb { MakeDir, Delete, RemoveDir };

    // A command with an absolute path, as the bytes that go to the server.
    QByteArray command(Verb verb, const QString& path) const
    {
        if (sftp) {
            const char* name = verb == Verb::MakeDir ? "mkdir " : verb == Verb::Delete ? "rm " : "rmdir ";
            return QByteArray(name) + sftpArgument(sftpPathBytes(path));
        }
        const char* name = verb == Verb::MakeDir ? "MKD " : verb == Verb::Delete ? "DELE " : "RMD ";
        return QByteArray(name) + nameToBytes(path);
    }

    QList<QByteArray> renameCommands(const QString& from, const QString& to) const
    {
        if (sftp)
            return { QByteArray("rename ") + sftpArgument(sftpPathBytes(from)) + ' '
                + sftpArgument(sftpPathBytes(to)) };
        return { QByteArray("RNFR ") + nameToBytes(from), QByteArray("RNTO ") + nameToBytes(to) };
    }

    static curl_slist* commandList(const QList<QByteArray>& commands)
    {
        struct curl_slist* list = nullptr;
        for (const QByteArray& c : commands)
            list = curl_slist_append(list, c.constData());
        return list;
    }

    // The command that gives a remote file a time, "*"-prefixed so that a refusal fails nothing; empty
    // when the server offers no way.
    QByteArray timeCommand(const timespec& time, const QString& absolutePath) const
    {
        if (sftp) {
            const QByteArray when = QDateTime::fromSecsSinceEpoch(time.tv_sec, QTimeZone::utc())
                                        .toString(QStringLiteral("yyyyMMdd HH:mm:ss +0000"))
                                        .toLatin1();
            return QByteArray("*mtime ") + sftpArgument(when) + ' ' + sftpArgument(sftpPathBytes(absolutePath));
        }
        if (!mfmt && !mdtm)
            return {};
        return QByteArray(mfmt ? "*MFMT " : "*MDTM ") + ftpTimeText(time) + ' ' + nameToBytes(absolutePath);
    }

    // Stores the open file at absolutePath, then sends the post commands on the same connection.
    bool store(int fd, qint64 size, const QString& absolutePath, const QList<QByteArray>& post)
    {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return fail(
                QStringLiteral("put: cannot read the local file: ") + QString::fromLocal8Bit(std::strerror(errno)));
        ReadSource source { fd };
        struct curl_slist* postList = commandList(post);
        prepare(fileUrl(absolutePath));
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, postList);
        bool ok = perform(QStringLiteral("put"));
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        curl_slist_free_all(postList);
        if (source.failed)
            ok = fail(QStringLiteral("put: reading the local file failed"));
        return ok;
    }

    // Removes a temporary file of ours, when the connection still stands; a failure is left for the
    // next run's clean-up.
    void removeQuietly(const QString& absolutePath)
    {
        if (!connected)
            return;
        const QString keep = error;
        const CURLcode keepCode = lastCode;
        quote({ command(Verb::Delete, absolutePath) }, QStringLiteral("delete"));
        error = keep;
        lastCode = keepCode;
    }

    // Commands without a data transfer, sent on the open connection.
    bool quote(const QList<QByteArray>& commands, const QString& what)
    {
        if (!ready())
            return false;
        struct curl_slist* list = commandList(commands);
        prepare(base.toLatin1());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_QUOTE, list);
        const bool ok = perform(what);
        curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(list);
        return ok;
    }

    // An upload over SFTP: to a temporary name, then renamed. SFTP's rename never replaces a file, so a
    // file in the way moves aside (to keep, or to a temporary name removed afterwards) just before the
    // new one takes its name: the final name is briefly free, but never holds a partial file.
    bool putSftp(int fd, const struct stat& st, const QString& target, const QString& keep)
    {
        const QString folder = parentOf(target);
        const QString temp = joined(folder, ftpTempName());
        // The rename rides on the upload's own commands; only it can fail among them (the time is "*").
        QList<QByteArray> post { timeCommand(st.st_mtim, temp) };
        if (keep.isEmpty())
            post << renameCommands(temp, target);
        const bool stored = store(fd, st.st_size, temp, post);
        if (stored && keep.isEmpty())
            return true;
        if (!stored && (!keep.isEmpty() || lastCode != CURLE_QUOTE_ERROR)) {
            removeQuietly(temp);
            return false;
        }
        const QString aside = keep.isEmpty() ? joined(folder, ftpTempName()) : keep;
        if (!quote(renameCommands(target, aside), QStringLiteral("rename"))) {
            removeQuietly(temp);
            return false;
        }
        if (!quote(renameCommands(temp, target), QStringLiteral("rename"))) {
            const QString why = error;
            if (connected)
                quote(renameCommands(aside, target), QStringLiteral("rename"));
            removeQuietly(temp);
            error = why;
            return false;
        }
        if (keep.isEmpty())
            removeQuietly(aside);
        return true;
    }

    // The SSH side of an sftp:// connection: the host key checked against known_hosts, and a login by the
    // user's key or agent, or by the stored password.
    void setUpSsh(const HostSpec& spec, int port)
    {
        const QString folder = sshFolderOrDefault(options.sshFolder);
        hostKey = {};
        hostKey.host = spec.plainHost;
        hostKey.port = port;
        hostKey.knownHosts = folder + QStringLiteral("/known_hosts");
        knownHosts = nameToBytes(hostKey.knownHosts);
        curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, knownHosts.constData());
        curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, hostKeyCallback);
        curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, &hostKey);
        if (user.isEmpty())
            user = localUserName(); // as ssh does
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        // The user's key and agent are offered first, as ssh does; a stored password follows when they
        // are refused. Without a key file curl would pick one of its own choice: the agent alone is
        // asked then.
        long methods = CURLSSH_AUTH_AGENT;
        if (const QStringList keys = sshPrivateKeys(folder); !keys.isEmpty()) {
            keyFile = nameToBytes(keys.first());
            curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile.constData());
            methods |= CURLSSH_AUTH_PUBLICKEY;
        }
        if (!password.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
            methods |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        }
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, methods);
        sshSocket = CURL_SOCKET_BAD;
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, keepSocket);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &sshSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, forgetSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &sshSocket);
    }

    void parseFeatures()
    {
        bool inFeat = false;
        for (const QString& line : std::as_const(replies)) {
            if (line.startsWith(QStringLiteral("211-"))) {
                inFeat = true;
                continue;
            }
            if (!inFeat)
                continue;
            if (line.startsWith(QStringLiteral("211 ")))
                break;
            const QString feature = line.trimmed().section(u' ', 0, 0).toUpper();
            if (feature == QStringLiteral("MLST"))
                mlsd = true;
            else if (feature == QStringLiteral("MFMT"))
                mfmt = true;
            else if (feature == QStringLiteral("MDTM"))
                mdtm = true;
            else if (feature == QStringLiteral("UTF8"))
                utf8 = true;
        }
    }
};

FtpClient::FtpClient(FtpClientOptions options)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    initCurlOnce();
}

FtpClient::~FtpClient() = default;

void FtpClient::abort()
{
    d->aborted = true;
    // The command's wait for its sockets ends at once; the loop then sees the flag.
    std::lock_guard lock(d->multiLock);
    if (d->multi)
        curl_multi_wakeup(d->multi);
}

bool FtpClient::connect(const QString& host, int port, const QString& user, const QString& password)
{
    d->close();
    d->s3.reset();
    d->entry = QStringLiteral("/");
    if (S3Client::isS3Host(host)) {
        d->s3 = std::make_unique<S3Client>(d->options, &d->aborted);
        const bool ok = d->s3->connect(host, port, user, password);
        d->error = d->s3->lastError();
        return ok;
    }
    d->mlsd = d->mfmt = d->mdtm = d->utf8 = d->renameRefused = d->sftp = false;
    d->hostKey = {}; // no refusal of an earlier connection speaks for this one
    d->entry = QStringLiteral("/");
    const HostSpec spec = parseHost(host);
    if (!spec.valid)
        return d->fail(QStringLiteral("the host name is not valid"));
    if (port < 0 || port > 65535)
        return d->fail(QStringLiteral("the port is not valid"));
    // A site stored with FTP's port keeps it when its host is changed to sftp://.
    if (port == 0 || (spec.sftp && port == 21))
        port = spec.sftp ? 22 : spec.implicitTls ? 990 : 21;
    d->sftp = spec.sftp;

    {
        std::lock_guard lock(d->multiLock);
        d->multi = curl_multi_init();
    }
    d->curl = curl_easy_init();
    if (!d->multi || !d->curl)
        return d->fail(QStringLiteral("the FTP library could not start"));
    CURL* c = d->curl;
    const QString scheme = spec.sftp ? QStringLiteral("sftp://")
        : spec.implicitTls           ? QStringLiteral("ftps://")
                                     : QStringLiteral("ftp://");
    d->base = scheme + spec.urlHost + u':' + QString::number(port) + u'/';
    d->user = user.toUtf8();
    d->password = password.toUtf8();
    d->caFile = nameToBytes(d->options.caFile);

    const long timeoutMs = qMax(1, d->options.timeoutMs);
    const long timeoutSeconds = (timeoutMs + 999) / 1000;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, spec.sftp ? "sftp" : "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &d->replies);
    if (!d->user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, d->user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, d->password.constData());
    }
    if (spec.explicitTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!d->caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, d->caFile.constData());
    if (spec.sftp)
        d->setUpSsh(spec, port);

    // Log in and ask for the features; "*" lets a server without FEAT still count as connected. SFTP has
    // no features to ask for: logging in is all.
    struct curl_slist* feat = spec.sftp ? nullptr : curl_slist_append(nullptr, "*FEAT");
    d->prepare(d->base.toLatin1());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_QUOTE, feat);
    d->connected = true;
    const bool ok = d->perform(QStringLiteral("connect"));
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(feat);
    if (!ok) {
        const QString why = d->error;
        d->close();
        d->error = why;
        return false;
    }
    if (!d->sftp)
        d->parseFeatures();
    char* entry = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && entry[0] == '/')
        d->entry = nameFromBytes(entry);
    // Servers that offer UTF8 may need to be told before they send names in it; names are taken as the
    // bytes they are either way, so a refusal changes nothing.
    if (d->utf8)
        d->quote({ QByteArray("*OPTS UTF8 ON") }, QStringLiteral("options"));
    return true;
}

void FtpClient::disconnect()
{
    if (d->s3)
        d->s3->disconnect();
    d->close();
}

bool FtpClient::isConnected() const
{
    if (d->s3)
        return d->s3->isConnected();
    return d->curl && d->connected;
}

bool FtpClient::changeDir(const QString& path)
{
    if (d->s3)
        return d->checkPath(path) && d->s3Done(d->s3->changeDir(d->absolute(path)));
    if (!d->ready() || !d->checkPath(path))
        return false;
    if (d->sftp) {
        // Without a body curl does not open an SFTP folder at all: reading it is the test.
        FtpListing listing;
        return list(path, listing);
    }
    d->prepare(d->folderUrl(d->absolute(path)));
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    return d->perform(QStringLiteral("change folder"));
}

bool FtpClient::makeDir(const QString& path)
{
    if (!d->checkPath(path))
        return false;
    if (d->s3)
        return d->s3Done(d->s3->makeDir(d->absolute(path)));
    return d->quote({ d->command(Impl::Verb::MakeDir, d->absolute(path)) }, QStringLiteral("make folder"));
}

bool FtpClient::list(const QString& path, QList<FtpListItem>& items)
{
    FtpListing listing;
    const bool ok = list(path, listing);
    items = std::move(listing.items);
    return ok;
}

bool FtpClient::list(const QString& path, FtpListing& listing)
{
    return readListing(path, listing, d->mlsd);
}

bool FtpClient::listShowingLinks(const QString& path, FtpListing& listing)
{
    return readListing(path, listing, false);
}

bool FtpClient::readListing(const QString& path, FtpListing& listing, bool mlsd)
{
    listing = {};
    if (d->s3)
        return d->checkPath(path) && d->s3Done(d->s3->list(d->absolute(path), listing));
    if (!d->ready() || !d->checkPath(path))
        return false;
    QByteArray data;
    QList<qsizetype> writeEnds;
    WriteTarget target;
    target.buffer = &data;
    if (d->sftp)
        target.writeEnds = &writeEnds;
    d->prepare(d->folderUrl(d->absolute(path)));
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, &target);
    QByteArray raw;
    WriteTarget rawTarget;
    rawTarget.buffer = &raw;
    if (!d->sftp) { // SFTP entries come one a write (see sftpListing)
        curl_easy_setopt(d->curl, CURLOPT_DEBUGFUNCTION, rawListingCallback);
        curl_easy_setopt(d->curl, CURLOPT_DEBUGDATA, &rawTarget);
        curl_easy_setopt(d->curl, CURLOPT_VERBOSE, 1L);
    }
    if (mlsd)
        curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, "MLSD");
    const bool ok = d->perform(QStringLiteral("list"));
    curl_easy_setopt(d->curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(d->curl, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(d->curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, nullptr);
    if (target.overflow)
        return d->fail(QStringLiteral("list: the listing is too large"));
    if (!ok)
        return false;
    const QByteArray bytes = d->sftp ? sftpListing(data, writeEnds)
        : rawTarget.overflow         ? data
                                     : unfoldedListing(raw, data);
    listing = mlsd ? parseMlsdListing(bytes) : parseListListing(bytes, QDateTime::currentDateTimeUtc());
    return true;
}

bool FtpClient::put(const QString& localPath, const QString& remotePath, const QString& keepExistingAs)
{
    if (d->s3)
        return d->checkPath(remotePath) && d->checkPath(keepExistingAs)
            && d->s3Done(d->s3->put(localPath, d->absolute(remotePath),
                keepExistingAs.isEmpty() ? QString() : d->absolute(keepExistingAs)));
    if (!d->ready() || !d->checkPath(remotePath) || !d->checkPath(keepExistingAs))
        return false;
    // A link is never followed: only a regular file is sent.
    struct stat st;
    int err = 0;
    const int fd = openLocalRegularFile(localPath, st, &err);
    if (fd < 0)
        return d->fail(
            QStringLiteral("put: cannot read the local file: ") + QString::fromLocal8Bit(std::strerror(err)));
    const QString target = d->absolute(remotePath);
    const QString keep = keepExistingAs.isEmpty() ? QString() : d->absolute(keepExistingAs);
    if (d->sftp) {
        const bool sent = d->putSftp(fd, st, target, keep);
        ::close(fd);
        return sent;
    }
    const qint64 size = st.st_size;
    bool ok = false;
    if (!d->renameRefused) {
        const QString temp = joined(parentOf(target), ftpTempName());
        QList<QByteArray> post;
        if (const QByteArray setTime = d->timeCommand(st.st_mtim, temp); !setTime.isEmpty())
            post << setTime;
        if (keep.isEmpty())
            post << d->renameCommands(temp, target);
        ok = d->store(fd, size, temp, post);
        if (ok && !keep.isEmpty()) {
            if (!d->quote(d->renameCommands(target, keep), QStringLiteral("rename"))) {
                d->removeQuietly(temp);
                ::close(fd);
                return false;
            }
            ok = d->quote(d->renameCommands(temp, target), QStringLiteral("rename"));
        }
        if (ok || d->lastCode != CURLE_QUOTE_ERROR) {
            if (!ok)
                d->removeQuietly(temp);
            ::close(fd);
            return ok;
        }
        // The whole file is on the server, but it cannot be renamed there: send it under its name.
        d->renameRefused = true;
        d->removeQuietly(temp);
    } else if (!keep.isEmpty() && !d->quote(d->renameCommands(target, keep), QStringLiteral("rename"))) {
        ::close(fd);
        return false;
    }

    QList<QByteArray> post;
    if (const QByteArray setTime = d->timeCommand(st.st_mtim, target); !setTime.isEmpty())
        post << setTime;
    ok = d->store(fd, size, target, post);
    ::close(fd);
    if (!ok)
        return false;
    // Without the rename, only the size tells a complete file from a cut-off one.
    qint64 remoteSize = -1;
    QDateTime remoteTime;
    if (!stat(target, remoteSize, remoteTime))
        return false;
    if (remoteSize != size)
        return d->fail(QStringLiteral("put: the server holds %1 of %2 bytes").arg(remoteSize).arg(size));
    return true;
}

FtpGetResult FtpClient::get(
    const QString& remotePath, const QString& localPath, bool mayOverwrite, const FtpFileTime& time, qint64 listedSize)
{
    if (d->s3) {
        // The object's own headers give its length and time; what a listing said is not needed.
        if (!d->checkPath(remotePath))
            return FtpGetResult::Failed;
        const FtpGetResult result = d->s3->get(d->absolute(remotePath), localPath, mayOverwrite);
        d->error = d->s3->lastError();
        return result;
    }
    if (!d->ready() || !d->checkPath(remotePath))
        return FtpGetResult::Failed;
    LocalDownload download(localPath, mayOverwrite);
    if (const FtpGetResult started = startLocalDownload(download, d->error); started != FtpGetResult::Ok)
        return started;

    WriteTarget target;
    target.fd = download.fd;
    d->prepare(d->fileUrl(d->absolute(remotePath)));
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, &target);
    // No SIZE round trip before RETR: the end of the data and the server's closing reply decide.
    curl_easy_setopt(d->curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    const bool askTime = !(time.exact && time.when.isValid());
    if (askTime)
        curl_easy_setopt(d->curl, CURLOPT_FILETIME, 1L); // MDTM before RETR
    bool ok = d->perform(QStringLiteral("get"));
    curl_easy_setopt(d->curl, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, nullptr);
    if (!ok && target.writeError != 0)
        d->error = QStringLiteral("get: writing the local file failed: ")
            + QString::fromLocal8Bit(std::strerror(target.writeError));
    if (ok) {
        // The file takes the server's time: the listing's exact one, else MDTM's, else the listing's.
        qint64 seconds = -1;
        if (!askTime) {
            seconds = time.when.toSecsSinceEpoch();
        } else {
            curl_off_t fileTime = -1;
            if (curl_easy_getinfo(d->curl, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0)
                seconds = static_cast<qint64>(fileTime);
            else if (time.when.isValid())
                seconds = time.when.toSecsSinceEpoch();
        }
        if (seconds >= 0)
            setLocalDownloadTime(download, { static_cast<time_t>(seconds), 0 });
        // A server may end the data early and still reply that the transfer is complete: the bytes must
        // be the size the listing gave or, when they are not, the size the server gives now (the file may
        // have changed since it was listed). With no size from either, nothing tells a short file.
        if (target.written != listedSize) {
            qint64 now = -1;
            QDateTime unused;
            const bool told = stat(remotePath, now, unused);
            const qint64 expected = told ? now : listedSize;
            if (expected >= 0 && expected != target.written)
                ok = d->fail(
                    QStringLiteral("get: the server sent %1 of the file's %2 bytes").arg(target.written).arg(expected));
        }
    }
    return finishLocalDownload(download, ok, d->error);
}

bool FtpClient::stat(const QString& path, qint64& size, QDateTime& modified)
{
    size = -1;
    modified = QDateTime();
    if (d->s3)
        return d->checkPath(path) && d->s3Done(d->s3->stat(d->absolute(path), size, modified));
    if (!d->ready() || !d->checkPath(path))
        return false;
    d->prepare(d->fileUrl(d->absolute(path)));
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(d->curl, CURLOPT_FILETIME, 1L);
    if (!d->perform(QStringLiteral("size")))
        return false;
    curl_off_t length = -1;
    curl_off_t fileTime = -1;
    curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(d->curl, CURLINFO_FILETIME_T, &fileTime);
    // Curl gives an empty SFTP file no length; OpenSSH's server always says the size.
    if (length < 0 && d->sftp)
        length = 0;
    if (length < 0)
        return d->fail(QStringLiteral("size: the server does not say"));
    size = static_cast<qint64>(length);
    if (fileTime >= 0)
        modified = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(fileTime), QTimeZone::utc());
    return true;
}

bool FtpClient::rename(const QString& from, const QString& to)
{
    if (!d->checkPath(from) || !d->checkPath(to))
        return false;
    if (d->s3)
        return d->s3Done(d->s3->rename(d->absolute(from), d->absolute(to)));
    return d->quote(d->renameCommands(d->absolute(from), d->absolute(to)), QStringLiteral("rename"));
}

bool FtpClient::deleteFile(const QString& path)
{
    if (!d->checkPath(path))
        return false;
    if (d->s3)
        return d->s3Done(d->s3->deleteFile(d->absolute(path)));
    return d->quote({ d->command(Impl::Verb::Delete, d->absolute(path)) }, QStringLiteral("delete"));
}

bool FtpClient::removeDir(const QString& path)
{
    if (!d->checkPath(path))
        return false;
    if (d->s3)
        return d->s3Done(d->s3->removeDir(d->absolute(path)));
    return d->quote({ d->command(Impl::Verb::RemoveDir, d->absolute(path)) }, QStringLiteral("remove folder"));
}

QString FtpClient::lastError() const
{
    return d->error;
}

bool FtpClient::usesMlsd() const
{
    return d->mlsd;
}

bool FtpClient::setsRemoteTimes() const
{
    return d->s3 || d->sftp || d->mfmt || d->mdtm;
}

QString FtpClient::entryPath() const
{
    return d->entry;
}

int FtpClient::abortStaleUploads(const QString& folder, const QDateTime& startedBefore)
{
    if (!d->s3)
        return 0;
    if (!d->checkPath(folder))
        return -1;
    const int aborted = d->s3->abortStaleUploads(d->absolute(folder), startedBefore);
    d->error = d->s3->lastError();
    return aborted;
}

QString ftpLibraryVersion()
{
    return QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version);
}
