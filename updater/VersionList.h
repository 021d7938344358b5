#pragma once
// The version list of the site and the version installed here, as the updater reads them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace updater {

struct VersionEntry {
    QString versionField;  // the version as written in the list (empty for a blank record)
    double version = 0;    // the same as a number; an empty or unreadable field counts as 0
    QString date;
    QString importance;
    QString comment;
};

// The list shows at most this many records; later ones are read past.
constexpr int kMaxVersionEntries = 300;

// Reads the records of a version list file (CP932): four fields each, by the record-file rule,
// an empty line counting as an empty field. The first record describes the newest version.
std::vector<VersionEntry> ReadVersionList(const QByteArray& bytes);

// True when a body reads as a version list: CP932 text whose first record's version is a finite
// number. Anything else (an HTML page, an empty body) is not stored.
bool ReadsAsVersionList(const QByteArray& body);

// The first field of "veldoran_ver.ini" as a number; 0 when the file is missing or unreadable.
double ReadLocalVersion(const QString& path);

// The list's header line and one line a record: version, date, importance and comment joined
// by single spaces.
QString VersionListHeader();
QString VersionListLine(const VersionEntry& entry);

}  // namespace updater
