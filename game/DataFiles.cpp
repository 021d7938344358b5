/*
 * Reads the game's CP932 text data files from the program's data folder into its lists: three name
 * files of one name a line, and a glyph list that opens with a count followed by that many text
 * fields. Any failure fills the caller's error, when one is given, with a message that names the
 * file with native separators and, if known, the reason.
 */
#include "game/DataFiles.h"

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

// One name a line, the line whole; lines past the capacity are ignored.
bool ReadNameFile(const QString& path, QStringList& names, QString* error)
{
    QString text;
    if (!ReadTextFile(path, text, error))
        return false;
    // mid keeps the first kNameListCapacity lines; a file with fewer lines is kept whole.
    names = plat::SplitLines(text).mid(0, kNameListCapacity);
    return true;
}

}  // namespace

void ResetDataLists(state::DataLists& lists)
{
    lists.glyphNames.clear();
    lists.givenNames.clear();
    lists.surnames.clear();
    lists.fullNames.clear();
}

bool LoadNameLists(state::ProgramCore& program, QString* error)
{
    state::DataLists& l = program.lists;
    // The && stops at the first file that fails, so lists read before it stay filled and the later
    // ones keep their old contents.
    return ReadNameFile(program.dataDir + GivenNameFile(), l.givenNames, error) &&
           ReadNameFile(program.dataDir + SurnameFile(), l.surnames, error) &&
           ReadNameFile(program.dataDir + FullNameFile(), l.fullNames, error);
}

bool LoadGlyphList(state::ProgramCore& program, QString* error)
{
    const QString path = program.dataDir + GlyphListFile();
    QString text;
    if (!ReadTextFile(path, text, error))
        return false;
    plat::RecordReader reader(text);
    double count = 0;
    bool valid = false;
    // A missing or non-numeric first field fails the read before glyphNames is touched.
    if (!reader.ReadNumber(count, &valid) || !valid) {
        if (error)
            *error = FileError(path, QStringLiteral("先頭に名前の数がありません。"));
        return false;
    }
    // Only 21 sprite boxes hold glyphs: names past them are ignored.
    const int wanted = std::clamp(plat::RoundHalfEven(std::clamp(count, -1.0, 1e6)), 0, kMaxLoadedGlyphs);
    QStringList& names = program.lists.glyphNames;
    // Cleared first so a shorter list never keeps names from an earlier load.
    names.clear();
    for (int n = 0; n < wanted; ++n) {
        QString name;
        if (!reader.ReadText(name)) {
            if (error)
                *error = FileError(path, QStringLiteral("名前が %1 個に足りません。").arg(wanted));
            return false;  // the names read so far stay
        }
        names.append(name);
    }
    return true;
}

}  // namespace game
