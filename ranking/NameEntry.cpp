#include "ranking/NameEntry.h"

#include "ranking/RankingFile.h"

namespace ranking {

QString NamePrompt(int todayRank, int overallRank)
{
    return QStringLiteral("今日の順位は%1位で、\r総合順位は%2位で、\r名前を入力してください\r"
                          "(何も入力しない場合はランダムな名前になります。)")
        .arg(todayRank)
        .arg(overallRank);
}

QString CleanName(const QString& answer)
{
    QString kept;
    kept.reserve(answer.size());
    for (QChar c : answer) {
        if (c == u' ' || (c >= u'2' && c <= u'8'))
            continue;
        kept += c;
    }
    return RecordSafeText(kept);
}

namespace {

// One entry of a name list, its index drawn as Int(Rnd * the list's length). The draw is made
// even for an empty list, so the generator's sequence does not depend on the lists.
QString Draw(const QStringList& names, plat::Random& rng)
{
    const qsizetype index = qsizetype(rng.Next() * double(names.size()));
    if (index >= names.size())
        return QString();
    return names[index];
}

}  // namespace

QString RandomName(const state::DataLists& lists, plat::Random& rng)
{
    if (rng.Next() > 0.5) {
        QString surname = Draw(lists.surnames, rng);
        return surname + Draw(lists.givenNames, rng);
    }
    return Draw(lists.fullNames, rng);
}

QString AskPlayerName(state::ProgramCore& program, int todayRank, int overallRank, bool ask)
{
    QString answer;
    if (ask)
        answer = program.host.InputBox(NamePrompt(todayRank, overallRank), QString());
    QString name = CleanName(answer);
    if (name.isEmpty())
        name = RecordSafeText(RandomName(program.lists, program.rng));
    if (name.isEmpty())
        name = QStringLiteral("匿名");
    program.playerName = name;
    return name;
}

}  // namespace ranking
