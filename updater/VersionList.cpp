/*
 * Reads the site's version list and the installed version from CP932 record files, and formats the
 * list for display. ReadVersionList turns each run of four fields into an entry.
 * ReadsAsVersionList only checks that a body's first field parses as a number, so a fetched list
 * can be judged before it is read in full.
 */
#include "updater/VersionList.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"


namespace updater {

std::vector<VersionEntry> ReadVersionList(const QByteArray& bytes)
{
    std::vector<VersionEntry> entries;
    plat::RecordReader reader(plat::DecodeCp932(bytes));
    // A blank line after the last record is one more record, of empty fields.
    reader.SetEmptyLinesAreFields(true);
    while (!reader.AtEnd()) {
        VersionEntry e;
        // A record cut short by the end of the file keeps its missing fields empty.
        if (reader.ReadText(e.versionField)) {
            // An unparsable version reads as 0. StartUp's newest <= local test then finds nothing
            // newer whenever the installed version is 0 or more.
            if (!plat::ParseDecimal(e.versionField, e.version))
                e.version = 0;
        }
        reader.ReadText(e.date);
        reader.ReadText(e.importance);
        reader.ReadText(e.comment);
        // Records past the cap are still read, so that AtEnd is reached, but they are dropped.
        if (int(entries.size()) < kMaxVersionEntries)
            entries.push_back(std::move(e));
    }
    return entries;
}

bool ReadsAsVersionList(const QByteArray& body)
{
    if (!plat::IsCp932Text(body))
        return false;
    plat::RecordReader reader(plat::DecodeCp932(body));
    reader.SetEmptyLinesAreFields(true);
    QString version;
    double value = 0;
    return reader.ReadText(version) && plat::ParseDecimal(version, value);
}

double ReadLocalVersion(const QString& path)
{
    QByteArray bytes;
    if (!plat::ReadFileBytes(path, bytes))
        return 0;
    plat::RecordReader reader(plat::DecodeCp932(bytes));
    double version = 0;
    if (!reader.ReadNumber(version))
        return 0;
    return version;
}

QString VersionListHeader()
{
    return QStringLiteral("ﾊﾞｰｼﾞｮﾝ/DATE  /重要度　 　/コメント");
}

QString VersionListLine(const VersionEntry& e)
{
    // A blank version field shows as empty rather than as 0.
    const QString version = e.versionField.trimmed().isEmpty() ? QString() : plat::FormatNumber(e.version);
    return version + u' ' + e.date + u' ' + e.importance + u' ' + e.comment;
}

}  // namespace updater
