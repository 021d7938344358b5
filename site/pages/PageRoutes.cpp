#include "site/pages/PageRoutes.h"

#include "site/AddressReaders.h"

#include <QStringDecoder>

#include <optional>

namespace site {

using Kind = PageRequest::Kind;

namespace {

PageRequest Bad(const QString& problem)
{
    PageRequest r;
    r.kind = Kind::Bad;
    r.problem = problem;
    return r;
}

// The one value of a query field; none when absent, `duplicate` set when given twice.
std::optional<std::string> Field(const std::vector<std::pair<std::string, std::string>>& fields, const char* name,
                                 bool* duplicate)
{
    std::optional<std::string> value;
    for (const auto& [key, v] : fields) {
        if (key != name)
            continue;
        if (value)
            *duplicate = true;
        value = v;
    }
    return value;
}

}  // namespace

std::string PageRequest::Key() const
{
    switch (kind) {
    case Kind::Top:
        return "top";
    case Kind::Board:
        return "board/" + WindSlug(wind).toStdString() + (board == BoardKind::Overall ? "/overall/" : "/month/") +
               std::to_string(page);
    case Kind::Run:
        return "run/" + std::to_string(id);
    case Kind::Player:
        return "player/" + name.toStdString();
    case Kind::SendHowTo:
        return "send";
    case Kind::None:
    case Kind::Bad:
        break;
    }
    return {};
}

PageRequest ParsePageRequest(std::string_view path, std::string_view query, int maxNameLength)
{
    PageRequest r;
    if (path.empty() || path == "index.html") {
        r.kind = Kind::Top;
        return r;
    }
    if (path == protocol::kSubmitPath) {
        r.kind = Kind::SendHowTo;
        return r;
    }
    // A run's page: its id as RunPagePath writes it.
    if (path.substr(0, 5) == "runs/") {
        if (const auto id = PositiveNumber(path.substr(5), kRunIdDigits)) {
            r.kind = Kind::Run;
            r.id = *id;
        }
        return r;
    }
    const auto fields = ParseFormBody(std::string(query.substr(0, 4096)));
    bool duplicate = false;
    if (path.substr(0, 7) == "boards/") {
        const std::string_view rest = path.substr(7);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return r;
        const std::string_view wind = rest.substr(0, slash), kind = rest.substr(slash + 1);
        if ((wind != "on" && wind != "off") || (kind != "overall" && kind != "month"))
            return r;
        r.kind = Kind::Board;
        r.wind = wind == "on" ? protocol::Wind::On : protocol::Wind::Off;
        r.board = kind == "overall" ? BoardKind::Overall : BoardKind::Month;
        const std::optional<std::string> page = Field(fields, "page", &duplicate);
        if (page) {
            const std::optional<int64_t> n = PositiveNumber(*page, 9);
            if (!n || duplicate)
                return Bad(QStringLiteral("ページ番号は 1 から始まる数で指定してください。"));
            r.page = *n;
        }
        return r;
    }
    if (path == "player") {
        const std::optional<std::string> name = Field(fields, "name", &duplicate);
        if (!name || name->empty() || duplicate)
            return Bad(QStringLiteral("名前を指定してください。"));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(QByteArrayView(name->data(), qsizetype(name->size())));
        if (utf8.hasError() || decoded.size() > maxNameLength * 2 || decoded.toUcs4().size() > maxNameLength)
            return Bad(QStringLiteral("その名前の記録はありません。"));
        r.kind = Kind::Player;
        r.name = decoded;
        return r;
    }
    return r;
}

}  // namespace site
