// The atomic writer's save on Windows: the new content in a temporary file beside the old one, flushed to
// the disk, then put in the old one's place by the system's replace (which keeps the old file's
// attributes and permissions, as the Linux writer keeps its mode) or, for a new file, by a move
// that is itself written through.
#include "platform/RecordFile.h"
#include "platform/TemporaryFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

#include <windows.h>

namespace plat {

namespace {

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

QString SystemReason(DWORD code = GetLastError())
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = length ? QString::fromWCharArray(text, int(length)).trimmed()
                            : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return reason;
}

// A new temporary beside the file, opened for writing by us alone; INVALID_HANDLE_VALUE when none
// could be made.
HANDLE OpenTemporary(const QString& path, std::wstring& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QString prefix = QFileInfo(path).dir().filePath(TemporaryPrefix(path));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString candidate = prefix;
        for (int i = 0; i < 6; ++i)
            candidate += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        name = Native(candidate);
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Writes every byte, or fails: a disk that fills up fails the save.
bool WriteAll(HANDLE file, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    for (qint64 left = bytes.size(); left > 0;) {
        DWORD written = 0;
        const DWORD piece = DWORD(std::min<qint64>(left, 1 << 30));
        if (!WriteFile(file, data, piece, &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Puts the complete temporary in the file's place.
bool PutInPlace(const std::wstring& temporary, const std::wstring& target)
{
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

QString SaveThroughTemporary(const QString& path, const QByteArray& bytes)
{
    std::wstring temporary;
    HANDLE file = OpenTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE)
        return SystemReason();
    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    QString reason = ok ? QString() : SystemReason();
    if (!CloseHandle(file) && ok) {
        ok = false;
        reason = SystemReason();
    }
    if (ok && !PutInPlace(temporary, Native(path))) {
        ok = false;
        reason = SystemReason();
    }
    if (!ok)
        DeleteFileW(temporary.c_str());
    return reason;
}

bool MoveOver(const QString& from, const QString& to)
{
    return MoveFileExW(Native(from).c_str(), Native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace plat
