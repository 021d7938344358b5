#pragma once
// Small pieces both store engines share.
#include <QDate>
#include <QString>
#include <chrono>
#include <string>

namespace site::sql {

// yyyy-mm-dd, the stored form of a date.
inline std::string DateKey(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
inline QDate FromDateKey(const char* text) { return QDate::fromString(QString::fromUtf8(text), QStringLiteral("yyyy-MM-dd")); }

// The first day of a month and of the month after it, as stored dates.
inline std::string MonthStart(int year, int month) { return DateKey(QDate(year, month, 1)); }
inline std::string MonthEnd(int year, int month) { return DateKey(QDate(year, month, 1).addMonths(1)); }

// Opening a store brings its schema up to date; a migration may rebuild an index over every
// score, so it runs under this deadline instead of a request's.
inline constexpr std::chrono::seconds kMigrationDeadline{60};

}  // namespace site::sql
