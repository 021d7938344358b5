/*
 * Formats whole numbers with full-width digits and minus sign.
 */
#include "platform/DateText.h"

namespace plat {

QString FullWidthDigits(long long value)
{
    QString s = QString::number(value);
    for (QChar& c : s) {
        // Example: -12 becomes U+FF0D, U+FF11, U+FF12.
        if (c >= u'0' && c <= u'9')
            c = QChar(char16_t(0xFF10 + (c.unicode() - u'0')));
        else if (c == u'-')
            c = QChar(char16_t(0xFF0D));
    }
    return s;
}

}  // namespace plat
