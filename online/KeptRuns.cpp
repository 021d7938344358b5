#include "online/KeptRuns.h"

#include "game/Replay.h"

#include <QDate>
#include <QRegularExpression>
#include <QUrl>

namespace online {

QString FindReplayUrl(const QString& siteBaseUrl, protocol::Wind wind, int32_t score, const QString& name,
                      const QString& listDate)
{
    auto field = [](const char* name, const QString& value) {
        return QLatin1String(name) + QLatin1Char('=') + value;
    };
    QString url = siteBaseUrl + QLatin1String(protocol::kFindRunReplayPath) + QLatin1Char('?') +
                  field(protocol::kFindWindField, wind == protocol::Wind::On ? QStringLiteral("on") : QStringLiteral("off")) +
                  QLatin1Char('&') + field(protocol::kFindScoreField, QString::number(score)) + QLatin1Char('&') +
                  field(protocol::kFindNameField, QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const QDate date = QDate::fromString(listDate, QStringLiteral("MM-dd-yyyy"));
    if (date.isValid())
        url += QLatin1Char('&') + field(protocol::kFindDateField, date.toString(QStringLiteral("yyyy/MM/dd")));
    return url;
}

std::optional<QString> RunReplayUrl(const QString& address)
{
    static const QRegularExpression run(QStringLiteral("^(https?://[^/?#\\s]+/(?:[^?#\\s]*/)?runs/)([1-9][0-9]{0,17})(\\.RPL)?$"));
    const QRegularExpressionMatch m = run.match(address);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1) + m.captured(2) + QStringLiteral(".RPL");
}

QString RunReplayFileName(const QString& replayUrl)
{
    const QString file = replayUrl.section(QLatin1Char('/'), -1);
    return QStringLiteral("VELDORAN_") + file;
}

TransferLimits ReplayLimits(const TransferLimits& base)
{
    TransferLimits limits = base;
    limits.maxBytes = game::kMaxReplayBytes;
    return limits;
}

Fetched FetchReplay(const QString& url, const QString& localPath, plat::Host& host, const TransferLimits& limits)
{
    return FetchFile(url, localPath, host, limits, {}, [](const QByteArray& body) {
        game::Replay replay;
        return game::DecodeReplay(body, replay);
    });
}

}  // namespace online
