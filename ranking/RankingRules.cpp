#include "ranking/RankingRules.h"

#include <QList>

namespace ranking {

namespace {

// Lengths count characters, not UTF-16 units.
qsizetype Length(const QString& s) { return s.toUcs4().size(); }

QString Left(const QString& s, qsizetype n)
{
    const QList<uint> chars = s.toUcs4();
    if (chars.size() <= n)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), n);
}

QString PadRight(QString s, qsizetype width)
{
    const qsizetype len = Length(s);
    if (len < width)
        s += QString(width - len, u' ');
    return s;
}

}  // namespace

QString ListLine(int rank, const QString& name, int32_t score, const QString& date, bool withDate)
{
    QString rankField = QString::number(rank) + QStringLiteral("位");
    if (rankField.size() < 6)
        rankField.prepend(QString(6 - rankField.size(), u' '));
    QString line = PadRight(Left(rankField + u' ' + name, 15), 16);
    line += u' ' + QString::number(score) + QStringLiteral("pt");
    if (withDate)
        line = PadRight(line, 23) + u' ' + date;
    return line;
}

QStringList ListLines(const RankingList& list, bool withDate)
{
    QStringList lines;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].score > 0)
            lines << ListLine(int(i) + 1, list[i].name, list[i].score, list[i].date, withDate);
    }
    return lines;
}

bool GlyphTest(const state::Settings& s) { return s.GlyphSize == 16 && s.ShipSize == s.GlyphSize; }

bool RankingCondition(const state::Settings& s, int32_t score) { return GlyphTest(s) && score >= 3000; }

QString HintText(const state::Settings& s, int32_t score)
{
    if (RankingCondition(s, score))
        return QStringLiteral("F12でﾗﾝｷﾝｸﾞ送信、ｽﾍﾟｰｽｷｰでﾈｯﾄﾗﾝｷﾝｸﾞ表示、ｴﾝﾀｰｷｰで戻ります。");
    if (GlyphTest(s))
        return QStringLiteral("スペースキーでネットランキング表示、エンターキーで戻ります。");
    return QStringLiteral("エンターキーで戻ります。");
}

QString NetHintText() { return QStringLiteral("F12でランキングに登録、エンターキーで戻ります。"); }

SendAnswer AnswerSendRequest(const state::Settings& s, int32_t score, const QString& submissionCode)
{
    if (RankingCondition(s, score) && submissionCode.isEmpty())
        return SendAnswer::OpenDialog;
    if (!submissionCode.isEmpty())
        return SendAnswer::AlreadySent;
    return SendAnswer::NotQualified;
}

QString SendRefusalText(SendAnswer answer)
{
    switch (answer) {
    case SendAnswer::AlreadySent: return QStringLiteral("一回しか、送信は出来ません。");
    case SendAnswer::NotQualified: return QStringLiteral("ランキング条件を満たしていません");
    case SendAnswer::OpenDialog: break;
    }
    return QString();
}

}  // namespace ranking
