#pragma once
#include <QDate>
#include <QString>

namespace plat {

// The date of a ranking record: mm-dd-yyyy, ten characters.
inline QString DateText(const QDate& d) { return d.toString(QStringLiteral("MM-dd-yyyy")); }
// The month as it appears in the monthly net list's name: 1 to 12, no leading zero.
inline QString MonthNumber(const QDate& d) { return QString::number(d.month()); }

// Full-width digits of a whole number ("１２３"), as the distance is shown.
QString FullWidthDigits(long long value);

}  // namespace plat
