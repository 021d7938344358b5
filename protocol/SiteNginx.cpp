#include "protocol/SiteNginx.h"

#include "protocol/SiteAddresses.h"

namespace protocol {
namespace {

// How long nginx waits for the site's answer to a row.
int ReadTimeoutSeconds(Route route)
{
    switch (route) {
    case Route::Submit:
        return 60;  // a re-play may wait up to 30 s for a free worker
    case Route::Run:
    case Route::RunReplay:
    case Route::FindRun:
    case Route::FindRunReplay:
        return 30;
    default:
        return 15;
    }
}

QString Passed(const AddressRow& row)
{
    // limit_except GET lets HEAD through as well.
    QString methods = QStringLiteral("GET");
    if (row.methods & kPost)
        methods += QStringLiteral(" POST");
    QString out = QStringLiteral("            limit_except %1 {\n                deny all;\n            }\n").arg(methods);
    if (row.route == Route::Submit)
        out += QStringLiteral("            limit_req zone=submissions burst=12 nodelay;\n");
    // The proxy's headers and its connect timeout are the server block's, for every location.
    return out + QStringLiteral("            proxy_pass http://veldoran_site;\n"
                                "            proxy_read_timeout %1s;\n")
                     .arg(ReadTimeoutSeconds(row.route));
}

// nginx's file handler answers GET and HEAD alone. Asked again each time (Cache-Control:
// no-cache), answered 304 while the ETag or Last-Modified still holds.
QString Served()
{
    return QStringLiteral("            charset Shift_JIS;\n"
                          "            charset_types text/plain;\n"
                          "            expires -1;\n"
                          "            try_files $uri =404;\n");
}

}  // namespace

QString NginxLocations()
{
    QString out = QStringLiteral("        # Written from the site's address table by the build; edit the table, not this.\n");
    for (const AddressRow& row : SiteAddressTable()) {
        const QString match = HasPlaceholders(row) ? QStringLiteral("~ \"^/%1$\"").arg(PathRegex(row))
                                                   : QStringLiteral("= /%1").arg(QLatin1String(row.pattern));
        out += QStringLiteral("        # %1: %2\n        location %3 {\n")
                   .arg(*row.pattern ? QLatin1String(row.pattern) : QLatin1String("(the site's path)"),
                        row.servedBy == ServedBy::File ? QLatin1String("a file of public/") : QLatin1String("the site"), match);
        out += row.servedBy == ServedBy::File ? Served() : Passed(row);
        out += QStringLiteral("        }\n");
    }
    return out + QStringLiteral("        # Nothing else is served or passed on.\n"
                                "        location / {\n"
                                "            return 404;\n"
                                "        }\n");
}

}  // namespace protocol
