#pragma once
// A data folder for fuzz targets whose reader takes a folder or a path: made once per process
// on a memory file system when there is one (a save there costs no disk flush), removed at exit.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <unistd.h>

inline QString FuzzDataDir()
{
    static const QString dir = [] {
        char pattern[] = "/dev/shm/veldoran-fuzz-XXXXXX";
        char fallback[] = "/tmp/veldoran-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            made = mkdtemp(fallback);
        if (!made)
            std::abort();
        static QString path = QString::fromLocal8Bit(made);
        std::atexit([] { QDir(path).removeRecursively(); });
        return path + QLatin1Char('/');
    }();
    return dir;
}

// Puts bytes into a file of the fuzz folder, replacing what was there.
inline void PutFuzzFile(const QString& name, const QByteArray& bytes)
{
    QFile f(FuzzDataDir() + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}
