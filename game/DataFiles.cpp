#include "game/DataFiles.h"

#include "game/SpriteFiles.h"
#include "platform/Cp932.h"
#include "platform/RecordFile.h"
#include "platform/Rounding.h"

#include <QDir>
#include <algorithm>

namespace game {

namespace {

QString FileError(const QString& path, const QString& reason)
{
    QString text = QStringLiteral("データファイル %1 を読み込めません。").arg(QDir::toNativeSeparators(path));
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

bool ReadTextFile(const QString& path, QString& text, QString* error)
{
    QByteArray bytes;
    QString reason;
    if (!plat::ReadFileBytes(path, bytes, &reason)) {
        if (error)
            *error = FileError(path, reason);
        return false;
    }
    text = plat::DecodeCp932(bytes);
    return true;
}

QStringList EmptyList(int capacity) { return QStringList(capacity + 1, QString()); }

// One name a line, the line whole; lines past the capacity are ignored.
bool ReadNameFile(const QString& path, QStringList& names, int& count, QString* error)
{
    QString text;
    if (!ReadTextFile(path, text, error))
        return false;
    const QStringList lines = plat::SplitLines(text);
    names = EmptyList(kNameListCapacity);
    count = int(std::min<qsizetype>(lines.size(), kNameListCapacity));
    for (int n = 1; n <= count; ++n)
        names[n] = lines[n - 1];
    return true;
}

}  // namespace

void ResetDataLists(state::DataLists& lists)
{
    lists.glyphNames = EmptyList(kGlyphListCapacity);
    lists.glyphCount = 0;
    lists.givenNames = EmptyList(kNameListCapacity);
    lists.surnames = EmptyList(kNameListCapacity);
    lists.fullNames = EmptyList(kNameListCapacity);
    lists.givenNameCount = lists.surnameCount = lists.fullNameCount = 0;
}

bool LoadNameLists(state::Program& program, QString* error)
{
    state::DataLists& l = program.lists;
    return ReadNameFile(program.dataDir + GivenNameFile(), l.givenNames, l.givenNameCount, error) &&
           ReadNameFile(program.dataDir + SurnameFile(), l.surnames, l.surnameCount, error) &&
           ReadNameFile(program.dataDir + FullNameFile(), l.fullNames, l.fullNameCount, error);
}

bool LoadGlyphList(state::Program& program, QString* error)
{
    const QString path = program.dataDir + GlyphListFile();
    QString text;
    if (!ReadTextFile(path, text, error))
        return false;
    plat::RecordReader reader(text);
    double count = 0;
    bool valid = false;
    if (!reader.ReadNumber(count, &valid) || !valid) {
        if (error)
            *error = FileError(path, QStringLiteral("先頭に名前の数がありません。"));
        return false;
    }
    // Only 21 sprite boxes hold glyphs: names past them are ignored.
    const int wanted = std::clamp(plat::RoundHalfEven(std::clamp(count, -1.0, 1e6)), 0, kMaxLoadedGlyphs);
    QStringList& names = program.lists.glyphNames;
    if (names.size() < kGlyphListCapacity + 1)
        names = EmptyList(kGlyphListCapacity);
    for (int n = 1; n <= wanted; ++n) {
        if (!reader.ReadText(names[n])) {
            if (error)
                *error = FileError(path, QStringLiteral("名前が %1 個に足りません。").arg(wanted));
            program.lists.glyphCount = n - 1;
            return false;
        }
    }
    program.lists.glyphCount = wanted;
    return true;
}

}  // namespace game
