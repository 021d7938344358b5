#pragma once
// The temporary files the atomic writer saves into before the new content takes the file's place.
#include <QString>

namespace plat {

// The name every temporary of the file at path starts with; six letters or digits follow.
QString TemporaryPrefix(const QString& path);

// Removes the temporaries of the file at path that a killed save left behind.
void RemoveStaleTemporaries(const QString& path);

// The save itself, as the system allows: the bytes into a new temporary beside the file, flushed
// to the disk, then put in the file's place, or the temporary removed again. The system's reason
// when it failed, else empty.
QString SaveThroughTemporary(const QString& path, const QByteArray& bytes);

}  // namespace plat
