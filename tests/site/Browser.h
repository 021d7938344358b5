#pragma once
// Two ways to submit the game's page as a player would: a stand-in that reads the form from the
// page (action, method, charset and fields) and posts it the way a browser encodes a form, and
// a real headless chromium driven through its DevTools protocol over a pipe.
#include "Html.h"
#include "Runs.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sitetest {

struct PageForm {
    QString action;
    QString method;
    QString charset;  // accept-charset, else the page's own charset
    std::vector<std::pair<QString, QString>> fields;
};

inline std::map<QString, QString> TagAttributes(const QString& tag)
{
    static const QRegularExpression attribute(
        QStringLiteral("([A-Za-z_:-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"));
    std::map<QString, QString> out;
    for (auto it = attribute.globalMatch(tag); it.hasNext();) {
        const auto m = it.next();
        const QString value = m.capturedStart(2) >= 0 ? m.captured(2) : m.capturedStart(3) >= 0 ? m.captured(3) : m.captured(4);
        out[m.captured(1).toLower()] = HtmlUnescaped(value);
    }
    return out;
}

// Reads the form of a page given as its file's bytes, decoded by the charset the page declares.
inline PageForm ReadPageForm(const QByteArray& bytes)
{
    PageForm form;
    static const QRegularExpression metaCharset(QStringLiteral("charset=([A-Za-z0-9_-]+)"), QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(bytes.left(1024));
    const QString pageCharset = metaCharset.match(head).captured(1);
    QStringDecoder decoder(pageCharset.toUtf8().constData());
    const QString page = decoder.isValid() ? decoder.decode(bytes) : plat::DecodeCp932(bytes);

    static const QRegularExpression tags(QStringLiteral("<(form|input)\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
    for (auto it = tags.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        const auto attributes = TagAttributes(m.captured(2));
        auto get = [&](const char* name) {
            const auto found = attributes.find(QLatin1String(name));
            return found == attributes.end() ? QString() : found->second;
        };
        if (m.captured(1).toLower() == QLatin1String("form")) {
            form.action = get("action");
            form.method = get("method").toUpper();
            form.charset = get("accept-charset").isEmpty() ? pageCharset : get("accept-charset");
        } else if (get("type").toLower() == QLatin1String("hidden") && !get("name").isEmpty()) {
            // A browser fills the field named _charset_ with the charset it posts in.
            form.fields.emplace_back(get("name"), get("name") == QLatin1String("_charset_") ? form.charset : get("value"));
        }
    }
    return form;
}

// A field's value in the form's charset.
inline QByteArray FormValueBytes(const PageForm& form, const QString& value)
{
    if (form.charset.compare(QLatin1String("Shift_JIS"), Qt::CaseInsensitive) == 0)
        return plat::EncodeCp932(value);
    QStringEncoder encoder(form.charset.toUtf8().constData());
    return encoder.encode(value);
}

// The body a browser posts for the form: each value in the form's charset, urlencoded.
inline std::string FormBody(const PageForm& form)
{
    std::string body;
    for (const auto& [name, value] : form.fields)
        body += (body.empty() ? "" : "&") + FormEncoded(name.toUtf8()) + "=" + FormEncoded(FormValueBytes(form, value));
    return body;
}

// The length of the body chromium posts for the form as multipart/form-data: a part a field,
// each opened by "--" and its boundary ("----WebKitFormBoundary" and 16 characters) and a
// Content-Disposition line, the value as it is in the form's charset, the last boundary closed.
inline size_t MultipartBodyLength(const PageForm& form)
{
    const size_t delimiter = 2 + 38;
    size_t length = delimiter + 4;  // the closing "--" boundary "--" CR LF
    for (const auto& [name, value] : form.fields)
        length += delimiter + 2 + QByteArray("Content-Disposition: form-data; name=\"").size() + name.toUtf8().size() +
                  QByteArray("\"\r\n\r\n").size() + FormValueBytes(form, value).size() + 2;
    return length;
}

// Posts the form as a browser does.
inline httplib::Result SubmitForm(const PageForm& form)
{
    const QUrl action(form.action);
    httplib::Client client(action.host().toStdString(), action.port(80));
    return client.Post(action.path().toStdString(), FormBody(form), "application/x-www-form-urlencoded");
}

// Headless chromium over --remote-debugging-pipe: commands in on its fd 3, answers out on fd 4,
// each message JSON ended by a NUL.
class HeadlessChromium {
public:
    // extraArguments go on chromium's command line after the test's own.
    explicit HeadlessChromium(const QString& profileDir, const std::vector<std::string>& extraArguments = {})
    {
        int toBrowser[2], fromBrowser[2];
        if (pipe(toBrowser) != 0 || pipe(fromBrowser) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, devNull, 2);
        const std::string profile = "--user-data-dir=" + profileDir.toStdString();
        std::vector<const char*> argv = {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                         "--remote-debugging-pipe", profile.c_str()};
        for (const std::string& argument : extraArguments)
            argv.push_back(argument.c_str());
        argv.push_back("about:blank");
        argv.push_back(nullptr);
        ok_ = posix_spawnp(&pid_, "chromium", &actions, nullptr, const_cast<char**>(argv.data()), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(devNull);
        close(toBrowser[0]);
        close(fromBrowser[1]);
        out_ = toBrowser[1];
        in_ = fromBrowser[0];
        fcntl(out_, F_SETFD, FD_CLOEXEC);
        fcntl(in_, F_SETFD, FD_CLOEXEC);
    }
    ~HeadlessChromium()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(in_);
    }
    bool Started() const { return ok_; }

    // Sends a command and waits for its answer's result; empty on an error or after timeout.
    QJsonObject Call(const QString& method, const QJsonObject& params = {}, const QString& session = {},
                     std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        const int id = ++lastId_;
        QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
        if (!session.isEmpty())
            message[QStringLiteral("sessionId")] = session;
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        if (write(out_, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            qsizetype end;
            while ((end = buffer_.indexOf('\0')) >= 0) {
                const QJsonObject answer = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                if (answer.value(QStringLiteral("id")).toInt() == id)
                    return answer.value(QStringLiteral("result")).toObject();
                if (answer.value(QStringLiteral("method")) == QLatin1String("Network.requestWillBeSent"))
                    requests_.emplace_back(answer.value(QStringLiteral("sessionId")).toString(),
                                           answer.value(QStringLiteral("params")).toObject());
            }
            pollfd p{in_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char chunk[65536];
                const ssize_t n = read(in_, chunk, sizeof chunk);
                if (n <= 0)
                    return {};
                buffer_.append(chunk, n);
            }
        }
        return {};
    }

    // Opens url in a new tab and attaches to it; returns the session.
    QString Open(const QString& url)
    {
        const QString target = Call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), url}})
                                   .value(QStringLiteral("targetId")).toString();
        return Call(QStringLiteral("Target.attachToTarget"),
                    {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}})
            .value(QStringLiteral("sessionId")).toString();
    }

    QJsonValue Evaluate(const QString& session, const QString& expression)
    {
        return Call(QStringLiteral("Runtime.evaluate"),
                    {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}}, session)
            .value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }

    // The requests a tab sent since Network.enable was called on its session (the parameters of
    // each Network.requestWillBeSent), as far as they have been read.
    std::vector<QJsonObject> Requests(const QString& session) const
    {
        std::vector<QJsonObject> sent;
        for (const auto& [from, request] : requests_)
            if (from == session)
                sent.push_back(request);
        return sent;
    }

    // The body of a request the tab sent, as the browser gives it back.
    QString PostData(const QString& session, const QString& requestId)
    {
        return Call(QStringLiteral("Network.getRequestPostData"), {{QStringLiteral("requestId"), requestId}}, session)
            .value(QStringLiteral("postData")).toString();
    }

    // Evaluates until the expression gives a non-empty string, for up to `seconds`.
    QString WaitFor(const QString& session, const QString& expression, int seconds = 30)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            const QString value = Evaluate(session, expression).toString();
            if (!value.isEmpty())
                return value;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

private:
    bool ok_ = false;
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int lastId_ = 0;
    QByteArray buffer_;
    std::vector<std::pair<QString, QJsonObject>> requests_;  // session, parameters
};

}  // namespace sitetest
