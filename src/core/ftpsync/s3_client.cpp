// S3 requests over libcurl, signed with curl's SigV4. Besides ftp_client.cpp, the only file that includes curl.
#include "ftpsync/s3_client.h"

#include "ftpsync/ftp_last_error.h"
#include "ftpsync/ftp_local_download.h"
#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_url_encoding.h"
#include "util/native_name.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Caps the bytes kept from an answer body read for its error text, and from the answer to
// completing a multipart upload; the cap is checked before each chunk is appended.
constexpr qsizetype kMaxErrorBody = 64 * 1024;
constexpr qint64 kMinPartSize = 5 * 1024 * 1024; // S3's smallest part but the last
// S3 allows at most this many parts; putMultipart raises the part size so that a file never needs
// more.
constexpr qint64 kMaxParts = 10000;
// SHA-256 of nothing: what a request without a body signs.
constexpr const char* kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A key of a listing asked for with encoding-type=url. Some servers write a space as "+", the others encode
// a "+" as "%2B", so "+" is a space either way.
QByteArray decodedKey(const QString& text)
{
    // '+' becomes a space before percent-decoding, so an encoded "%2B" still comes out as '+':
    // "a+b%2Bc" gives "a b+c". The other order would turn both into spaces.
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

// An ISO 8601 stamp in UTC, or a null QDateTime when the text does not parse, which listTime
// treats as no time.
QDateTime isoTime(const QString& text)
{
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    return when.isValid() ? when.toUTC() : QDateTime();
}

// Milliseconds are dropped and the time is marked UTC with second precision; a null input gives a
// default FtpListTime.
FtpListTime listTime(const QDateTime& when)
{
    FtpListTime t;
    if (!when.isValid())
        return t;
    const QDateTime utc = when.toUTC();
    t.date = utc.date();
    t.time = QTime(utc.time().hour(), utc.time().minute(), utc.time().second());
    t.base = FtpTimeBase::Utc;
    t.precision = FtpTimePrecision::Second;
    return t;
}

// "1700000000.123456789": the form X-Amz-Meta-Mtime takes.
QByteArray mtimeText(const timespec& time)
{
    // Nanoseconds are zero-padded to nine digits: tv_sec 5 and tv_nsec 1200 give "5.000001200",
    // which parseMtime reads back exactly.
    return QByteArray::number(static_cast<qint64>(time.tv_sec)) + '.'
        + QByteArray::number(static_cast<qint64>(time.tv_nsec)).rightJustified(9, '0');
}

// Reads seconds with an optional fraction; the fraction is cut to nine digits and padded on the
// right, so "5.5" gives 500000000 ns. Negative or unparsable seconds, or a non-digit in the
// fraction, give false and leave time untouched.
bool parseMtime(const QByteArray& text, timespec& time)
{
    const QByteArray value = text.trimmed();
    const qsizetype dot = value.indexOf('.');
    bool ok = false;
    const qint64 seconds = value.left(dot < 0 ? value.size() : dot).toLongLong(&ok);
    if (!ok || seconds < 0)
        return false;
    qint64 nanos = 0;
    if (dot >= 0) {
        const QByteArray fraction = value.mid(dot + 1).left(9);
        for (const char c : fraction)
            if (c < '0' || c > '9')
                return false;
        nanos = fraction.leftJustified(9, '0').toLongLong();
    }
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(nanos);
    return true;
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Feeds an XML document to a reader as it arrives and reports each element that holds text (with the names
// of the elements around it) and the end of each element that holds others. Nothing but the element being
// read is kept.
class XmlFeed {
public:
    // Called at the end of an element with no child elements, with the path down to and including
    // it and all the text gathered inside.
    std::function<void(const QStringList& path, const QString& text)> onText;
    // Called at the end of an element that held child elements, with its path; any text between
    // its children is dropped.
    std::function<void(const QStringList& path)> onClose;

    // Copies each chunk into the reader and parses as far as the data goes, so callbacks fire
    // while the answer is still arriving.
    void feed(const char* data, size_t size)
    {
        m_reader.addData(QByteArray(data, static_cast<qsizetype>(size)));
        read();
    }
    // True when the whole document was read and it was well formed.
    bool finish()
    {
        // m_done is set only at the document's end, so an answer that was cut short or never
        // started gives false even without a reader error.
        read();
        return m_done && !m_reader.hasError();
    }
    QString rootName() const { return m_root; }

private:
    void read()
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid)
                return; // more data to come, or a real error that finish() reports
            // Each start marks the element a leaf until a child ends: <A><B>x</B></A> gives
            // onText([A,B], "x"), then, because B's end cleared m_leaf, onClose([A]).
            if (token == QXmlStreamReader::StartElement) {
                if (m_path.isEmpty())
                    m_root = m_reader.name().toString();
                m_path.append(m_reader.name().toString());
                m_text.clear();
                m_leaf = true;
            } else if (token == QXmlStreamReader::Characters) {
                // Text may come in several tokens split across chunks, so it is appended.
                m_text += m_reader.text();
            } else if (token == QXmlStreamReader::EndElement) {
                if (m_leaf) {
                    if (onText)
                        onText(m_path, m_text);
                } else if (onClose) {
                    onClose(m_path);
                }
                m_leaf = false;
                m_text.clear();
                if (!m_path.isEmpty())
                    m_path.removeLast();
            } else if (token == QXmlStreamReader::EndDocument) {
                m_done = true;
            }
        }
    }

    QXmlStreamReader m_reader;
    QStringList m_path;
    QString m_text;
    QString m_root;
    bool m_leaf = false;
    bool m_done = false;
};

// Matches the whole path element by element: ["Error","Code"] matches {"Error","Code"} but neither
// a deeper Code nor a shorter path.
bool pathIs(const QStringList& path, std::initializer_list<const char*> names)
{
    if (path.size() != static_cast<qsizetype>(names.size()))
        return false;
    qsizetype i = 0;
    for (const char* n : names)
        if (path[i++] != QLatin1StringView(n))
            return false;
    return true;
}

// Describes one request; configure() turns it into curl options, and url() into the address it is
// signed under.
struct Request {
    QByteArray method = "GET";
    QByteArray bucket; // empty: the service (the list of buckets)
    QByteArray key; // the object's bytes; empty for the bucket itself
    // Name-value pairs; url() sorts them by name, so the order given here does not matter.
    QList<QPair<QByteArray, QByteArray>> query;
    // Whole header lines of the form "Name: value", appended after x-amz-content-sha256.
    QList<QByteArray> headers;
    // The body: bodyLength bytes of bodyFd from bodyOffset, else bodyData.
    int bodyFd = -1;
    qint64 bodyOffset = 0;
    qint64 bodyLength = 0;
    QByteArray bodyData;
    // Bodyless requests keep this default; a request with a body sets the SHA-256 of exactly the
    // bytes it sends, which is signed with the request.
    QByteArray payloadHash = kEmptyPayloadHash;
    // Takes the body of a successful answer; false stops the transfer.
    std::function<bool(const char*, size_t)> sink;
    bool fileTime = false; // ask curl for Last-Modified
};

// The state of one transfer, reached by curl's callbacks through their userdata pointer; it holds
// the URL, key, secret, signing scope and CA file text whose pointers are passed to curl.
struct Exchange {
    const Request* request = nullptr;
    const std::atomic<bool>* aborted = nullptr;
    CURL* curl = nullptr;
    // Body bytes already handed to curl; readCallback reads on from bodyOffset + sent.
    qint64 sent = 0;
    // Set when the local file could not be read; transferError then names the local file rather
    // than the network.
    bool readFailed = false;
    // Set when the request's sink refused data; perform() then keeps the reason the sink left in
    // error.
    bool sinkFailed = false;
    long status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray errorBody;
    // curl writes its detailed message here; the buffer is zero-filled, so an empty first byte
    // means curl wrote none.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    QByteArray url, userName, password, sigv4, caFile;

    ~Exchange() { clear(); }
    // Frees the header list and overwrites this copy of the secret; it also runs on destruction.
    void clear()
    {
        curl_slist_free_all(headerList);
        headerList = nullptr;
        password.fill('\0');
    }
};

// Collects the answer's headers under lower-case names. A status line starts the map afresh, so
// only the last answer's headers stay; lines with no name before ':' are skipped, and at most 200
// headers are kept. Returning the full count lets the transfer go on.
size_t headerCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        x->headers.clear(); // a new answer (after "100 Continue")
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0 && x->headers.size() < 200) {
        x->headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return size * count;
}

// Routes each body chunk by the status known so far. An error answer, or any answer to a request
// without a sink, goes into errorBody; copy and delete answers land there too, so call() can spot
// an <Error> inside a 200. Otherwise the sink takes the chunk, and a refusal returns 0, which
// makes curl abort with a write error.
size_t writeCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 || !x->request->sink) {
        if (x->errorBody.size() < kMaxErrorBody)
            x->errorBody.append(data, qMin<qsizetype>(static_cast<qsizetype>(bytes), kMaxErrorBody));
        return bytes;
    }
    if (!x->request->sink(data, bytes)) {
        x->sinkFailed = true;
        return 0;
    }
    return bytes;
}

// Feeds the request body, at most what is left of bodyLength: 4 bytes when bodyLength is 10 and
// sent is 6. From memory it copies bodyData; from a file it uses pread at bodyOffset + sent, which
// leaves the descriptor's offset alone, so several parts can read one descriptor at once. An
// interrupted read is retried; end of file or an error aborts the transfer.
size_t readCallback(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    const Request& r = *x->request;
    const qint64 wanted = qMin<qint64>(static_cast<qint64>(size * count), r.bodyLength - x->sent);
    if (wanted <= 0)
        return 0;
    if (r.bodyFd < 0) {
        std::memcpy(buffer, r.bodyData.constData() + x->sent, static_cast<size_t>(wanted));
        x->sent += wanted;
        return static_cast<size_t>(wanted);
    }
    for (;;) {
        const ssize_t n = ::pread(r.bodyFd, buffer, static_cast<size_t>(wanted), r.bodyOffset + x->sent);
        if (n > 0) {
            x->sent += n;
            return static_cast<size_t>(n);
        }
        if (n == 0 || errno != EINTR) {
            x->readFailed = true; // a file that shrank under us, or a read error
            return CURL_READFUNC_ABORT;
        }
    }
}

// Nonzero aborts the transfer with CURLE_ABORTED_BY_CALLBACK once the shared stop flag is set;
// configure() turns on curl's progress calls for this.
int progressCallback(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* x = static_cast<Exchange*>(userdata);
    return x->aborted && x->aborted->load() ? 1 : 0;
}

// The SHA-256 (hex, as x-amz-content-sha256 takes it) and the MD5 (hex, as an ETag) of a part of a file.
bool hashRange(int fd, qint64 offset, qint64 length, QByteArray& sha256, QByteArray& md5)
{
    // Reads the range in 1 MiB steps with pread, so the file offset is unchanged. An interrupted
    // read is retried, while an error or an early end of file gives false. Both digests are
    // lower-case hex.
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QCryptographicHash md(QCryptographicHash::Md5);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(
            fd, buffer.data(), static_cast<size_t>(qMin<qint64>(buffer.size(), length - done)), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sha.addData(QByteArrayView(buffer.constData(), n));
        md.addData(QByteArrayView(buffer.constData(), n));
        done += n;
    }
    sha256 = sha.result().toHex();
    md5 = md.result().toHex();
    return true;
}

// Strips one pair of surrounding quotes and lower-cases the rest, so the tag compares with toHex()
// output.
QByteArray unquotedEtag(const QByteArray& etag)
{
    QByteArray e = etag.trimmed();
    if (e.size() >= 2 && e.startsWith('"') && e.endsWith('"'))
        e = e.mid(1, e.size() - 2);
    return e.toLower();
}

// Exactly 32 lower-case hex digits; callers compare only such tags with a local MD5 and accept a
// tag of any other form unchecked.
bool isPlainMd5(const QByteArray& etag)
{
    if (etag.size() != 32)
        return false;
    return std::all_of(
        etag.begin(), etag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A path split by locate() into its bucket and the key below it; both are empty for the root.
struct Location {
    QByteArray bucket;
    QByteArray key; // without a leading or trailing "/"
};

} // namespace

// The client's state: one curl handle reused for each request in turn, plus the address, keys and
// options. Failures set error, which lastError() returns.
struct S3Client::Impl : FtpLastError {
    FtpClientOptions options;
    const std::atomic<bool>* aborted = nullptr;
    CURL* curl = nullptr;
    bool connected = false;
    // Taken from the host's scheme; configure() lets curl use only this protocol.
    bool https = true;
    QByteArray base; // "https://host:port"
    QString site; // the host as the site gave it, for messages
    // The access key and secret as UTF-8, passed to curl's SigV4 signing; close() overwrites the
    // secret.
    QByteArray user, password;

    ~Impl() { close(); }

    // After close(), every operation fails in ready() until connect() succeeds again.
    void close()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl = nullptr;
        connected = false;
        password.fill('\0');
        password.clear();
    }

    // Every public operation checks this first. perform() clears connected on connection-level
    // errors, so later calls fail here at once.
    bool ready()
    {
        if (!curl || !connected)
            return fail(QStringLiteral("not connected"));
        return true;
    }

    // "/BUCKET/KEY..." relative to the root; a path without "/" counts from the root too.
    static Location locate(const QString& path)
    {
        // Path-style split: "/b/dir/file/" gives bucket "b" and key "dir/file"; "b" gives bucket
        // "b" and no key; "/" gives neither.
        QByteArray bytes = nameToBytes(path);
        while (bytes.startsWith('/'))
            bytes.remove(0, 1);
        while (bytes.endsWith('/'))
            bytes.chop(1);
        Location at;
        const qsizetype slash = bytes.indexOf('/');
        at.bucket = slash < 0 ? bytes : bytes.left(slash);
        at.key = slash < 0 ? QByteArray() : bytes.mid(slash + 1);
        return at;
    }

    // Builds base/bucket/key with both parts percent-encoded (the key keeps its slashes), then the
    // query: uploadId=x and partNumber=3 become "?partNumber=3&uploadId=x". An empty value still
    // gets its '=', as in "?uploads=".
    QByteArray url(const Request& r) const
    {
        QByteArray u = base + '/';
        if (!r.bucket.isEmpty()) {
            u += percentEncoded(r.bucket, false);
            if (!r.key.isEmpty())
                u += '/' + percentEncoded(r.key, true);
        }
        // Signed as written: parameters in name order, values with "/" encoded.
        auto query = r.query;
        std::sort(query.begin(), query.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (qsizetype i = 0; i < query.size(); ++i)
            u += (i ? '&' : '?') + percentEncoded(query[i].first, false) + '=' + percentEncoded(query[i].second, false);
        return u;
    }

    // Resets the reused handle, so no option of the previous request carries over, and points
    // every callback at x. The SigV4 scope is "aws:amz:<region>:s3", with us-east-1 when no region
    // is set.
    void configure(CURL* c, Exchange& x, const Request& r)
    {
        x.request = &r;
        x.aborted = aborted;
        x.curl = c;
        x.url = url(r);
        x.userName = user;
        x.password = password;
        x.sigv4
            = "aws:amz:" + (options.s3Region.isEmpty() ? QByteArray("us-east-1") : options.s3Region.toUtf8()) + ":s3";
        x.caFile = nameToBytes(options.caFile);
        curl_easy_reset(c);
        // The timeout also sets the stall limit: a transfer that stays under 1 byte/s for
        // timeoutMs, rounded up to whole seconds, is aborted, so 2500 ms gives 3 s. Zero or
        // negative values become 1 ms.
        const long timeoutMs = qMax(1, options.timeoutMs);
        curl_easy_setopt(c, CURLOPT_URL, x.url.constData());
        // curl uses no signals for its timeouts, as requests run on worker threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // "." and ".." are parts of a key like any other: the key goes as it is, not folded away.
        curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x.errorBuffer);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (timeoutMs + 999) / 1000);
        curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!x.caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, x.caFile.constData());
        curl_easy_setopt(c, CURLOPT_AWS_SIGV4, x.sigv4.constData());
        curl_easy_setopt(c, CURLOPT_USERNAME, x.userName.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, x.password.constData());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerCallback);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeCallback);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressCallback);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
        // Lets objectTime() fall back to Last-Modified through CURLINFO_FILETIME_T.
        if (r.fileTime)
            curl_easy_setopt(c, CURLOPT_FILETIME, 1L);

        if (r.method == "HEAD") {
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else if (r.method == "PUT" || r.method == "POST") {
            // An upload of known length, read through readCallback. curl's upload mode sends PUT,
            // so POST is set as a custom method.
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, readCallback);
            curl_easy_setopt(c, CURLOPT_READDATA, &x);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.bodyLength));
            if (r.method == "POST")
                curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "POST");
        } else if (r.method != "GET") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.constData());
        }
        // The server wants the payload's hash sent; curl signs it with the rest. (Emptying a header curl would
        // add, such as "Expect:", spoils the signature: curl signs the empty header it never sends.)
        x.headerList = curl_slist_append(x.headerList, ("x-amz-content-sha256: " + r.payloadHash).constData());
        for (const QByteArray& h : r.headers)
            x.headerList = curl_slist_append(x.headerList, h.constData());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, x.headerList);
    }

    // Why a request got no answer.
    QString transferError(const QString& what, const QString& path, CURLcode code, const Exchange& x) const
    {
        // Reasons are tried in order: the stop flag (only for a callback abort), then a failed
        // local read, then curl's text with the error buffer's detail in parentheses when it has
        // any.
        const QString head = what + u' ' + printableName(path) + QStringLiteral(": ");
        if (code == CURLE_ABORTED_BY_CALLBACK && aborted && aborted->load())
            return head + QStringLiteral("stopped");
        if (x.readFailed)
            return head + QStringLiteral("reading the local file failed");
        QString text = head + QString::fromUtf8(curl_easy_strerror(code));
        if (x.errorBuffer[0])
            text += QStringLiteral(" (") + QString::fromUtf8(x.errorBuffer) + u')';
        return text;
    }

    // Runs one request on the client's connection. False only when no answer came (the reason in error);
    // the answer's status is the caller's to judge.
    bool perform(const Request& r, Exchange& x, const QString& what, const QString& path)
    {
        // Refuses at once when stopped. The password copy in x is overwritten right after the
        // transfer. A failure to resolve, connect, set up TLS or verify the peer, or a timeout,
        // also clears connected, so ready() refuses what follows. Any HTTP answer, error or not,
        // counts as success here.
        if (aborted && aborted->load())
            return fail(what + u' ' + printableName(path) + QStringLiteral(": stopped"));
        configure(curl, x, r);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &x.status);
        x.password.fill('\0');
        if (code == CURLE_OK)
            return true;
        if (x.sinkFailed && x.status < 300)
            return false; // the sink said why
        const QString text = transferError(what, path, code, x);
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_SSL_CONNECT_ERROR
            || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_OPERATION_TIMEDOUT)
            connected = false;
        return fail(text);
    }

    // The error of an answer that was not a success: the server's code and message, else the status.
    QString answerError(const QString& what, const QString& path, const Exchange& x) const
    {
        // Reads the Code and Message of an <Error> body; with no code, 404 and 403 get words of
        // their own, so a 403 with an empty body gives "<what> <path>: HTTP 403 access denied".
        // The message is cut to 200 characters.
        QString code, message;
        XmlFeed feed;
        feed.onText = [&](const QStringList& p, const QString& text) {
            if (pathIs(p, { "Error", "Code" }))
                code = text;
            else if (pathIs(p, { "Error", "Message" }))
                message = text;
        };
        feed.feed(x.errorBody.constData(), static_cast<size_t>(x.errorBody.size()));
        feed.finish();
        if (code.isEmpty())
            code = x.status == 404 ? QStringLiteral("not found")
                : x.status == 403  ? QStringLiteral("access denied")
                                   : QString();
        QString text = what + u' ' + printableName(path) + QStringLiteral(": HTTP ") + QString::number(x.status);
        if (!code.isEmpty())
            text += u' ' + code;
        if (!message.isEmpty())
            text += QStringLiteral(": ") + message.left(200);
        return text;
    }

    // A request whose answer must be a 2xx; a "200 OK" whose body is an <Error> (copy, complete) fails too.
    bool call(const Request& r, Exchange& x, const QString& what, const QString& path)
    {
        // Because the bodies of requests without a sink land in errorBody, a 2xx whose body holds
        // "<Error>" fails here too.
        if (!perform(r, x, what, path))
            return false;
        if (x.status < 200 || x.status >= 300 || x.errorBody.contains("<Error>"))
            return fail(answerError(what, path, x));
        return true;
    }

    // call() with the answer's body handed to feed as it arrives.
    bool callReading(Request& r, XmlFeed& feed, const QString& what, const QString& path)
    {
        // The sink never refuses, so a broken body shows only when the caller runs feed.finish().
        // feed is captured by reference, which holds because call() returns only after the
        // transfer.
        r.sink = [&feed](const char* data, size_t size) {
            feed.feed(data, size);
            return true;
        };
        Exchange x;
        return call(r, x, what, path);
    }

    // Operations below the root need a bucket; "/" alone has none.
    bool requireBucket(const Location& at, const QString& what, const QString& path)
    {
        if (at.bucket.isEmpty())
            return fail(what + u' ' + printableName(path) + QStringLiteral(": not inside a bucket"));
        return true;
    }

    bool requireObject(const Location& at, const QString& what, const QString& path)
    {
        if (!requireBucket(at, what, path))
            return false;
        if (at.key.isEmpty())
            return fail(what + u' ' + printableName(path) + QStringLiteral(": a bucket is not a file"));
        return true;
    }

    // S3 keys are UTF-8: a name carrying other bytes has no key to go to.
    bool requireUtf8(const QString& path, const QString& what)
    {
        if (hasRawBytes(path))
            return fail(what + u' ' + printableName(path)
                + QStringLiteral(": the name is not valid UTF-8, which S3 keys must be"));
        return true;
    }

    // A GET on the service root (empty bucket). Name and CreationDate are gathered per Bucket
    // element, and the item is taken when that element closes; names that isSafeFtpName rejects go
    // to unsafeNames instead of items.
    bool listBuckets(FtpListing& listing, const QString& path)
    {
        FtpListItem item;
        XmlFeed feed;
        feed.onText = [&](const QStringList& p, const QString& text) {
            if (pathIs(p, { "ListAllMyBucketsResult", "Buckets", "Bucket", "Name" }))
                item.name = text;
            else if (pathIs(p, { "ListAllMyBucketsResult", "Buckets", "Bucket", "CreationDate" }))
                item.modified = listTime(isoTime(text));
        };
        feed.onClose = [&](const QStringList& p) {
            if (pathIs(p, { "ListAllMyBucketsResult", "Buckets", "Bucket" })) {
                item.kind = FtpItemKind::Folder;
                item.size = 0;
                if (isSafeFtpName(item.name))
                    listing.items.append(item);
                else
                    listing.unsafeNames.append(item.name);
                item = {};
            }
        };
        Request r;
        if (!callReading(r, feed, QStringLiteral("list"), path))
            return false;
        if (!feed.finish())
            return fail(QStringLiteral("list /: the server's answer is not a list of buckets"));
        return true;
    }

    // The objects and common prefixes right below prefix, page after page, each page read as it arrives.
    // With recursive the delimiter is left out (every key below the prefix); stopAfter > 0 ends after that
    // many entries.
    bool listObjects(const QByteArray& bucket, const QByteArray& prefix, bool recursive, int stopAfter,
        const QString& path,
        const std::function<void(const QByteArray& key, bool prefixEntry, qint64 size, const QDateTime& modified)>&
            take)
    {
        // Each page gets a fresh parser and a fresh Contents record. Common prefixes are taken as
        // their text arrives, objects when their Contents element closes after Key, Size and
        // LastModified. seen counts both over all pages, so stopAfter 1 asks for max-keys=1 and
        // stops after the first page that has an entry.
        QByteArray token;
        int seen = 0;
        for (;;) {
            bool truncated = false;
            QByteArray nextToken;
            QByteArray key;
            qint64 size = 0;
            QDateTime modified;
            XmlFeed feed;
            feed.onText = [&](const QStringList& p, const QString& text) {
                if (pathIs(p, { "ListBucketResult", "Contents", "Key" }))
                    key = decodedKey(text);
                else if (pathIs(p, { "ListBucketResult", "Contents", "Size" }))
                    size = text.toLongLong();
                else if (pathIs(p, { "ListBucketResult", "Contents", "LastModified" }))
                    modified = isoTime(text);
                else if (pathIs(p, { "ListBucketResult", "CommonPrefixes", "Prefix" })) {
                    ++seen;
                    take(decodedKey(text), true, 0, QDateTime());
                } else if (pathIs(p, { "ListBucketResult", "IsTruncated" }))
                    truncated = text == QLatin1StringView("true");
                else if (pathIs(p, { "ListBucketResult", "NextContinuationToken" }))
                    nextToken = text.toUtf8();
            };
            feed.onClose = [&](const QStringList& p) {
                if (pathIs(p, { "ListBucketResult", "Contents" })) {
                    ++seen;
                    take(key, false, size, modified);
                    key.clear();
                    size = 0;
                    modified = QDateTime();
                }
            };
            Request r;
            r.bucket = bucket;
            r.query = { { "list-type", "2" }, { "encoding-type", "url" }, { "prefix", prefix } };
            if (!recursive)
                r.query.append(QPair<QByteArray, QByteArray>("delimiter", "/"));
            int pageSize = options.s3ListPageSize > 0 ? options.s3ListPageSize : 1000;
            if (stopAfter > 0)
                pageSize = qMin(pageSize, stopAfter);
            r.query.append(QPair<QByteArray, QByteArray>("max-keys", QByteArray::number(pageSize)));
            if (!token.isEmpty())
                r.query.append(QPair<QByteArray, QByteArray>("continuation-token", token));
            if (!callReading(r, feed, QStringLiteral("list"), path))
                return false;
            if (!feed.finish())
                return fail(QStringLiteral("list ") + printableName(path)
                    + QStringLiteral(": the server's answer is not a listing"));
            if ((stopAfter > 0 && seen >= stopAfter) || !truncated)
                return true;
            // An empty or repeated token would ask for the same page forever, so the listing fails
            // instead.
            if (nextToken.isEmpty() || nextToken == token)
                return fail(QStringLiteral("list ") + printableName(path)
                    + QStringLiteral(": the server said there is more but gave no way to ask for it"));
            token = nextToken;
        }
    }

    // A HEAD with fileTime, so objectTime() can fall back to Last-Modified.
    bool headObject(const Location& at, const QString& path, Exchange& x)
    {
        Request r;
        r.method = "HEAD";
        r.bucket = at.bucket;
        r.key = at.key;
        r.fileTime = true;
        return call(r, x, QStringLiteral("stat"), path);
    }

    // The file's time as stored with it, else when it was stored.
    static bool objectTime(CURL* c, const Exchange& x, timespec& time)
    {
        // Prefers the X-Amz-Meta-Mtime that put() stores, to the nanosecond, then Last-Modified in
        // whole seconds; false when neither can be read.
        if (const auto it = x.headers.constFind("x-amz-meta-mtime"); it != x.headers.cend() && parseMtime(*it, time))
            return true;
        curl_off_t fileTime = -1;
        if (curl_easy_getinfo(c, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0) {
            time.tv_sec = static_cast<time_t>(fileTime);
            time.tv_nsec = 0;
            return true;
        }
        return false;
    }

    // A server-side PUT with x-amz-copy-source, its bucket and key encoded as in url(). It has no
    // body and no sink, so an <Error> inside a 200 answer reaches call().
    bool copyObject(const Location& from, const Location& to, const QString& path)
    {
        Request r;
        r.method = "PUT";
        r.bucket = to.bucket;
        r.key = to.key;
        r.headers.append(
            "x-amz-copy-source: /" + percentEncoded(from.bucket, false) + '/' + percentEncoded(from.key, true));
        Exchange x;
        return call(r, x, QStringLiteral("copy"), path);
    }

    bool deleteObject(const Location& at, const QString& path)
    {
        Request r;
        r.method = "DELETE";
        r.bucket = at.bucket;
        r.key = at.key;
        Exchange x;
        return call(r, x, QStringLiteral("delete"), path);
    }

    // Hashes the whole file before sending, since the SHA-256 is signed with the request; the file
    // is read twice through pread. A plain-MD5 ETag that differs from the local MD5 fails the put,
    // while an ETag of another form is accepted.
    bool putSingle(int fd, qint64 size, const Location& at, const QByteArray& mtime, const QString& path)
    {
        QByteArray sha, md5;
        if (!hashRange(fd, 0, size, sha, md5))
            return fail(
                QStringLiteral("put ") + printableName(path) + QStringLiteral(": reading the local file failed"));
        Request r;
        r.method = "PUT";
        r.bucket = at.bucket;
        r.key = at.key;
        r.bodyFd = fd;
        r.bodyLength = size;
        r.payloadHash = sha;
        r.headers.append("X-Amz-Meta-Mtime: " + mtime);
        Exchange x;
        if (!call(r, x, QStringLiteral("put"), path))
            return false;
        const QByteArray etag = unquotedEtag(x.headers.value("etag"));
        if (isPlainMd5(etag) && etag != md5)
            return fail(QStringLiteral("put ") + printableName(path)
                + QStringLiteral(": the server's checksum does not match the file's"));
        return true;
    }

    bool putMultipart(int fd, qint64 size, const Location& at, const QByteArray& mtime, const QString& path);
};

// Initiates an upload (POST ?uploads, with the mtime metadata), sends the parts side by side on up
// to eight easy handles in one multi handle, completes the upload with the list of part ETags,
// then checks the stored size with a HEAD.
bool S3Client::Impl::putMultipart(int fd, qint64 size, const Location& at, const QByteArray& mtime, const QString& path)
{
    const QString what = QStringLiteral("put");
    QByteArray uploadId;
    {
        XmlFeed feed;
        feed.onText = [&](const QStringList& p, const QString& text) {
            if (pathIs(p, { "InitiateMultipartUploadResult", "UploadId" }))
                uploadId = text.toUtf8();
        };
        Request r;
        r.method = "POST";
        r.bucket = at.bucket;
        r.key = at.key;
        r.query = { { "uploads", "" } };
        r.headers.append("X-Amz-Meta-Mtime: " + mtime);
        if (!callReading(r, feed, what, path))
            return false;
        feed.finish();
        if (uploadId.isEmpty())
            return fail(what + u' ' + printableName(path) + QStringLiteral(": the server gave no upload id"));
    }
    // Aborts the server-side upload but restores the reason and connection state of the failure
    // that led here, so the abort's own result never replaces them.
    auto abortUpload = [&] {
        const QString why = error;
        const bool wasConnected = connected;
        Request r;
        r.method = "DELETE";
        r.bucket = at.bucket;
        r.key = at.key;
        r.query = { { "uploadId", uploadId } };
        Exchange x;
        call(r, x, QStringLiteral("abort upload"), path);
        error = why;
        connected = wasConnected;
        return false;
    };

    // The part size is at least 5 MiB or the option, and large enough for 10000 parts. A 100 GiB
    // file (107374182400 bytes) gets 10737419-byte parts, 10000 of them; a 12 MiB file at a 5 MiB
    // part size gets parts of 5, 5 and 2 MiB.
    qint64 partSize = qMax(kMinPartSize, options.s3PartSize);
    partSize = qMax(partSize, (size + kMaxParts - 1) / kMaxParts);
    const int parts = static_cast<int>((size + partSize - 1) / partSize);
    // The option, held to between 1 and 8 handles.
    const int lanes = qBound(1, options.s3Connections, 8);

    // Parts travel side by side, each on a connection of its own; the first failure stops the rest.
    struct Lane {
        CURL* curl = nullptr;
        std::unique_ptr<Exchange> x;
        Request r;
        int part = -1;
    };
    // One slot per lane. Its easy handle is made on first use and kept for its later parts, while
    // each part gets a fresh Exchange.
    std::vector<Lane> busy(static_cast<size_t>(lanes));
    // Holds first the local MD5 expected for each part, then the tag the server gave, for the
    // completion body.
    QList<QByteArray> etags(parts);
    CURLM* multi = curl_multi_init();
    int next = 0, done = 0;
    bool failed = false;
    // Takes the next part: index 2 with 5 MiB parts starts at 10 MiB and is sent as partNumber 3.
    // The part is hashed before it is queued, as its SHA-256 is signed.
    auto start = [&](Lane& lane) {
        const int part = next++;
        const qint64 offset = static_cast<qint64>(part) * partSize;
        const qint64 length = qMin(partSize, size - offset);
        QByteArray sha, md5;
        if (!hashRange(fd, offset, length, sha, md5)) {
            failed = fail(what + u' ' + printableName(path) + QStringLiteral(": reading the local file failed"));
            return;
        }
        if (!lane.curl)
            lane.curl = curl_easy_init();
        lane.part = part;
        lane.r = Request();
        lane.r.method = "PUT";
        lane.r.bucket = at.bucket;
        lane.r.key = at.key;
        lane.r.query = { { "partNumber", QByteArray::number(part + 1) }, { "uploadId", uploadId } };
        lane.r.bodyFd = fd;
        lane.r.bodyOffset = offset;
        lane.r.bodyLength = length;
        lane.r.payloadHash = sha;
        lane.x = std::make_unique<Exchange>();
        configure(lane.curl, *lane.x, lane.r);
        curl_multi_add_handle(multi, lane.curl);
        etags[part] = md5; // what the server must answer for it
    };
    // Fills the lanes up front; fewer parts than lanes leave some lanes idle.
    for (Lane& lane : busy)
        if (next < parts && !failed)
            start(lane);
    int running = 1;
    while (done < parts && !failed) {
        if (aborted && aborted->load()) {
            failed = fail(what + u' ' + printableName(path) + QStringLiteral(": stopped"));
            break;
        }
        curl_multi_perform(multi, &running);
        int left = 0;
        // Finished transfers are matched to their lane by easy handle. A part counts only with
        // status 200 and a non-empty ETag that, when it is a plain MD5, equals the local one. The
        // freed lane then takes the next part.
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            for (Lane& lane : busy) {
                if (lane.curl != m->easy_handle || lane.part < 0)
                    continue;
                const CURLcode code = m->data.result;
                curl_easy_getinfo(lane.curl, CURLINFO_RESPONSE_CODE, &lane.x->status);
                curl_multi_remove_handle(multi, lane.curl);
                if (code != CURLE_OK) {
                    failed = fail(transferError(what, path, code, *lane.x));
                } else if (lane.x->status != 200) {
                    failed = fail(answerError(what, path, *lane.x));
                } else {
                    const QByteArray etag = unquotedEtag(lane.x->headers.value("etag"));
                    if (etag.isEmpty() || (isPlainMd5(etag) && etag != etags[lane.part]))
                        failed = fail(what + u' ' + printableName(path)
                            + QStringLiteral(": the server's checksum of part %1 does not match").arg(lane.part + 1));
                    else
                        etags[lane.part] = etag;
                }
                lane.part = -1;
                ++done;
                if (!failed && next < parts)
                    start(lane);
                break;
            }
        }
        // Waits up to 200 ms for activity, so the stop flag is checked at least that often.
        if (done < parts && !failed)
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    // Every lane's handle is removed from the multi handle and freed before the multi handle
    // itself is freed.
    for (Lane& lane : busy) {
        if (lane.curl) {
            curl_multi_remove_handle(multi, lane.curl);
            curl_easy_cleanup(lane.curl);
        }
    }
    curl_multi_cleanup(multi);
    if (failed)
        return abortUpload();

    Request r;
    r.method = "POST";
    r.bucket = at.bucket;
    r.key = at.key;
    r.query = { { "uploadId", uploadId } };
    // The parts are listed in order, numbered from 1, each with its tag in double quotes; the
    // body's own SHA-256 is signed.
    QByteArray body = "<CompleteMultipartUpload>";
    for (int i = 0; i < parts; ++i)
        body += "<Part><PartNumber>" + QByteArray::number(i + 1) + "</PartNumber><ETag>\"" + etags[i]
            + "\"</ETag></Part>";
    body += "</CompleteMultipartUpload>";
    r.bodyData = body;
    r.bodyLength = body.size();
    r.payloadHash = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    r.headers.append("Content-Type: application/xml");
    // The answer may be an error even with "200 OK", after a wait in which the server sends blanks.
    QByteArray answer;
    // The answer is kept, up to the cap, by a sink, because a 200 answer to a request with a sink
    // does not go to errorBody.
    r.sink = [&](const char* data, size_t n) {
        if (answer.size() < kMaxErrorBody)
            answer.append(data, static_cast<qsizetype>(n));
        return true;
    };
    Exchange x;
    const bool completed = call(r, x, what, path);
    // An <Error> inside a 200 is parsed like an error answer, and the upload is aborted.
    if (completed && answer.contains("<Error>")) {
        x.errorBody = answer;
        fail(answerError(what, path, x));
        return abortUpload();
    }
    if (!completed)
        return abortUpload();
    // The object now stands whole; its size says nothing went missing on the way.
    Exchange head;
    if (!headObject(at, path, head))
        return false;
    // The HEAD's Content-Length must equal the local size; a missing length reads as 0.
    if (head.headers.value("content-length").toLongLong() != size)
        return fail(what + u' ' + printableName(path)
            + QStringLiteral(": the server holds %1 of %2 bytes")
                  .arg(QString::fromLatin1(head.headers.value("content-length")))
                  .arg(size));
    return true;
}

// aborted may be null; when it is set, it must outlive the client, and it is checked before and
// during each transfer.
S3Client::S3Client(const FtpClientOptions& options, const std::atomic<bool>* aborted)
    : d(std::make_unique<Impl>())
{
    d->options = options;
    d->aborted = aborted;
}

S3Client::~S3Client() = default;

bool S3Client::isS3Host(const QString& host)
{
    const QString h = host.trimmed();
    return h.startsWith(QLatin1StringView("s3://"), Qt::CaseInsensitive)
        || h.startsWith(QLatin1StringView("s3+http://"), Qt::CaseInsensitive);
}

// Expects a host for which isS3Host() holds: the first 5 or 10 characters are dropped as the
// scheme without a check. Any earlier connection is closed first.
bool S3Client::connect(const QString& host, int port, const QString& user, const QString& password)
{
    d->close();
    d->error.clear();
    QString text = host.trimmed();
    d->https = !text.startsWith(QLatin1StringView("s3+http://"), Qt::CaseInsensitive);
    text.remove(0, d->https ? 5 : 10);
    while (text.endsWith(u'/'))
        text.chop(1);
    d->site = text;
    // An optional ":PORT" after the name; an IPv6 address goes in brackets.
    QString name = text;
    int textPort = 0;
    const qsizetype close = text.lastIndexOf(u']');
    const qsizetype colon = text.lastIndexOf(u':');
    // A port is read only after the last ']', and without brackets only when the text has a single
    // ':'. So "[::1]:9000" gives port 9000, while a bare "::1" has none. A port outside 1..65535
    // fails.
    if (colon > close && (close >= 0 || text.count(u':') == 1)) {
        bool ok = false;
        textPort = text.mid(colon + 1).toInt(&ok);
        if (!ok || textPort <= 0 || textPort > 65535)
            return d->fail(QStringLiteral("connect: the host %1 has no valid port").arg(printableName(host)));
        name = text.left(colon);
    }
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    const bool ipv6 = name.contains(u':');
    // Names go through IDNA to ASCII; after that only letters, digits, '.', '-', '_' (and ':' for
    // IPv6) may remain.
    const QString ascii = ipv6 ? name : QUrl::toAce(name);
    bool valid = !ascii.isEmpty();
    for (QChar c : ascii)
        valid = valid
            && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
                || c == u'-' || c == u'_' || (ipv6 && c == u':'));
    if (!valid)
        return d->fail(QStringLiteral("connect: the host %1 is not a valid name").arg(printableName(host)));
    // The site's port unless the host names one; FTP's 21 is no S3 port.
    int usePort = textPort ? textPort : (port > 0 && port != 21 ? port : (d->https ? 443 : 80));
    d->base = QByteArray(d->https ? "https://" : "http://") + (ipv6 ? "[" + ascii.toLatin1() + "]" : ascii.toLatin1())
        + ':' + QByteArray::number(usePort);
    d->user = user.toUtf8();
    d->password = password.toUtf8();
    d->curl = curl_easy_init();
    if (!d->curl)
        return d->fail(QStringLiteral("connect: out of memory"));
    // perform() may clear this again on a connection error, and a failed probe closes the client.
    d->connected = true;
    // Listing the buckets is the cheapest request that proves both keys.
    Request r;
    // This sink discards a 200 body instead of keeping it; the probe looks at the status only.
    r.sink = [](const char*, size_t) { return true; };
    Exchange x;
    const QString what = QStringLiteral("connect to");
    bool ok = d->perform(r, x, what, d->site);
    // 401 and 403 are blamed on the keys, with the "HTTP ..." tail of answerError(); other
    // statuses keep answerError()'s text.
    if (ok && x.status != 200) {
        const QString answer = d->answerError(what, d->site, x);
        if (x.status == 403 || x.status == 401)
            ok = d->fail(QStringLiteral("connect to %1: the server refused the access key or the secret key (%2)")
                             .arg(printableName(d->site), answer.mid(answer.indexOf(QStringLiteral("HTTP ")))));
        else
            ok = d->fail(answer);
    }
    if (!ok) {
        const QString why = d->error;
        d->close();
        d->error = why;
    }
    return ok;
}

void S3Client::disconnect()
{
    d->close();
}

bool S3Client::isConnected() const
{
    return d->curl && d->connected;
}

// The root always succeeds, and a bucket is checked with HEAD. A folder exists when at least one
// key starts with "key/", so a folder holding only its marker counts too.
bool S3Client::changeDir(const QString& path)
{
    if (!d->ready())
        return false;
    const Location at = Impl::locate(path);
    if (at.bucket.isEmpty())
        return true;
    if (at.key.isEmpty()) {
        Request r;
        r.method = "HEAD";
        r.bucket = at.bucket;
        Exchange x;
        return d->call(r, x, QStringLiteral("change folder"), path);
    }
    bool any = false;
    if (!d->listObjects(at.bucket, at.key + '/', false, 1, path,
            [&](const QByteArray&, bool, qint64, const QDateTime&) { any = true; }))
        return false;
    return any || d->fail(QStringLiteral("change folder ") + printableName(path) + QStringLiteral(": no such folder"));
}

// A bucket alone is created with a PUT on the bucket; a folder becomes an empty object named
// "key/", the marker that list() hides.
bool S3Client::makeDir(const QString& path)
{
    if (!d->ready() || !d->requireUtf8(path, QStringLiteral("make folder")))
        return false;
    const Location at = Impl::locate(path);
    if (!d->requireBucket(at, QStringLiteral("make folder"), path))
        return false;
    Request r;
    r.method = "PUT";
    r.bucket = at.bucket;
    if (!at.key.isEmpty())
        r.key = at.key + '/';
    Exchange x;
    return d->call(r, x, QStringLiteral("make folder"), path);
}

// Lists the level below the path, with '/' as delimiter and names relative to it. Under prefix
// "a/", the common prefix "a/b/" becomes folder b and the object "a/x" becomes file x, while the
// marker "a/" itself is skipped. A failed listing leaves the listing empty rather than partly
// filled.
bool S3Client::list(const QString& path, FtpListing& listing)
{
    listing = {};
    listing.linksShown = true; // an object store has no links
    if (!d->ready())
        return false;
    const Location at = Impl::locate(path);
    if (at.bucket.isEmpty())
        return d->listBuckets(listing, path);
    const QByteArray prefix = at.key.isEmpty() ? QByteArray() : at.key + '/';
    const bool ok = d->listObjects(at.bucket, prefix, false, 0, path,
        [&](const QByteArray& key, bool prefixEntry, qint64 size, const QDateTime& modified) {
            if (!key.startsWith(prefix))
                return;
            QByteArray rest = key.mid(prefix.size());
            if (prefixEntry && rest.endsWith('/'))
                rest.chop(1);
            else if (!prefixEntry && rest.isEmpty())
                return; // the folder's own marker
            FtpListItem item;
            item.name = nameFromBytes(rest);
            item.kind = prefixEntry ? FtpItemKind::Folder : FtpItemKind::File;
            item.size = prefixEntry ? 0 : qMax<qint64>(0, size);
            item.modified = listTime(modified);
            if (!isSafeFtpName(item.name))
                listing.unsafeNames.append(item.name);
            else
                listing.items.append(std::move(item));
        });
    if (!ok)
        listing = {};
    return ok;
}

// Sends a regular file, multipart only when its size is above s3MultipartThreshold. With
// keepExistingAs, the current object is first copied there, and a failed copy sends nothing. The
// descriptor is closed on every path once it is opened.
bool S3Client::put(const QString& localPath, const QString& remotePath, const QString& keepExistingAs)
{
    if (!d->ready() || !d->requireUtf8(remotePath, QStringLiteral("put"))
        || !d->requireUtf8(keepExistingAs, QStringLiteral("put")))
        return false;
    const Location at = Impl::locate(remotePath);
    if (!d->requireObject(at, QStringLiteral("put"), remotePath))
        return false;
    // A link is never followed: only a regular file is sent.
    struct stat st;
    int err = 0;
    const int fd = openLocalRegularFile(localPath, st, &err);
    if (fd < 0)
        return d->fail(QStringLiteral("put: cannot read the local file: ") + systemError(err));
    // A PUT replaces an object whole, so the old one is kept by a copy made first; nothing needs a
    // temporary name on the server.
    if (!keepExistingAs.isEmpty()) {
        const Location keep = Impl::locate(keepExistingAs);
        if (!d->requireObject(keep, QStringLiteral("put"), keepExistingAs) || !d->copyObject(at, keep, remotePath)) {
            ::close(fd);
            return false;
        }
    }
    // The local modification time travels as metadata, which get() and stat() read back.
    const QByteArray mtime = mtimeText(st.st_mtim);
    const qint64 threshold = d->options.s3MultipartThreshold;
    const bool ok = st.st_size > threshold ? d->putMultipart(fd, st.st_size, at, mtime, remotePath)
                                           : d->putSingle(fd, st.st_size, at, mtime, remotePath);
    ::close(fd);
    return ok;
}

// Writes through a LocalDownload and hands the verdict to finishLocalDownload(). The body is
// hashed as it is written; the written count must equal Content-Length, and a plain-MD5 ETag must
// match. Only then is the stored or Last-Modified time applied.
FtpGetResult S3Client::get(const QString& remotePath, const QString& localPath, bool mayOverwrite)
{
    if (!d->ready())
        return FtpGetResult::Failed;
    const Location at = Impl::locate(remotePath);
    if (!d->requireObject(at, QStringLiteral("get"), remotePath))
        return FtpGetResult::Failed;
    LocalDownload download(localPath, mayOverwrite);
    if (const FtpGetResult started = startLocalDownload(download, d->error); started != FtpGetResult::Ok)
        return started;

    qint64 written = 0;
    int writeError = 0;
    QCryptographicHash md5(QCryptographicHash::Md5);
    Request r;
    r.bucket = at.bucket;
    r.key = at.key;
    r.fileTime = true;
    r.sink = [&](const char* data, size_t size) {
        md5.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
        if (!writeAllLocal(download.fd, data, size)) {
            writeError = errno;
            d->error = QStringLiteral("get: writing the local file failed: ") + systemError(errno);
            return false;
        }
        written += static_cast<qint64>(size);
        return true;
    };
    Exchange x;
    bool ok = d->call(r, x, QStringLiteral("get"), remotePath);
    if (!ok && writeError)
        d->error = QStringLiteral("get: writing the local file failed: ") + systemError(writeError);
    if (ok) {
        // A body cut short, or changed on the way, must not take the file's name.
        bool lengthOk = false;
        const qint64 length = x.headers.value("content-length").toLongLong(&lengthOk);
        const QByteArray etag = unquotedEtag(x.headers.value("etag"));
        if (!lengthOk || length != written)
            ok = d->fail(QStringLiteral("get ") + printableName(remotePath)
                + QStringLiteral(": the server sent %1 of the file's %2 bytes")
                      .arg(written)
                      .arg(lengthOk ? QString::number(length) : QStringLiteral("unknown")));
        else if (isPlainMd5(etag) && etag != md5.result().toHex())
            ok = d->fail(QStringLiteral("get ") + printableName(remotePath)
                + QStringLiteral(": the file's checksum does not match the server's"));
    }
    if (ok) {
        timespec time {};
        if (Impl::objectTime(d->curl, x, time))
            setLocalDownloadTime(download, time);
    }
    return finishLocalDownload(download, ok, d->error);
}

// Takes the size from Content-Length and the time as objectTime() gives it, to the millisecond in
// UTC ("5.000001200" gives 5000 ms). When the request or the size fails, size stays -1 and the
// time stays null.
bool S3Client::stat(const QString& path, qint64& size, QDateTime& modified)
{
    size = -1;
    modified = QDateTime();
    if (!d->ready())
        return false;
    const Location at = Impl::locate(path);
    if (!d->requireObject(at, QStringLiteral("stat"), path))
        return false;
    Exchange x;
    if (!d->headObject(at, path, x))
        return false;
    bool ok = false;
    size = x.headers.value("content-length").toLongLong(&ok);
    if (!ok) {
        size = -1;
        return d->fail(QStringLiteral("stat ") + printableName(path) + QStringLiteral(": the server gave no size"));
    }
    timespec time {};
    if (Impl::objectTime(d->curl, x, time))
        modified = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000, QTimeZone::utc());
    return true;
}

// Copy, then delete: a failed copy leaves the source alone, and a failed delete leaves both
// objects. Only the target's name must be UTF-8.
bool S3Client::rename(const QString& from, const QString& to)
{
    if (!d->ready() || !d->requireUtf8(to, QStringLiteral("rename")))
        return false;
    const Location source = Impl::locate(from);
    const Location target = Impl::locate(to);
    if (!d->requireObject(source, QStringLiteral("rename"), from)
        || !d->requireObject(target, QStringLiteral("rename"), to))
        return false;
    // S3 has no rename: a copy on the server (time and all kept), then the old key goes.
    return d->copyObject(source, target, from) && d->deleteObject(source, from);
}

bool S3Client::deleteFile(const QString& path)
{
    if (!d->ready())
        return false;
    const Location at = Impl::locate(path);
    return d->requireObject(at, QStringLiteral("delete"), path) && d->deleteObject(at, path);
}

// A bucket is deleted as a bucket. A folder goes only when a recursive listing of its prefix, cut
// at two entries, shows no key but the marker; keys "a/" and "a/x" make it non-empty. Then the
// marker is deleted.
bool S3Client::removeDir(const QString& path)
{
    if (!d->ready())
        return false;
    const Location at = Impl::locate(path);
    if (!d->requireBucket(at, QStringLiteral("remove folder"), path))
        return false;
    if (at.key.isEmpty()) {
        Request r;
        r.method = "DELETE";
        r.bucket = at.bucket;
        Exchange x;
        return d->call(r, x, QStringLiteral("remove folder"), path);
    }
    // As on FTP, only an empty folder goes: nothing below the prefix but its marker.
    const QByteArray marker = at.key + '/';
    bool others = false;
    if (!d->listObjects(at.bucket, marker, true, 2, path,
            [&](const QByteArray& key, bool, qint64, const QDateTime&) { others = others || key != marker; }))
        return false;
    if (others)
        return d->fail(
            QStringLiteral("remove folder ") + printableName(path) + QStringLiteral(": the folder is not empty"));
    return d->deleteObject({ at.bucket, marker }, path);
}

// Lists the multipart uploads under the folder's prefix, page by page using key and upload-id
// markers, and aborts each one that has an id and was initiated before startedBefore. Returns the
// number aborted, or -1 at the first failure; uploads already aborted by then stay aborted.
int S3Client::abortStaleUploads(const QString& folder, const QDateTime& startedBefore)
{
    if (!d->ready())
        return -1;
    const Location at = Impl::locate(folder);
    if (!d->requireBucket(at, QStringLiteral("list uploads"), folder))
        return -1;
    const QByteArray prefix = at.key.isEmpty() ? QByteArray() : at.key + '/';
    struct Upload {
        QByteArray key, id;
    };
    QList<Upload> stale;
    QByteArray keyMarker, idMarker;
    for (;;) {
        Upload upload;
        QDateTime initiated;
        bool truncated = false;
        QByteArray nextKey, nextId;
        XmlFeed feed;
        feed.onText = [&](const QStringList& p, const QString& text) {
            if (pathIs(p, { "ListMultipartUploadsResult", "Upload", "Key" }))
                upload.key = text.toUtf8();
            else if (pathIs(p, { "ListMultipartUploadsResult", "Upload", "UploadId" }))
                upload.id = text.toUtf8();
            else if (pathIs(p, { "ListMultipartUploadsResult", "Upload", "Initiated" }))
                initiated = isoTime(text);
            else if (pathIs(p, { "ListMultipartUploadsResult", "IsTruncated" }))
                truncated = text == QLatin1StringView("true");
            else if (pathIs(p, { "ListMultipartUploadsResult", "NextKeyMarker" }))
                nextKey = text.toUtf8();
            else if (pathIs(p, { "ListMultipartUploadsResult", "NextUploadIdMarker" }))
                nextId = text.toUtf8();
        };
        feed.onClose = [&](const QStringList& p) {
            if (pathIs(p, { "ListMultipartUploadsResult", "Upload" })) {
                // An upload without an id or a readable Initiated time is never aborted.
                if (upload.key.startsWith(prefix) && !upload.id.isEmpty() && initiated.isValid()
                    && initiated < startedBefore)
                    stale.append(upload);
                upload = {};
                initiated = QDateTime();
            }
        };
        Request r;
        r.bucket = at.bucket;
        r.query = { { "uploads", "" }, { "prefix", prefix } };
        if (!keyMarker.isEmpty())
            r.query += { { "key-marker", keyMarker }, { "upload-id-marker", idMarker } };
        if (!d->callReading(r, feed, QStringLiteral("list uploads"), folder))
            return -1;
        if (!feed.finish()) {
            d->fail(QStringLiteral("list uploads ") + printableName(folder)
                + QStringLiteral(": the server's answer is not a list of uploads"));
            return -1;
        }
        if (!truncated)
            break;
        // A missing or unchanged marker would ask for the same page again, so the listing fails.
        if (nextKey.isEmpty() || (nextKey == keyMarker && nextId == idMarker)) {
            d->fail(QStringLiteral("list uploads ") + printableName(folder)
                + QStringLiteral(": the server said there is more but gave no way to ask for it"));
            return -1;
        }
        keyMarker = nextKey;
        idMarker = nextId;
    }
    int aborted = 0;
    for (const Upload& upload : stale) {
        Request r;
        r.method = "DELETE";
        r.bucket = at.bucket;
        r.key = upload.key;
        r.query = { { "uploadId", upload.id } };
        Exchange x;
        if (!d->call(r, x, QStringLiteral("abort upload"), folder))
            return -1;
        ++aborted;
    }
    return aborted;
}

QString S3Client::lastError() const
{
    return d->error;
}
