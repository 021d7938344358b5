#pragma once
// Small pieces both store engines share.
#include <QDate>
#include <QString>
#include <string>

namespace site::sql {

// yyyy-mm-dd, the stored form of a date.
inline std::string DateKey(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
inline QDate FromDateKey(const char* text) { return QDate::fromString(QString::fromUtf8(text), QStringLiteral("yyyy-MM-dd")); }

// The first day of a month and of the month after it, as stored dates.
inline std::string MonthStart(int year, int month) { return DateKey(QDate(year, month, 1)); }
inline std::string MonthEnd(int year, int month) { return DateKey(QDate(year, month, 1).addMonths(1)); }

}  // namespace site::sql
