// Parsing of the backup task file (every layout, damaged headers) and re-encoding of what was read.
#include "storage/task_file.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TaskFile file = TaskFile::fromBytes(bytes);

    // Never more tasks than whole records of the smallest layout could fit, none for an unknown format.
    if (static_cast<size_t>(file.TaskCount()) > size / 516 || (file.FormatStatus() != 0 && file.TaskCount() != 0))
        __builtin_trap();
    if (file.lastIssuedId() < 0)
        __builtin_trap();

    // A record encodes to its fixed size, and once encoded it is stable: decoding and encoding again
    // gives the same bytes (texts are cut at character boundaries, so nothing shifts on the second round).
    for (const BackupTask& task : file.tasks()) {
        const QByteArray once = task.encode();
        if (once.size() != BackupTask::kSize)
            __builtin_trap();
        if (BackupTask::decode(once.constData()).encode() != once)
            __builtin_trap();
        if (task.TaskId > file.lastIssuedId())
            __builtin_trap();
    }

    // What would be saved reads back whole, undamaged, and saves to the same bytes.
    const QByteArray saved = file.toBytes();
    const TaskFile again = TaskFile::fromBytes(saved);
    if (again.FormatStatus() != 0 || again.damage() || again.TaskCount() != file.TaskCount()
        || again.lastIssuedId() != file.lastIssuedId() || again.reservedField() != file.reservedField()
        || again.toBytes() != saved)
        __builtin_trap();
    return 0;
}
