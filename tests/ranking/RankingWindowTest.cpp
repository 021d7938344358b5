// The ranking run with its window, offscreen, on the scripted host: what the window shows,
// the file it leaves, its keys and the ways it ends.
#include "online/LoopbackServer.h"

#include "game/GameRun.h"
#include "game/Replay.h"
#include "game/ReplayViewer.h"
#include "online/Download.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/QtHost.h"
#include "platform/ScriptedHost.h"
#include "ranking/NameEntry.h"
#include "ranking/RankingRules.h"
#include "ranking/RankingWindow.h"
#include "ranking/RunRanking.h"
#include "state/Program.h"
#include "state/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <httplib.h>
#include <gtest/gtest.h>
#include <thread>

using namespace ranking;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QByteArray kYamada("\x8e\x52\x93\x63\x91\xbe\x98\x59");  // 山田太郎 in CP932

// The scripted host, with a look at the window while the name question is open.
struct Host : plat::ScriptedHost {
    QString InputBox(const QString& prompt, const QString& title, const QString& initial) override
    {
        if (onInput)
            onInput();
        return ScriptedHost::InputBox(prompt, title, initial);
    }
    std::function<void()> onInput;
};

RankingWindow* ShownRankingWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("rankingWindow") && w->isVisible())
            return qobject_cast<RankingWindow*>(w);
    }
    return nullptr;
}

QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// What the ranking window shows at one moment.
struct Snapshot {
    bool taken = false;
    QStringList overallLines, todayLines;
    QString heading, name, result, hint, board;
    bool resultLineVisible = false;
    QPoint pos;
    bool mainVisible = true;

    void Take(const QWidget& mainWindow)
    {
        RankingWindow* f = ShownRankingWindow();
        ASSERT_NE(f, nullptr);
        taken = true;
        overallLines = Items(f->OverallList());
        todayLines = Items(f->TodayList());
        heading = f->Heading(0)->text();
        name = f->NameLabel()->text();
        result = f->ResultLabel()->text();
        hint = f->HintLine()->text();
        board = f->BoardLine()->isVisible() ? f->BoardLine()->text() : QString();
        resultLineVisible = f->RecordLabel()->isVisible() && f->NameLabel()->isVisible() && f->ResultLabel()->isVisible() &&
                            f->HintLine()->isVisible();
        pos = f->pos();
        mainVisible = mainWindow.isVisible();
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

class RankingRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program.dataDir = dir.path() + QLatin1Char('/');
        program.lists.givenNames = {QStringLiteral("太郎")};
        program.lists.surnames = {QStringLiteral("山田")};
        program.lists.fullNames = {QStringLiteral("山田太郎")};
        program.ShowDistance = [this](std::optional<int32_t> miles) {
            labels << (miles ? plat::FullWidthDigits(*miles) + QStringLiteral("マイル") : QString());
        };
        program.SetStartEnabled = [this](bool on) { startEnabled << on; };
        mainWindow.setWindowTitle(QStringLiteral("VELDORAN"));
        mainWindow.move(120, 90);
        mainWindow.resize(640, 450);
        mainWindow.show();
        program.mainWindow = &mainWindow;
        // The shell's end of the program, as the main window fills the hook: the settings
        // written with the place given, then the end.
        program.EndProgram = [this](int left, int top) {
            state::WriteSettingsFile(program.dataDir, program.settings, left, top);
            host.EndProgram();
        };
        host.OnPump = [this] {
            if (script)
                script(host.pumps);
        };
    }

    // Runs the ranking with the ticks and pumps counted from its start.
    state::RankingOutcome Run()
    {
        host.ticks = 0;
        host.pumps = 0;
        return RunRanking(program);
    }

    QString RankingPath() const { return program.dataDir + QStringLiteral("PELVARO-1616+.DAT"); }
    QString SettingsPath() const { return program.dataDir + QStringLiteral("VELDORAN.ini"); }

    QTemporaryDir dir;
    Host host;
    state::Program program{host};
    QWidget mainWindow;
    QStringList labels;
    QList<bool> startEnabled;
    std::function<void(int pump)> script;
};

}  // namespace

TEST(RankingWindow, ListsShowTheWidestLineWholeBesideTheScrollBar)
{
    // Full lists (so the scroll bar shows) of the widest names: 8 full-width characters, and
    // 5-digit scores with the date on the right.
    RankingList list;
    for (int i = 0; i < 40; ++i)
        list.push_back({QStringLiteral("全角八文字の名前"), 99999 - i, QStringLiteral("12-31-2026")});
    RankingWindow window;
    window.ShowLists(list, list);
    window.show();
    for (QListWidget* l : {window.TodayList(), window.OverallList()}) {
        ASSERT_TRUE(l->verticalScrollBar()->isVisible()) << l->objectName().toStdString();
        EXPECT_LE(l->sizeHintForColumn(0), l->viewport()->width()) << l->objectName().toStdString();
        EXPECT_LE(l->geometry().right(), window.width() - 1) << l->objectName().toStdString();
    }
    EXPECT_LT(window.TodayList()->geometry().right(), window.OverallList()->x());
    EXPECT_LE(window.Heading(1)->x() + window.Heading(1)->sizeHint().width(), window.width());
}

// The board line stands over the headings and shows its longest text whole.
TEST(RankingWindow, TheBoardLineShowsWholeOverTheHeadings)
{
    RankingWindow window;
    window.SetLabelText(window.BoardLine(), QStringLiteral("大荒れモード・風なし（ローカル）"));
    window.show();
    const QRect board = window.BoardLine()->geometry();
    EXPECT_LE(window.BoardLine()->sizeHint().width(), board.width());
    EXPECT_LE(window.BoardLine()->sizeHint().height(), board.height());
    EXPECT_LE(board.right(), window.width() - 1);
    for (QWidget* w : {static_cast<QWidget*>(window.Heading(0)), static_cast<QWidget*>(window.Heading(1)),
                       static_cast<QWidget*>(window.TodayList()), static_cast<QWidget*>(window.OverallList())})
        EXPECT_GT(w->y(), board.bottom()) << w->objectName().toStdString();
    EXPECT_LE(window.HintLine()->geometry().bottom(), window.height() - 1);
}

// The window grows by the watch hint where it stands; at the screen's bottom it moves up.
TEST(RankingWindow, GrownByTheWatchHintItStaysOnTheScreen)
{
    RankingWindow window;
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    window.show();  // its frame is known once shown
    window.move(area.x() + 10, area.bottom() + 1 - window.frameGeometry().height());
    ASSERT_TRUE(area.contains(window.frameGeometry()));
    const int height = window.height();
    window.SetWatchHint(WatchHintText());
    EXPECT_GT(window.height(), height);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
}

TEST_F(RankingRun, AScriptedGameLeavesTheRankingFileAndShowsBothLists)
{
    WriteAll(RankingPath(), plat::EncodeCp932(QStringLiteral("\"古い記録\",5000,\"12-12-2026\"\r\n"
                                                             "\"今日\",3000,\"12-13-2026\"\r\n"
                                                             "\"前日\",1000,\"12-12-2026\"\r\n")));
    program.score = 4200;
    host.inputAnswers = {QStringLiteral("山田 太郎")};
    Snapshot beforeName, waiting, late;
    host.onInput = [&] { beforeName.Take(mainWindow); };
    script = [&](int pump) {
        if (pump == 3)
            waiting.Take(mainWindow);
        if (pump == 70) {
            late.Take(mainWindow);
            host.Press(plat::vk::Enter);
        }
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);

    // The file: the new record under its name, in score order; the older day's entries stay.
    EXPECT_EQ(ReadAll(RankingPath()), plat::EncodeCp932(QStringLiteral("\"古い記録\",5000,\"12-12-2026\"\r\n")) +
                                          "\"" + kYamada + "\",4200,\"12-13-2026\"\r\n" +
                                          plat::EncodeCp932(QStringLiteral("\"今日\",3000,\"12-13-2026\"\r\n"
                                                                           "\"前日\",1000,\"12-12-2026\"\r\n")));
    ASSERT_EQ(host.prompts.size(), 1);
    EXPECT_TRUE(host.prompts[0].startsWith(QStringLiteral("今日の順位は1位で、\r総合順位は2位で、\r")));
    EXPECT_EQ(program.playerName, QStringLiteral("山田太郎"));

    // Before the name: "YOU" in both lists; the ranking window stands where the main window stood, the main window hidden.
    ASSERT_TRUE(beforeName.taken);
    EXPECT_EQ(beforeName.todayLines, (QStringList{ListLine(1, "YOU", 4200, "", false), ListLine(2, "今日", 3000, "", false)}));
    EXPECT_EQ(beforeName.overallLines[1], ListLine(2, "YOU", 4200, "12-13-2026", true));
    EXPECT_FALSE(beforeName.resultLineVisible);
    EXPECT_EQ(beforeName.board, QStringLiteral("ノーマルモード・風あり（ローカル）"));
    EXPECT_EQ(beforeName.pos, QPoint(120, 90));
    EXPECT_FALSE(beforeName.mainVisible);

    // Waiting: the name in both lists, today's list holds today's entries only.
    ASSERT_TRUE(waiting.taken);
    EXPECT_EQ(waiting.todayLines, (QStringList{QStringLiteral("    1位 山田太郎          4200pt"),
                                          QStringLiteral("    2位 今日              3000pt")}));
    EXPECT_EQ(waiting.overallLines, (QStringList{QStringLiteral("    1位 古い記録          5000pt 12-12-2026"),
                                          QStringLiteral("    2位 山田太郎          4200pt 12-13-2026"),
                                          QStringLiteral("    3位 今日              3000pt 12-13-2026"),
                                          QStringLiteral("    4位 前日              1000pt 12-12-2026")}));
    EXPECT_EQ(waiting.heading, QStringLiteral("今日のランキング"));
    EXPECT_EQ(waiting.board, QStringLiteral("ノーマルモード・風あり（ローカル）"));
    EXPECT_EQ(waiting.name, QStringLiteral("山田太郎"));
    EXPECT_EQ(waiting.result, QStringLiteral("で登録されました。"));
    EXPECT_EQ(waiting.hint, QStringLiteral("F12でﾗﾝｷﾝｸﾞ送信、ｽﾍﾟｰｽｷｰでﾈｯﾄﾗﾝｷﾝｸﾞ表示、ｴﾝﾀｰｷｰで戻ります。"));
    EXPECT_TRUE(waiting.resultLineVisible);
    EXPECT_FALSE(waiting.mainVisible);
    EXPECT_TRUE(late.taken);  // nothing but Enter ends the wait

    // Ended: the ranking window gone, the main window back, the counter left at 0, the program running.
    EXPECT_EQ(ShownRankingWindow(), nullptr);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(program.control.testCounter, 0);
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
}

TEST_F(RankingRun, EnterCountsOnlyAfterTheFirstSecond)
{
    struct Case {
        bool heldFromStart;
        int pressAt, releaseAt;  // pumps; 0: never
        int secondPressAt;
        int64_t endTick;
    } cases[] = {
        {true, 0, 0, 0, 64},        // the Enter that answered the name question, still held
        {false, 10, 12, 100, 100},  // a press in the first second is ignored
        {false, 63, 0, 0, 64},      // held across the end of the first second
        {false, 80, 0, 0, 80},
    };
    program.score = 1200;
    for (const Case& c : cases) {
        host.keys.clear();
        if (c.heldFromStart)
            host.Press(plat::vk::Enter);
        script = [&](int pump) {
            if (pump == c.pressAt || pump == c.secondPressAt)
                host.Press(plat::vk::Enter);
            if (pump == c.releaseAt)
                host.Release(plat::vk::Enter);
        };
        EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
        EXPECT_EQ(host.ticks, c.endTick) << c.pressAt;
    }
    EXPECT_EQ(ParseRanking(ReadAll(RankingPath())).size(), 4u);
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
}

namespace {

// The game's site on the loopback interface, counting the requests for each list.
struct NetSite {
    NetSite()
    {
        server.Get("/veldoran_net.txt", [this](const httplib::Request&, httplib::Response& res) {
            ++overallHits;
            res.set_content(overall.constData(), size_t(overall.size()), "text/plain");
        });
        server.Get("/veldoran_net_12.txt", [this](const httplib::Request&, httplib::Response& res) {
            ++monthHits;
            res.set_content(month.constData(), size_t(month.size()), "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~NetSite()
    {
        server.stop();
        thread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QByteArray overall, month;
    std::atomic<int> overallHits{0}, monthHits{0};
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

}  // namespace

TEST_F(RankingRun, SpaceShowsBothNetListsAndTheRanksOncePerPress)
{
    NetSite site;
    site.overall = plat::EncodeCp932(QStringLiteral("\"鈴木\",9000,\"東京\"\r\n\"<b>太字</b>\",4200,\"大阪\"\r\n"
                                                    "\"c\",100,\"x\"\r\n"));
    site.month = plat::EncodeCp932(QStringLiteral("\"d\",5000,\"x\"\r\n"));
    program.siteBaseUrl = site.Url();
    program.score = 4200;
    Snapshot net;
    // Steps follow what the window shows, not pump counts: a fetch pumps events while it runs, as
    // many times as the machine's load makes it take.
    auto netShown = [] {
        RankingWindow* w = ShownRankingWindow();
        return w && w->HintLine()->text() == NetHintText();
    };
    int hitsWhileHeld = -1, shownAt = -1, secondAt = -1;
    script = [&](int pump) {
        if (pump == 5)
            host.Press(plat::vk::Space);
        if (shownAt < 0 && pump > 5 && netShown())
            shownAt = pump;
        if (shownAt >= 0 && pump == shownAt + 30) {  // held for 30 passes after the lists came
            hitsWhileHeld = site.overallHits;
            host.Release(plat::vk::Space);
        }
        if (shownAt >= 0 && pump == shownAt + 35) {
            net.Take(mainWindow);
            host.Press(plat::vk::Space);
        }
        if (shownAt >= 0 && pump == shownAt + 37)
            host.Release(plat::vk::Space);
        if (secondAt < 0 && site.monthHits >= 2)
            secondAt = pump;
        if (secondAt >= 0 && pump == secondAt + 20)
            host.Press(plat::vk::Enter);
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);

    ASSERT_TRUE(net.taken);
    EXPECT_EQ(net.overallLines, (QStringList{ListLine(1, "鈴木", 9000, "東京", true),
                                      ListLine(2, "<b>太字</b>", 4200, "大阪", true),
                                      ListLine(3, "c", 100, "x", true)}));
    EXPECT_EQ(net.todayLines, QStringList{ListLine(1, "d", 5000, "", false)});
    EXPECT_EQ(net.name, QStringLiteral("ネットランキングで"));
    EXPECT_EQ(net.result, QStringLiteral("今月 2位で、総合 3位です。"));  // equal scores stay ahead
    EXPECT_EQ(net.heading, QStringLiteral("今月のランキング"));
    EXPECT_EQ(net.board, QStringLiteral("ノーマルモード・風あり（ネット）"));
    EXPECT_EQ(net.hint, QStringLiteral("F12でランキングに登録、エンターキーで戻ります。"));

    // Holding Space downloads once; the next press downloads again.
    EXPECT_EQ(hitsWhileHeld, 1);
    EXPECT_EQ(site.overallHits, 2);
    EXPECT_EQ(site.monthHits, 2);

    // The local file was saved before and is not touched by the net display.
    const RankingList local = ParseRanking(ReadAll(RankingPath()));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].score, 4200);
}

// A site that cannot give the lists: the window keeps what it shows and the hint line says that
// the net ranking could not be fetched.
TEST_F(RankingRun, AFailedFetchKeepsTheListsAndSaysSo)
{
    testing_net::LoopbackServer server;
    server.Serve("veldoran_net.txt", "<html><body>Service Unavailable</body></html>\n");
    server.Serve("veldoran_net_12.txt", "\"d\",5000,\"x\"\r\n");
    const std::pair<const char*, QString> sites[] = {
        {"no site", QStringLiteral("http://127.0.0.1:1/")},
        {"an HTML page for a list", server.BaseUrl()},
    };
    for (const auto& [what, url] : sites) {
        SCOPED_TRACE(what);
        program.siteBaseUrl = url;
        program.score = 4200;
        Snapshot before, after;
        script = [&](int pump) {
            if (pump == 2)
                before.Take(mainWindow);
            if (pump == 5)
                host.Press(plat::vk::Space);
            if (pump == 20)
                after.Take(mainWindow);
            if (pump == 70)
                host.Press(plat::vk::Enter);
        };
        EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
        host.Release(plat::vk::Space);
        host.Release(plat::vk::Enter);
        ASSERT_TRUE(after.taken);
        EXPECT_EQ(after.overallLines, before.overallLines);
        EXPECT_EQ(after.todayLines, before.todayLines);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.result, before.result);
        EXPECT_EQ(after.heading, QStringLiteral("今日のランキング"));
        EXPECT_EQ(after.hint, QStringLiteral("ネットランキングを取得できませんでした。"));
        EXPECT_TRUE(host.messages.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(program.dataDir + "veldoran_net.dat"));
    }
}

// While a crawling site is fetched the window shows it is busy, and every way out works at once:
// Enter after the first second ends the fetch and leaves, the close box ends the program.
TEST_F(RankingRun, WhileAFetchRunsTheWindowIsBusyAndEveryWayOutWorks)
{
    testing_net::LoopbackServer server;
    server.ServeTrickle("veldoran_net.txt", 100000, std::chrono::milliseconds(50));
    program.siteBaseUrl = server.BaseUrl();
    program.score = 4200;
    enum class Way { Enter, CloseBox, CloseBoxWithEnterHeld };
    const std::pair<const char*, Way> ways[] = {
        {"Enter", Way::Enter},
        {"the close box", Way::CloseBox},
        {"the close box with Enter held", Way::CloseBoxWithEnterHeld},
    };
    for (const auto& [what, way] : ways) {
        SCOPED_TRACE(what);
        QFile::remove(SettingsPath());
        Qt::CursorShape during = Qt::ArrowCursor;
        int pressedAt = 0;
        script = [&](int pump) {
            if (pump == 5)
                host.Press(plat::vk::Space);
            // The loop's passes have stopped: these pumps come from the running fetch.
            if (pump == 40) {
                during = ShownRankingWindow()->cursor().shape();
                host.AdvanceTicks(2 * plat::kTicksPerSecond);
                pressedAt = pump;
                if (way != Way::CloseBox)
                    host.Press(plat::vk::Enter);
                if (way != Way::Enter)
                    ShownRankingWindow()->close();
            }
        };
        QElapsedTimer clock;
        clock.start();
        if (way == Way::CloseBox) {
            EXPECT_THROW(Run(), plat::ProgramEnded);
            EXPECT_EQ(ReadAll(SettingsPath()), state::SettingsLine(program.settings, 120 * 15, 90 * 15));
        } else {
            EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
            EXPECT_LE(host.pumps, pressedAt + 10);
            EXPECT_TRUE(mainWindow.isVisible());
            EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
        }
        EXPECT_LT(clock.elapsed(), 10000);  // long before the fetch's own deadline
        EXPECT_EQ(during, Qt::WaitCursor);
        EXPECT_FALSE(online::TransferRunning());
        host.keys.clear();
    }
}

namespace {

// A site with both wind settings' boards and a kept run behind some entries: runs/find.RPL
// answers the replay of the run whose wind, score, name and date (when asked) match, else 404.
struct RunsSite {
    struct Run {
        std::string wind, score, name, date;
        QByteArray replay;
    };
    RunsSite()
    {
        // Every net list by its name: an unset one is empty.
        server.Get(R"(/(veldoran_net\w*\.txt))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::string list = req.matches[1];
            fetched.push_back(list);
            const QByteArray& body = lists[list];
            res.set_content(body.constData(), size_t(body.size()), "text/plain");
        });
        server.Get("/runs/find.RPL", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            auto param = [&](const char* k) { return req.has_param(k) ? req.get_param_value(k) : std::string("-"); };
            asked.push_back(param("wind") + " " + param("score") + " " + param("name") + " " + param("date"));
            for (const Run& r : runs) {
                if (r.wind == param("wind") && r.score == param("score") && r.name == param("name") &&
                    (!req.has_param("date") || r.date == param("date"))) {
                    res.set_content(r.replay.constData(), size_t(r.replay.size()), "application/octet-stream");
                    return;
                }
            }
            res.status = 404;
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RunsSite()
    {
        server.stop();
        thread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    std::mutex mutex;
    std::map<std::string, QByteArray> lists;
    std::vector<Run> runs;
    std::vector<std::string> fetched, asked;
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

// A double-click on a list's line in the order Qt delivers one from the window system: the
// second press comes before the double-click event.
void DoubleClick(QListWidget* list, int row)
{
    QApplication::processEvents();  // the list lays its lines out, as a shown window has
    const QPointF at = list->visualItemRect(list->item(row)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent e(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &e);
    }
}

// The built data folder, copied into dataDir: whole games and replays read it.
void CopyBuiltData(const QString& dataDir)
{
    const QDir built(QString::fromUtf8(VELDORAN_DATA_DIR));
    QDir().mkpath(dataDir + QStringLiteral("FontData"));
    for (const QString& f : built.entryList(QDir::Files))
        QFile::copy(built.filePath(f), dataDir + f);
    const QDir fonts(built.filePath(QStringLiteral("FontData")));
    for (const QString& f : fonts.entryList(QDir::Files))
        QFile::copy(fonts.filePath(f), dataDir + QStringLiteral("FontData/") + f);
}

// A replay that reads whole, told apart by its seed.
QByteArray SomeReplay(uint32_t seed)
{
    game::Replay r;
    r.seed = seed;
    r.keys = {0, 1, 2};
    r.finalScore = 3;
    return game::EncodeReplay(r);
}

}  // namespace

// The net ranking shows the boards of the wind setting played; an entry picked there (keys or a
// double-click) is fetched from the site and watched in the main window's place, and the ranking
// window comes back with the game's own score and code.
TEST_F(RankingRun, ANetEntryPickedIsWatchedFromTheBoardsOfTheWindPlayed)
{
    RunsSite site;
    site.lists["veldoran_net.txt"] = plat::EncodeCp932(QStringLiteral(
        "\"鈴木\",9000,\"12-01-2026\"\r\n\"<b>太字</b>\",4200,\"12-12-2026\"\r\n\"c\",100,\"11-30-2026\"\r\n"));
    site.lists["veldoran_net_12.txt"] = plat::EncodeCp932(QStringLiteral("\"d\",5000,\"x\"\r\n"));
    site.lists["veldoran_net_nowind.txt"] = plat::EncodeCp932(QStringLiteral("\"風なし\",7000,\"12-02-2026\"\r\n"));
    site.lists["veldoran_net_nowind_12.txt"] = plat::EncodeCp932(QStringLiteral("\"e f\",6000,\"x\"\r\n"));
    site.runs = {{"on", "4200", "<b>太字</b>", "2026/12/12", SomeReplay(1)},
                 {"on", "9000", "鈴木", "2026/12/01", SomeReplay(2)},
                 {"off", "6000", "e f", "", SomeReplay(3)},
                 {"off", "7000", "風なし", "2026/12/02", SomeReplay(4)}};
    program.siteBaseUrl = site.Url();
    enum class Pick { Keys, DoubleClick };
    struct Case {
        const char* what;
        double wind;
        bool overall;  // the right list
        int row;
        Pick pick;
        const char* asked;     // the query the site saw
        QByteArray replay;     // watched; empty: none, the hint line says so
        const char* title;
    } cases[] = {
        {"wind on, the overall list's second entry, W", 0.5, true, 1, Pick::Keys,
         "on 4200 <b>太字</b> 2026/12/12", SomeReplay(1), "<b>太字</b>　4200pt　12-12-2026"},
        {"wind on, the first entry, double-clicked", 0.5, true, 0, Pick::DoubleClick,
         "on 9000 鈴木 2026/12/01", SomeReplay(2), "鈴木　9000pt　12-01-2026"},
        {"wind off, the month's list (Left), W", 0, false, 0, Pick::Keys, "off 6000 e f -", SomeReplay(3),
         "e f　6000pt"},
        {"wind off, the overall list", 0, true, 0, Pick::Keys, "off 7000 風なし 2026/12/02", SomeReplay(4),
         "風なし　7000pt　12-02-2026"},
        {"an entry without a kept run", 0.5, true, 2, Pick::Keys, "on 100 c 2026/11/30", QByteArray(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.settings.windStrength = c.wind;
        program.score = 4200;
        program.submissionCode = QStringLiteral("1234567890123");
        site.fetched.clear();
        site.asked.clear();
        QFile::remove(program.dataDir + QStringLiteral("VELDORAN_NET.RPL"));
        QStringList watchedTitles;
        QByteArray watchedReplay;
        bool rankingHiddenWhileWatching = false;
        program.WatchReplay = [&](const QString& path, const QString& title) {
            watchedTitles << title;
            watchedReplay = ReadAll(path);
            rankingHiddenWhileWatching = ShownRankingWindow() == nullptr && mainWindow.isVisible();
            program.score = 17;  // as a watched run leaves it
            program.submissionCode.clear();
        };
        int shownAt = -1, pickedAt = -1;
        QString hintAfter;
        bool mainHiddenAfter = false;
        script = [&](int pump) {
            RankingWindow* w = ShownRankingWindow();
            if (pump == 5)
                host.Press(plat::vk::Space);
            if (pump == 6)
                host.Release(plat::vk::Space);
            if (shownAt < 0 && w && w->HintLine()->text() == NetHintText())
                shownAt = pump;
            if (shownAt >= 0 && pump == shownAt + 2) {
                if (!c.overall)
                    host.Press(plat::vk::Left);
            }
            if (shownAt >= 0 && pump == shownAt + 4) {
                host.Release(plat::vk::Left);
                QListWidget* list = c.overall ? w->OverallList() : w->TodayList();
                if (c.pick == Pick::Keys) {
                    list->setCurrentRow(c.row);  // as the list's own arrow keys move it
                    host.Press(plat::vk::W);
                } else {
                    DoubleClick(list, c.row);
                }
                pickedAt = pump;
            }
            if (pickedAt >= 0 && pump == pickedAt + 1)
                host.Release(plat::vk::W);
            // Once the run was watched and the window is back, or the hint says there is none.
            const bool settled =
                w && (!watchedTitles.isEmpty() || w->HintLine()->text() == QStringLiteral("リプレイを取得できませんでした。"));
            if ((pickedAt >= 0 && settled && !host.KeyDown(plat::vk::Enter)) || pump == 20000) {
                hintAfter = w ? w->HintLine()->text() : QString();
                mainHiddenAfter = !mainWindow.isVisible();
                host.Press(plat::vk::Enter);
            }
        };
        EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
        host.keys.clear();

        const std::vector<std::string> boards =
            c.wind != 0 ? std::vector<std::string>{"veldoran_net.txt", "veldoran_net_12.txt"}
                        : std::vector<std::string>{"veldoran_net_nowind.txt", "veldoran_net_nowind_12.txt"};
        EXPECT_EQ(site.fetched, boards);
        EXPECT_EQ(site.asked, std::vector<std::string>{c.asked});
        if (c.replay.isEmpty()) {
            EXPECT_TRUE(watchedTitles.isEmpty());
            EXPECT_EQ(hintAfter, QStringLiteral("リプレイを取得できませんでした。"));
        } else {
            EXPECT_EQ(watchedTitles, QStringList{QString::fromUtf8(c.title)});
            EXPECT_EQ(watchedReplay, c.replay);
            EXPECT_TRUE(rankingHiddenWhileWatching);
            EXPECT_EQ(hintAfter, NetHintText());
        }
        EXPECT_TRUE(mainHiddenAfter);
        EXPECT_EQ(program.score, 4200);
        EXPECT_EQ(program.submissionCode, QStringLiteral("1234567890123"));
    }
}

TEST_F(RankingRun, F12BelowTheConditionAnswersWithAMessageOncePerPress)
{
    program.score = 2999;
    script = [&](int pump) {
        if (pump == 5)
            host.Press(plat::vk::F12);
        if (pump == 30)
            host.Release(plat::vk::F12);
        if (pump == 70)
            host.Press(plat::vk::Enter);
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], ranking::SendRefusalText(ranking::SendAnswer::NotQualified));
    EXPECT_TRUE(host.messages[0].startsWith(QStringLiteral("ランキング条件を満たしていません\n")));
    EXPECT_EQ(host.messageTitles, QStringList{QStringLiteral("VELDORAN")});
}

TEST_F(RankingRun, F12At3000OpensTheDialogUntilTheScoreIsSent)
{
    WriteAll(program.dataDir + QStringLiteral("VELDORAN_SENT.DAT"), "<html><form>\r\n****\r\n</form></html>\r\n");
    program.score = 3000;
    host.inputAnswers = {QStringLiteral("Player 2008")};

    // The submission dialog is closed without sending the first time and sends the second time.
    QStringList offered;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("submissionDialog"))
            return;
        offered << dialog->findChild<QLineEdit*>(QStringLiteral("nameBox"))->text();
        if (offered.size() == 1)
            dialog->close();
        else
            dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    });
    closer.start();

    script = [&](int pump) {
        if (pump == 5 || pump == 10 || pump == 15)
            host.Press(plat::vk::F12);
        if (pump == 6 || pump == 11 || pump == 40)
            host.Release(plat::vk::F12);
        if (pump == 70)
            host.Press(plat::vk::Enter);
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Player00"), QStringLiteral("Player00")}));
    EXPECT_EQ(program.submissionCode.size(), 13);
    EXPECT_EQ(host.opened.size(), 1);
    // The third press, held for many passes: one refusal.
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("一回しか、送信は出来ません。")});
    EXPECT_EQ(host.messageTitles, QStringList{QStringLiteral("VELDORAN")});
}

// Right after sending, the net lists hold this game's run: the ranks shown are its own.
TEST_F(RankingRun, AfterSendingTheNetRanksAreThoseOfTheRunSent)
{
    WriteAll(program.dataDir + QStringLiteral("VELDORAN_SENT.DAT"), "<html><form>\r\n****\r\n</form></html>\r\n");
    NetSite site;
    site.overall = plat::EncodeCp932(
        QStringLiteral("\"鈴木\",9000,\"12-01-2026\"\r\n\"Player00\",4200,\"12-13-2026\"\r\n\"c\",100,\"x\"\r\n"));
    site.month = plat::EncodeCp932(QStringLiteral("\"Player00\",4200,\"12-13-2026\"\r\n"));
    program.siteBaseUrl = site.Url();
    program.score = 4200;
    host.inputAnswers = {QStringLiteral("Player 2008")};
    QTimer sender;
    sender.setInterval(10);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->objectName() == QLatin1String("submissionDialog"))
            dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    });
    sender.start();
    Snapshot net;
    int shownAt = -1;
    script = [&](int pump) {
        RankingWindow* w = ShownRankingWindow();
        if (pump == 5)
            host.Press(plat::vk::F12);
        if (pump == 6)
            host.Release(plat::vk::F12);
        if (pump == 10)
            host.Press(plat::vk::Space);
        if (pump == 11)
            host.Release(plat::vk::Space);
        if (shownAt < 0 && pump > 11 && w && w->HintLine()->text() == NetHintText())
            shownAt = pump;
        if (shownAt >= 0 && pump == shownAt + 2) {
            net.Take(mainWindow);
            host.Press(plat::vk::Enter);
        }
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
    EXPECT_EQ(program.submissionCode.size(), 13);
    ASSERT_TRUE(net.taken);
    EXPECT_EQ(net.result, QStringLiteral("今月 1位で、総合 2位です。"));
}

TEST_F(RankingRun, TheCloseBoxEndsTheProgramAndKeepsTheWindowsPlace)
{
    program.score = 1500;
    script = [&](int pump) {
        if (pump == 5)
            ShownRankingWindow()->close();
    };
    EXPECT_THROW(Run(), plat::ProgramEnded);
    EXPECT_EQ(ReadAll(SettingsPath()), state::SettingsLine(program.settings, 120 * 15, 90 * 15));
    // The ranking file was saved before the wait.
    EXPECT_EQ(ParseRanking(ReadAll(RankingPath())).size(), 1u);
}

TEST_F(RankingRun, TheCloseBoxWithEnterHeldEndsOnlyTheRanking)
{
    program.score = 1500;
    script = [&](int pump) {
        if (pump == 5) {
            host.Press(plat::vk::Enter);
            ShownRankingWindow()->close();
        }
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
    EXPECT_EQ(host.ticks, 5);
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(RankingRun, AnAbortStopsWithTheMainWindowIdle)
{
    program.score = 1500;
    script = [&](int pump) {
        if (pump == 5)
            program.control.abortRequested = true;
    };
    EXPECT_EQ(Run(), state::RankingOutcome::Stop);
    EXPECT_EQ(host.ticks, 5);
    EXPECT_EQ(ShownRankingWindow(), nullptr);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(labels, QStringList{QString()});
    EXPECT_EQ(startEnabled, QList<bool>{true});
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
}

TEST_F(RankingRun, TestGamesNeitherAskNorWaitAndCountDown)
{
    program.control.testCounter = 3;
    for (int score : {700, 900, 800}) {
        program.score = score;
        EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
        EXPECT_EQ(host.ticks, 0);
        EXPECT_TRUE(mainWindow.isVisible());
    }
    EXPECT_EQ(program.control.testCounter, 0);
    EXPECT_TRUE(host.prompts.isEmpty());
    const RankingList list = ParseRanking(ReadAll(RankingPath()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].score, 900);
    EXPECT_EQ(list[2].score, 700);
    for (const RankingEntry& e : list)
        EXPECT_EQ(e.name, QStringLiteral("山田太郎"));  // every random name from one-entry lists
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
}

TEST_F(RankingRun, AnUnusableRankingFileIsNamedAndTheGameGoesOn)
{
    program.dataDir = dir.path() + QStringLiteral("/missing/");
    program.score = 2500;
    Snapshot waiting;
    script = [&](int pump) {
        if (pump == 3)
            waiting.Take(mainWindow);
        if (pump == 70)
            host.Press(plat::vk::Enter);
    };
    EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].contains(RankingPath())) << host.messages[0].toStdString();
    ASSERT_TRUE(waiting.taken);
    EXPECT_EQ(waiting.overallLines, QStringList{ListLine(1, "山田太郎", 2500, "12-13-2026", true)});
    EXPECT_FALSE(QFileInfo::exists(RankingPath()));
}

// The result line says "で登録されました。" only when the score was stored in the file.
TEST_F(RankingRun, TheResultLineSaysWhetherTheScoreWasStored)
{
    QByteArray full;
    for (int i = 0; i < kRankingCapacity; ++i)
        full += "\"p\",5000,\"12-12-2026\"\r\n";
    struct Case {
        const char* what;
        QByteArray file;   // the ranking file before; empty: none
        bool unusable;     // a folder where the ranking file should be: it can be neither read nor written
        const char* result;
    };
    const Case cases[] = {
        {"stored", "", false, "で登録されました。"},
        {"rank 3001 of a full file", full, false, "で登録されませんでした。"},
        {"a file that can be neither read nor written", "", true, "で登録されませんでした。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        program.dataDir = folder.path() + QLatin1Char('/');
        if (!c.file.isEmpty())
            WriteAll(RankingPath(), c.file);
        if (c.unusable)
            ASSERT_TRUE(QDir().mkpath(RankingPath()));
        program.score = 2500;
        host.messages.clear();
        Snapshot waiting;
        script = [&](int pump) {
            if (pump == 3)
                waiting.Take(mainWindow);
            if (pump == 70)
                host.Press(plat::vk::Enter);
        };
        EXPECT_EQ(Run(), state::RankingOutcome::NextGame);
        host.Release(plat::vk::Enter);
        ASSERT_TRUE(waiting.taken);
        EXPECT_EQ(waiting.result, QString::fromUtf8(c.result));
        EXPECT_TRUE(waiting.resultLineVisible);
    }
}

TEST_F(RankingRun, TenTestGamesInARowLeaveTenRecordsAndTheProgramRunning)
{
    // The built data folder, copied, so the ranking file lands in a folder of the test's own.
    CopyBuiltData(program.dataDir);
    QFile::remove(RankingPath());

    program.field.Resize(650, 450);
    program.control.testCounter = 10;
    program.RunRanking = [this] { return RunRanking(program); };
    int rankings = 0;
    // After the tenth test game, the player aborts the next game.
    script = [&](int) {
        if (program.control.testCounter == 0)
            program.control.abortRequested = true;
    };
    auto counting = program.RunRanking;
    program.RunRanking = [&] {
        ++rankings;
        return counting();
    };
    game::RunGames(program, game::RunOptions{1u});

    EXPECT_EQ(rankings, 10);
    EXPECT_EQ(program.control.testCounter, 0);
    EXPECT_TRUE(host.prompts.isEmpty());
    const RankingList list = ParseRanking(ReadAll(RankingPath()));
    EXPECT_EQ(list.size(), 10u);
    for (const RankingEntry& e : list) {
        EXPECT_GT(e.score, 0);
        EXPECT_FALSE(e.name.isEmpty());
        EXPECT_EQ(e.date, QStringLiteral("12-13-2026"));
    }
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(ShownRankingWindow(), nullptr);
}

TEST(NamePrompt, TheRealHostAsksInFourLinesUnderTheProgramsTitle)
{
    plat::QtHost host(QStringLiteral("VELDORAN"));
    state::Program program(host);
    QString title;
    QStringList lines;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        lines = box->labelText().split(QLatin1Char('\n'));
        box->setTextValue(QStringLiteral("Player 2008"));
        box->accept();
    });
    answer.start();
    EXPECT_EQ(AskPlayerName(program, 2, 5, true), QStringLiteral("Player00"));
    EXPECT_EQ(title, QStringLiteral("VELDORAN"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("今日の順位は2位で、"), QStringLiteral("総合順位は5位で、"),
                                  QStringLiteral("名前を入力してください"),
                                  QStringLiteral("(何も入力しない場合はランダムな名前になります。)")}));
}

TEST(RankingRunOnTheRealHost, AnEnterTappedInTheFirstSecondIsIgnored)
{
    // The real host remembers a key tapped between two polls; such a tap in the first second
    // must be spent then, not honoured once the second is over.
    QTemporaryDir dir;
    plat::QtHost host(QStringLiteral("VELDORAN"));
    state::Program program(host);
    program.dataDir = dir.path() + QLatin1Char('/');
    program.score = 1200;
    QElapsedTimer sinceName;
    bool tapped = false, pressed = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            box->setTextValue(QStringLiteral("Tester"));
            box->accept();
            sinceName.start();
            return;
        }
        RankingWindow* f = ShownRankingWindow();
        if (!f || !sinceName.isValid())
            return;
        auto key = [f](QEvent::Type type) {
            QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(f, &e);
        };
        if (!tapped && sinceName.elapsed() > 200) {
            key(QEvent::KeyPress);
            key(QEvent::KeyRelease);
            tapped = true;
        }
        if (!pressed && sinceName.elapsed() > 1500) {
            key(QEvent::KeyPress);
            pressed = true;
        }
    });
    driver.start();
    EXPECT_EQ(RunRanking(program), state::RankingOutcome::NextGame);
    EXPECT_TRUE(tapped);
    EXPECT_TRUE(pressed);  // still open after the first second, until the second press
    EXPECT_EQ(program.playerName, QStringLiteral("Tester"));
}

// Watching from the net ranking, again and again, on the real host: each run double-clicked is
// played to its end, whatever key left the run before. The Escape that leaves a run comes up
// after the viewer is gone; the ranking window comes back only once it is up, since a release
// sent while the windows change places can be lost.
TEST(RankingRunOnTheRealHost, EveryDoubleClickedNetEntryIsWatched)
{
    constexpr int kWatches = 20;
    QTemporaryDir dir;
    plat::QtHost host(QStringLiteral("VELDORAN"));
    state::Program program(host);
    program.dataDir = dir.path() + QLatin1Char('/');
    CopyBuiltData(program.dataDir);
    program.field.Resize(650, 450);
    program.score = 1200;
    QWidget mainWindow;
    mainWindow.resize(650, 450);
    mainWindow.show();
    program.mainWindow = &mainWindow;

    RunsSite site;
    site.lists["veldoran_net.txt"] = plat::EncodeCp932(QStringLiteral("\"鈴木\",9000,\"12-01-2026\"\r\n"));
    site.lists[protocol::NetMonthRemoteName(QDate::currentDate().month()).toStdString()] =
        plat::EncodeCp932(QStringLiteral("\"鈴木\",9000,\"12-01-2026\"\r\n"));
    site.runs = {{"on", "9000", "鈴木", "2026/12/01", SomeReplay(7)}};
    program.siteBaseUrl = site.Url();

    // The shell's watching: the run read and played by the viewer, the player's settings kept.
    std::vector<bool> playedToTheEnd;
    bool watching = false, ended = false;
    program.WatchReplay = [&](const QString& path, const QString& title) {
        game::Replay replay;
        ASSERT_TRUE(game::ReadReplayFile(path, replay));
        const state::Settings kept = program.settings;
        watching = true;
        ended = false;
        game::ReplayViewer(program, replay, title).Run([&](const game::ReplayOutcome&) { ended = true; });
        watching = false;
        program.settings = kept;
        playedToTheEnd.push_back(ended);
    };

    auto key = [](QWidget* to, QEvent::Type type, int qtKey) {
        QKeyEvent e(type, qtKey, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    };
    QElapsedTimer sinceName, all;
    all.start();
    int clicks = 0;
    bool spaceSent = false, escapeHeld = false, enterSent = false, backWithEscapeHeld = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            box->accept();
            sinceName.start();
            return;
        }
        const bool late = all.elapsed() > 60000;
        if (watching) {
            if ((ended || late) && !escapeHeld) {
                key(&mainWindow, QEvent::KeyPress, Qt::Key_Escape);
                escapeHeld = true;
            }
            return;
        }
        RankingWindow* f = ShownRankingWindow();
        if (escapeHeld && f)
            backWithEscapeHeld = true;
        if (escapeHeld) {
            key(f ? static_cast<QWidget*>(f) : &mainWindow, QEvent::KeyRelease, Qt::Key_Escape);
            escapeHeld = false;
            return;
        }
        if (!f || !sinceName.isValid())
            return;
        if (late && !enterSent) {
            key(f, QEvent::KeyPress, Qt::Key_Return);
            enterSent = true;
        } else if (!spaceSent) {
            key(f, QEvent::KeyPress, Qt::Key_Space);
            key(f, QEvent::KeyRelease, Qt::Key_Space);
            spaceSent = true;
        } else if (f->HintLine()->text() != NetHintText()) {
            // fetching the lists, or a run
        } else if (clicks < kWatches && clicks == int(playedToTheEnd.size())) {
            DoubleClick(f->OverallList(), 0);
            ++clicks;
        } else if (clicks == int(playedToTheEnd.size()) && sinceName.elapsed() > 1500 && !enterSent) {
            key(f, QEvent::KeyPress, Qt::Key_Return);
            enterSent = true;
        }
    });
    driver.start();
    EXPECT_EQ(RunRanking(program), state::RankingOutcome::NextGame);
    EXPECT_EQ(clicks, kWatches);
    EXPECT_EQ(playedToTheEnd, std::vector<bool>(kWatches, true));
    EXPECT_EQ(site.asked.size(), size_t(kWatches));
    EXPECT_FALSE(backWithEscapeHeld);
}
