#pragma once
// A program on the scripted host with a temporary program folder (DataFiles/ inside it), for the
// main window and the settings dialog.
#include "platform/ScriptedHost.h"
#include "state/Program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace shelltest {

inline QString BuiltDataDir() { return QString::fromUtf8(VELDORAN_DATA_DIR); }

struct Shell {
    Shell() : program(host) { QDir().mkpath(DataDir()); }

    QString Folder() const { return dir.path(); }
    QString DataDir() const { return dir.path() + QStringLiteral("/DataFiles/"); }
    QString SettingsPath() const { return DataDir() + QStringLiteral("VELDORAN.ini"); }

    void WriteSettings(const QByteArray& bytes)
    {
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray SettingsBytes() const
    {
        QFile f(SettingsPath());
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("(missing)");
        return f.readAll();
    }
    // Copies the built data files and sprites into the temporary data folder.
    void CopyData()
    {
        const QDir from(BuiltDataDir());
        for (const QString& f : from.entryList(QDir::Files))
            if (f != QStringLiteral("VELDORAN.ini"))
                QFile::copy(from.filePath(f), DataDir() + f);
        const QDir fonts(BuiltDataDir() + QStringLiteral("FontData"));
        QDir().mkpath(DataDir() + QStringLiteral("FontData"));
        for (const QString& f : fonts.entryList(QDir::Files))
            QFile::copy(fonts.filePath(f), DataDir() + QStringLiteral("FontData/") + f);
    }

    QTemporaryDir dir;
    plat::ScriptedHost host;
    state::Program program;
};

}  // namespace shelltest
