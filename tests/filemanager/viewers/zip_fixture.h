#pragma once
// Builds small ZIP archives byte by byte (stored entries, or deflated ones whose sizes may lie), so a test controls
// what an archive from elsewhere may hold: any name bytes, with or without the UTF-8 flag, absolute names, "..", link
// entries.
#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <array>

#include "util/file_names.h"

#include <QString>
#include <fcntl.h>
#include <unistd.h>

// Reading and writing files by the bytes of their names, which QFile cannot do for names that are not UTF-8.
inline QByteArray readRaw(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

// Empties a folder of its files when it goes out of scope, names that are not UTF-8 included, so that the
// temporary folder holding it can be removed (QTemporaryDir cannot remove such names).
struct RawNameCleanup {
    QString folder;
    ~RawNameCleanup() { DeleteFilesInTree(folder); }
};

inline bool writeRaw(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    ::close(fd);
    return ok;
}

struct FixtureEntry {
    QByteArray name; // stored bytes
    QByteArray data;
    bool utf8Flag = false; // general-purpose bit 11
    quint32 unixMode = 0100644; // 0 for an entry made on DOS (no Unix attributes)
    bool badCrc = false; // store a CRC that does not match the data
    QByteArray extra {}; // extra fields, in the local and the central header alike
    QByteArray deflated {}; // when set, stored in place of data as method 8; data still gives size and CRC
    qint64 declaredSize = -1; // the unpacked size the headers give, when not data's own
};

// A raw deflate stream of data (zlib's, from Qt's compression without its length, header and checksum).
inline QByteArray rawDeflate(const QByteArray& data)
{
    return qCompress(data, 9).mid(4 + 2).chopped(4);
}

inline quint32 fixtureCrc32(const QByteArray& data)
{
    static const auto table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data)
        crc = (crc >> 8) ^ table[(crc ^ static_cast<quint8>(c)) & 0xFF];
    return ~crc;
}

// The Unicode Path extra field (0x7075) that records the UTF-8 form of an entry name: version, CRC-32 of
// the header's own name bytes, then the UTF-8 name.
inline QByteArray unicodePathField(const QByteArray& headerName, const QString& name, quint8 version = 1)
{
    const QByteArray utf8 = name.toUtf8();
    QByteArray field;
    const auto u16 = [&](quint32 v) {
        field.append(static_cast<char>(v & 0xFF));
        field.append(static_cast<char>((v >> 8) & 0xFF));
    };
    const quint32 crc = fixtureCrc32(headerName);
    u16(0x7075);
    u16(static_cast<quint32>(5 + utf8.size()));
    field.append(static_cast<char>(version));
    u16(crc & 0xFFFF);
    u16(crc >> 16);
    return field + utf8;
}

inline QByteArray buildZip(const QList<FixtureEntry>& entries, const QByteArray& comment = {})
{
    const auto u16 = [](QByteArray& out, quint32 v) {
        out.append(static_cast<char>(v & 0xFF));
        out.append(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto u32 = [&](QByteArray& out, quint32 v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    };
    // 2021-03-04 05:06:08 in DOS form.
    const quint32 dosTime = (5u << 11) | (6u << 5) | 4u;
    const quint32 dosDate = ((2021u - 1980u) << 9) | (3u << 5) | 4u;
    QByteArray body;
    QByteArray central;
    for (const FixtureEntry& e : entries) {
        const quint32 offset = static_cast<quint32>(body.size());
        const quint32 crc = fixtureCrc32(e.data) ^ (e.badCrc ? 0x5A5A5A5Au : 0u);
        const quint32 flags = e.utf8Flag ? 0x800 : 0;
        const bool deflate = !e.deflated.isEmpty();
        const QByteArray& packed = deflate ? e.deflated : e.data;
        const quint32 method = deflate ? 8 : 0;
        const auto packedSize = static_cast<quint32>(packed.size());
        const auto size = static_cast<quint32>(e.declaredSize >= 0 ? e.declaredSize : e.data.size());
        u32(body, 0x04034b50);
        u16(body, deflate ? 20 : 10);
        u16(body, flags);
        u16(body, method);
        u16(body, dosTime);
        u16(body, dosDate);
        u32(body, crc);
        u32(body, packedSize);
        u32(body, size);
        u16(body, static_cast<quint32>(e.name.size()));
        u16(body, static_cast<quint32>(e.extra.size()));
        body += e.name;
        body += e.extra;
        body += packed;

        u32(central, 0x02014b50);
        u16(central, e.unixMode ? (3u << 8) | 20 : 20); // made by: Unix or DOS
        u16(central, deflate ? 20 : 10);
        u16(central, flags);
        u16(central, method);
        u16(central, dosTime);
        u16(central, dosDate);
        u32(central, crc);
        u32(central, packedSize);
        u32(central, size);
        u16(central, static_cast<quint32>(e.name.size()));
        u16(central, static_cast<quint32>(e.extra.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, e.unixMode << 16);
        u32(central, offset);
        central += e.name;
        central += e.extra;
    }
    QByteArray out = body + central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<quint32>(entries.size()));
    u16(out, static_cast<quint32>(entries.size()));
    u32(out, static_cast<quint32>(central.size()));
    u32(out, static_cast<quint32>(body.size()));
    u16(out, static_cast<quint32>(comment.size()));
    out += comment;
    return out;
}
