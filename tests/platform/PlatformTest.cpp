#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/Desktop.h"
#include "platform/FormSurface.h"
#include "platform/Image.h"
#include "platform/QtHost.h"
#include "platform/Random.h"
#include "platform/RecordFile.h"
#include "platform/Rounding.h"
#include "platform/ScreenPlacement.h"
#include "platform/ScriptedHost.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#ifndef _WIN32
#include <sys/prctl.h>
#include <unistd.h>
#endif
#include <vector>

using namespace plat;

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {38.4, 38}, {-0.5, 0}, {-1.5, -2}, {4.5, 4}};
    for (auto [in, out] : cases)
        EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(BitBlt, OrAndXorActOnTheColourAndKeepThePixelOpaque)
{
    QImage dst = NewImage(4, 4, 0x0000F0);
    QImage src = NewImage(4, 4, 0x00FF0F);
    BitBlt(dst, 0, 0, 2, 2, src, 0, 0, Rop::Paint);
    EXPECT_EQ(FromQRgb(dst.pixel(1, 1)), 0x00FFFFu);
    EXPECT_EQ(FromQRgb(dst.pixel(2, 2)), 0x0000F0u);
    BitBlt(dst, 0, 0, 2, 2, src, 0, 0, Rop::Invert);
    EXPECT_EQ(FromQRgb(dst.pixel(0, 0)), 0x0000F0u);
    BitBlt(dst, 0, 0, 4, 4, src, 0, 0, Rop::Invert);
    EXPECT_EQ(FromQRgb(dst.pixel(3, 3)), 0x0000F0u ^ 0x00FF0Fu);
    EXPECT_EQ(qAlpha(dst.pixel(3, 3)), 255);
    BitBlt(dst, 0, 0, 4, 4, src, 0, 0, Rop::Copy);
    EXPECT_EQ(FromQRgb(dst.pixel(3, 3)), 0x00FF0Fu);
}

TEST(CopyOpaque, CopiesEveryPixelOfAnyLengthOpaqueAndNothingBeyond)
{
    // Lengths around the four-pixel step, from rows that start anywhere in a vector's width.
    std::vector<QRgb> from(40);
    for (size_t i = 0; i < from.size(); ++i)
        from[i] = QRgb(0x01020304u * (i + 1));  // alpha bytes of every kind
    for (int offset = 0; offset < 4; ++offset) {
        for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 31}) {
            std::vector<QRgb> to(from.size(), 0x12345678u);
            CopyOpaque(to.data() + offset, from.data() + offset, n);
            for (int i = 0; i < int(to.size()); ++i) {
                const bool copied = i >= offset && i < offset + n;
                EXPECT_EQ(to[size_t(i)], copied ? (from[size_t(i)] | 0xFF000000u) : 0x12345678u)
                    << "offset " << offset << ", length " << n << ", pixel " << i;
            }
        }
    }
}

TEST(BitBlt, ClipsAtEveryEdgeAndRoundsHalfToEven)
{
    QImage dst = NewImage(10, 10, 0);
    QImage src = NewImage(3, 3, 0xFFFFFF);
    BitBlt(dst, -1, -1, 5, 5, src, 0, 0, Rop::Copy);  // only src (1..2, 1..2) lands at (0..1, 0..1)
    EXPECT_EQ(FromQRgb(dst.pixel(1, 1)), 0xFFFFFFu);
    EXPECT_EQ(FromQRgb(dst.pixel(2, 2)), 0u);
    BitBlt(dst, 8.5, 8.5, 9, 9, src, 0, 0, Rop::Copy);  // 8.5 -> 8, runs off the bottom right
    EXPECT_EQ(FromQRgb(dst.pixel(9, 9)), 0xFFFFFFu);
    EXPECT_EQ(FromQRgb(dst.pixel(7, 9)), 0u);
    BitBlt(dst, 0, 0, 4, 4, dst, 8, 8, Rop::Copy);  // source and destination the same image
    EXPECT_EQ(FromQRgb(dst.pixel(1, 1)), 0xFFFFFFu);
}

// Both layers keep their pixels where the old and the new size overlap and take the back colour
// (the one set now) elsewhere, whichever way each side changes.
TEST(FormSurface, ResizeKeepsTheOverlapAndFillsTheRestWithTheBackColour)
{
    const QSize sizes[] = {{7, 5}, {2, 3}, {7, 2}, {2, 6}, {4, 3}, {0, 0}};
    for (const QSize& to : sizes) {
        FormSurface f(4, 3, 0x0000FF);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                f.Persistent().setPixel(x, y, ToQRgb(uint32_t(0x10 * x + 0x1000 * y + 1)));
                f.Screen().setPixel(x, y, ToQRgb(uint32_t(0x20 * x + 0x200000 * y + 2)));
            }
        const QImage persistent = f.Persistent(), screen = f.Screen();
        f.SetBackColor(0x00FF00);
        f.Resize(to.width(), to.height());
        ASSERT_EQ(f.Persistent().size(), to);
        ASSERT_EQ(f.Screen().size(), to);
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                const bool kept = x < 4 && y < 3;
                EXPECT_EQ(f.Persistent().pixel(x, y), kept ? persistent.pixel(x, y) : ToQRgb(0x00FF00))
                    << to.width() << "x" << to.height() << " at " << x << "," << y;
                EXPECT_EQ(f.Screen().pixel(x, y), kept ? screen.pixel(x, y) : ToQRgb(0x00FF00))
                    << to.width() << "x" << to.height() << " at " << x << "," << y;
            }
    }
}

TEST(Lines, AxisAlignedLinesIncludeBothEndsAndOutlinesTheirCorners)
{
    QImage img = NewImage(8, 8, 0);
    DrawLine(img, 1, 2, 5, 2, 0x0000FF);
    EXPECT_EQ(FromQRgb(img.pixel(1, 2)), 0x0000FFu);
    EXPECT_EQ(FromQRgb(img.pixel(5, 2)), 0x0000FFu);
    EXPECT_EQ(FromQRgb(img.pixel(6, 2)), 0u);
    DrawRectOutline(img, 1, 4, 3, 6, 0x00FF00);
    for (auto [x, y] : {std::pair{1, 4}, {3, 4}, {1, 6}, {3, 6}, {2, 6}})
        EXPECT_EQ(FromQRgb(img.pixel(x, y)), 0x00FF00u) << x << "," << y;
    EXPECT_EQ(FromQRgb(img.pixel(2, 5)), 0u);
}

TEST(Cp932, RoundTripsJapaneseAndKeepsBackslashAndTilde)
{
    const QString text = QStringLiteral("船 舟 艦 ～＂ \\~ ｱ 匿名");
    QByteArray bytes = EncodeCp932(text);
    EXPECT_EQ(bytes.left(2), QByteArray("\x91\x44"));  // 船
    EXPECT_TRUE(bytes.contains("\\~"));
    EXPECT_EQ(DecodeCp932(bytes), text);
}

TEST(Cp932, InvalidBytesBecomeOneReplacementAndReadingGoesOn)
{
    EXPECT_EQ(DecodeCp932(QByteArray("A\xA0" "B")), QStringLiteral("A\uFFFDB"));
    EXPECT_EQ(DecodeCp932(QByteArray("A\x85\x40" "B")), QStringLiteral("A\uFFFDB"));  // unassigned pair
    EXPECT_EQ(DecodeCp932(QByteArray("A\x91")), QStringLiteral("A\uFFFD"));           // cut-off lead byte
    bool lossless = true;
    EXPECT_EQ(DecodeCp932(EncodeCp932(QStringLiteral("a😀b"), &lossless)), QStringLiteral("a？b"));
    EXPECT_FALSE(lossless);
}

// The bytes both systems' codecs must agree on, so a name typed on Windows is stored as on Linux:
// characters written as a neighbour's bytes, the two-byte extensions, and single bytes that are
// no characters.
TEST(Cp932, EveryBuildWritesAndRefusesTheSameBytes)
{
    const struct {
        const char* text;   // UTF-8
        const char* bytes;  // CP932
    } written[] = {
        {"\xC2\xA5", "\x5C"},          {"\xE2\x80\xBE", "\x7E"},     {"\xE3\x80\x9C", "\x81\x60"},
        {"\xEF\xBD\x9E", "\x81\x60"}, {"\xE2\x88\x92", "\x81\x7C"}, {"\xE2\x80\x94", "\x81\x5C"},
        {"\xE2\x80\x96", "\x81\x61"}, {"\xC2\xA2", "\x81\x91"},     {"\xC2\xA3", "\x81\x92"},
        {"\xC2\xAC", "\x81\xCA"},     {"\xE2\x91\xA0", "\x87\x40"}, {"\xE3\x88\xB1", "\x87\x8A"},
        {"\xE7\xBA\x8A", "\xFA\x5C"}, {"\xE2\x85\xB0", "\xFA\x40"}, {"\xEF\xBD\xB1", "\xB1"},
    };
    for (const auto& c : written) {
        bool lossless = false;
        EXPECT_EQ(EncodeCp932(QString::fromUtf8(c.text), &lossless), QByteArray(c.bytes)) << c.text;
        EXPECT_TRUE(lossless) << c.text;
    }
    // Read back, the folded characters come back as the ones the bytes stand for.
    EXPECT_EQ(DecodeCp932("\x81\x60\x81\x7C\x81\x5C\xFA\x5C"), QString::fromUtf8("\xEF\xBD\x9E\xEF\xBC\x8D\xE2\x80\x95\xE7\xBA\x8A"));
    for (const char* refused : {"\x80", "\xA0", "\xFD", "\xFE", "\xFF"}) {
        bool clean = true;
        EXPECT_EQ(DecodeCp932(QByteArray("A") + refused + "B", &clean), QStringLiteral("A\uFFFDB"));
        EXPECT_FALSE(clean);
        EXPECT_FALSE(IsCp932Text(QByteArray(refused)));
    }
    EXPECT_EQ(DecodeCp932("\xF0\x40"), QString(QChar(0xE000)));  // the user-defined area
    bool lossless = true;
    EXPECT_EQ(EncodeCp932(QString(QChar(0xD800)) + u'x', &lossless), QByteArray("\x81\x48x"));  // a lone surrogate
    EXPECT_FALSE(lossless);
}

// The writer every save goes through, as each system's build has it: a new file, a replaced one
// (longer, then shorter), a temporary a killed save left removed, and a failure that names the
// path and leaves nothing behind.
TEST(WriteFileAtomically, CreatesAndReplacesWholeFilesAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PELVARO-1616+.DAT"));
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); };
    QFile stale(dir.filePath(QStringLiteral(".PELVARO-1616+.DAT.saving-Ab12Cd")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QFile other(dir.filePath(QStringLiteral("other.saving-Ab12Cd")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    for (const QByteArray& content : {QByteArray("\"first\",1\r\n"), QByteArray(100000, 'x'), QByteArray("b")}) {
        QString error;
        ASSERT_TRUE(WriteFileAtomically(path, content, &error)) << error.toStdString();
        EXPECT_EQ(read(), content);
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("PELVARO-1616+.DAT"), QStringLiteral("other.saving-Ab12Cd")}));
    }

    const QString nowhere = dir.filePath(QStringLiteral("missing/VELDORAN.ini"));
    QString error;
    EXPECT_FALSE(WriteFileAtomically(nowhere, "x", &error));
    EXPECT_TRUE(error.startsWith(nowhere + u':')) << error.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
}

// A finished download taking the kept file's place: over an existing file as over none, the
// content moves whole and the source name is gone.
TEST(MoveOver, ReplacesTheTargetWhetherOrNotItExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString from = dir.filePath(QStringLiteral(".veldoran_new.zip.unverified"));
    const QString to = dir.filePath(QStringLiteral("veldoran_new.zip"));
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "over an existing file" : "onto a new name");
        QFile::remove(to);
        if (targetExists)
            ASSERT_TRUE(WriteFileAtomically(to, "previous"));
        ASSERT_TRUE(WriteFileAtomically(from, "package"));
        EXPECT_TRUE(MoveOver(from, to));
        QByteArray content;
        EXPECT_TRUE(ReadFileBytes(to, content));
        EXPECT_EQ(content, "package");
        EXPECT_FALSE(QFile::exists(from));
    }
    EXPECT_FALSE(MoveOver(dir.filePath(QStringLiteral("missing")), to));
    QByteArray content;
    EXPECT_TRUE(ReadFileBytes(to, content));
    EXPECT_EQ(content, "package");
}

TEST(RecordReader, ReadsFieldsByTheSharedRule)
{
    RecordReader r(QStringLiteral("  12,\"a,b\" , plain text ,.5\r\n\"\",-3\r\n"));
    QString t;
    double n = 0;
    ASSERT_TRUE(r.ReadNumber(n));
    EXPECT_EQ(n, 12);
    ASSERT_TRUE(r.ReadText(t));
    EXPECT_EQ(t, "a,b");
    ASSERT_TRUE(r.ReadText(t));
    EXPECT_EQ(t, "plain text");
    ASSERT_TRUE(r.ReadNumber(n));
    EXPECT_EQ(n, 0.5);
    ASSERT_TRUE(r.ReadText(t));
    EXPECT_EQ(t, "");
    ASSERT_TRUE(r.ReadNumber(n));
    EXPECT_EQ(n, -3);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.ReadText(t));
}

TEST(RecordReader, AnUnclosedQuoteRunsToTheEndAndANonNumberReadsAsInvalid)
{
    RecordReader r(QStringLiteral("abc,\"open"));
    double n = 1;
    bool valid = true;
    ASSERT_TRUE(r.ReadNumber(n, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(n, 0);
    QString t;
    ASSERT_TRUE(r.ReadText(t));
    EXPECT_EQ(t, "open");
}

// Every file the reader serves takes its numbers from here, so "nan" and its kin must fail here.
TEST(RecordReader, OnlyFiniteDecimalNumbersAreNumbers)
{
    struct Case {
        const char* field;
        bool valid;
        double value;
    };
    const Case cases[] = {
        {"12", true, 12},          {" -3 ", true, -3},      {".5", true, 0.5},
        {"0.5", true, 0.5},        {"5.", true, 5},         {"+7", true, 7},
        {"1e-05", true, 1e-05},    {"-0", true, 0},         {"16776960", true, 16776960},
        {"nan", false, 0},         {"NaN", false, 0},       {"-nan", false, 0},
        {"inf", false, 0},         {"-inf", false, 0},      {"+INF", false, 0},
        {"infinity", false, 0},    {"1e999", false, 0},     {"-1e999", false, 0},
        {"0x10", false, 0},        {"1.2.3", false, 0},     {"", false, 0},
        {".", false, 0},           {"-", false, 0},         {"1e", false, 0},
        {"12abc", false, 0},       {"abc", false, 0},       {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        RecordReader r(QString::fromLatin1(c.field));
        double n = 99;
        bool valid = !c.valid;
        const bool read = r.ReadNumber(n, &valid);
        if (!*c.field) {
            EXPECT_FALSE(read) << "empty input has no field";
            continue;
        }
        ASSERT_TRUE(read) << c.field;
        EXPECT_EQ(valid, c.valid) << c.field;
        EXPECT_EQ(n, c.value) << c.field;
        if (n == 0)
            EXPECT_FALSE(std::signbit(n)) << c.field;
    }
}

// The files hold digits, minus signs, periods and commas only: no exponent, no "nan".
TEST(RecordWriter, NumbersArePlainDecimalsThatReadBack)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},           {-0.0, "0"},     {0.5, "0.5"},          {-2, "-2"},
        {1.5, "1.5"},       {1e-05, "0.00001"}, {1e20, "100000000000000000000"},
        {-1e16, "-10000000000000000"}, {0.1, "0.1"}, {4.46, "4.46"},
        {2147483647, "2147483647"}, {-2147483648.0, "-2147483648"},
        {std::nan(""), "0"}, {INFINITY, "0"}, {-INFINITY, "0"},
    };
    for (const Case& c : cases) {
        const QString text = FormatNumber(c.value);
        EXPECT_EQ(text, QLatin1String(c.text)) << c.value;
        double back = 1;
        ASSERT_TRUE(ParseDecimal(text, back)) << text.toStdString();
        if (std::isfinite(c.value))
            EXPECT_EQ(back, c.value) << text.toStdString();
    }
    // Values that need all their digits still come back exactly and without an exponent.
    for (double v : {1.0 / 3, 2.0 / 3 * 1e-7, 123456789.123456789, 5e-324, 1.7976931348623157e308}) {
        const QString text = FormatNumber(v);
        EXPECT_FALSE(text.contains(u'e') || text.contains(u'E')) << text.toStdString();
        double back = 0;
        ASSERT_TRUE(ParseDecimal(text, back));
        EXPECT_EQ(back, v);
    }
}

TEST(RecordWriter, WritesTheSharedForm)
{
    EXPECT_EQ(FormatRecord({QStringLiteral("YOU"), 3000.0, 0.5, -2.0}), QStringLiteral("\"YOU\",3000,0.5,-2\r\n"));
    EXPECT_EQ(FormatNumber(1.5), "1.5");
    EXPECT_EQ(FormatNumber(16776960), "16776960");
}

// A window placed from a saved or computed position ends up on the screen that holds most of it,
// moved as little as needed and never resized.
TEST(ScreenPlacement, OntoTheScreenThatHoldsMostOfTheWindow)
{
    const QList<QRect> one = {QRect(0, 0, 1920, 1200)};
    // Two screens side by side, the right one lower and smaller, and one left of the origin.
    const QList<QRect> three = {QRect(0, 0, 1920, 1200), QRect(1920, 200, 1280, 800), QRect(-1024, 0, 1024, 768)};
    struct Case {
        const char* what;
        QRect frame;
        const QList<QRect>& areas;
        QPoint place;
    };
    const Case cases[] = {
        {"inside stays", QRect(100, 200, 640, 467), one, {100, 200}},
        {"past the bottom moves up", QRect(274, 274, 1280, 933), one, {274, 267}},
        {"far off moves back to the nearest corner", QRect(6666666, 6666666, 640, 467), one, {1280, 733}},
        {"far off the other way", QRect(-6666666, -6666666, 640, 467), one, {0, 0}},
        {"larger than the screen keeps its corner on it", QRect(500, -40, 2000, 1300), one, {0, 0}},
        {"mostly on the right screen stays there", QRect(2000, 900, 640, 467), three, {2000, 533}},
        {"straddling goes to the larger part", QRect(1700, 300, 640, 467), three, {1920, 300}},
        {"on the screen left of the origin", QRect(-900, 600, 640, 467), three, {-900, 301}},
        {"below the right screen goes to it", QRect(2500, 5000, 640, 467), three, {2500, 533}},
        {"no screens: unchanged", QRect(6666666, 5, 640, 467), {}, {6666666, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::PlaceOnScreens(c.frame, c.areas), c.place) << c.what;
}

// A key typed in a modal window is spent there: after the window closes the host reports neither
// the keys still held in it nor a tap, whichever modal window it was.
TEST(QtHost, WaitingEndsOnTheNextTickAndRunsWhatArrivesMeanwhile)
{
    // The wait sleeps in the event loop until a timer on the clock wakes it: it may never return
    // before the tick is due, and what the windows are sent meanwhile is handled during the wait.
    QtHost host(QStringLiteral("test"));
    host.WaitForNextTick();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        const int32_t before = host.GetTickCount();
        host.WaitForNextTick();
        EXPECT_GT(host.GetTickCount(), before);
        EXPECT_TRUE(handled);
    }
}

TEST(QtHost, KeysTypedInAModalWindowAreSpentThere)
{
    QtHost host(QStringLiteral("test"));
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    QDialog plainDialog;  // as the submission and settings dialogs are
    plainDialog.setModal(true);
    const Case cases[] = {
        {"message box", [&] { host.MessageBox(QStringLiteral("text"), QString()); }},
        {"input box", [&] { host.InputBox(QStringLiteral("name?"), QString(), QString()); }},
        {"a dialog of the program's own", [&] { plainDialog.exec(); }},
        {"colour chooser", [] { QColorDialog::getColor(Qt::red); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int typed = 0;
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
            // Space pressed and held, F12 tapped, Enter pressed: all inside the window.
            for (int key : {Qt::Key_Space, Qt::Key_F12, Qt::Key_Return}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
            }
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &release);
            ++typed;
            modal->close();
        });
        typist.start(20);
        c.open();
        typist.stop();
        EXPECT_EQ(typed, 1);
        for (int vk : {vk::Space, vk::F12, vk::Enter})
            EXPECT_FALSE(host.KeyDown(vk)) << vk;
    }
}

// Starting programs and opening documents, with shell scripts standing in for the updater and the
// desktop's opener: Linux only (the Windows build's are tried under wine with the real programs).
#ifndef _WIN32
namespace {

void WriteScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("#!/bin/sh\n" + body);
    f.close();
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

// The processes whose parent is this one, whatever their state (a zombie included).
std::set<int> ChildProcesses()
{
    std::set<int> children;
    const int self = int(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == self)
            children.insert(pid);
    }
    return children;
}

}  // namespace

TEST(QtHost, AProgramItStartsRunsInItsFolderAndIsReapedWhenItEnds)
{
    // This test takes in every orphan of its descendants, as the first process of a container
    // does: a program started detached comes back to it when its first parent ends, and would
    // stay a zombie.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::set<int> before = ChildProcesses();
    QTemporaryDir dir;
    const QString ran = dir.filePath(QStringLiteral("ran"));
    WriteScript(dir.filePath(QStringLiteral("updater")), "pwd >'" + QFile::encodeName(ran) + "'\n");
    QtHost host(QStringLiteral("test"));
    EXPECT_FALSE(host.StartProgram(dir.filePath(QStringLiteral("missing")), true));
    ASSERT_TRUE(host.StartProgram(dir.filePath(QStringLiteral("updater")), true));
    auto gone = [&] { return QFile::exists(ran) && ChildProcesses() == before; };
    QElapsedTimer clock;
    clock.start();
    while (!gone() && clock.elapsed() < 10000) {
        host.PumpEvents();
        QThread::msleep(10);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    QFile out(ran);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().trimmed(), QFile::encodeName(QDir::currentPath()));
    EXPECT_EQ(ChildProcesses(), before) << "the program ended but was not reaped";
}

TEST(QtHost, ADocumentOpensUnlessTheDesktopsOpenerFails)
{
    // The desktop's opener (xdg-open), stood in for by a script that says what it was given.
    struct Case {
        const char* what;
        QByteArray opener;
        bool opens;
    };
    const Case cases[] = {
        {"handed to the browser", "exit 0\n", true},
        {"nothing on the desktop opens it", "echo \"no method available for opening '$1'\" >&2\nexit 3\n", false},
        {"the browser could not start", "exit 4\n", false},
        {"the opener stays with the browser it started", "sleep 5\ntouch \"$0.ended\"\n", true},
    };
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    QtHost host(QStringLiteral("test"));
    const QString page = bin.filePath(QStringLiteral("VELDORAN_LANK_SENT.html"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString given = bin.filePath(QStringLiteral("given"));
        QFile::remove(given);
        WriteScript(bin.filePath(QStringLiteral("xdg-open")), "echo \"$1\" >'" + QFile::encodeName(given) + "'\n" + c.opener);
        EXPECT_EQ(host.OpenDocument(page), c.opens);
        QFile f(given);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().trimmed(), QFile::encodeName(page));
    }
    // The opener that outlived its verdict is still our child: let it end and be reaped, so
    // nothing of it is left when the test ends.
    const QString ended = bin.filePath(QStringLiteral("xdg-open.ended"));
    QElapsedTimer waited;
    waited.start();
    qint64 endedAt = -1;
    while (waited.elapsed() < 10000 && (endedAt < 0 || waited.elapsed() - endedAt < 500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (endedAt < 0 && QFile::exists(ended))
            endedAt = waited.elapsed();
        QThread::msleep(20);
    }
    EXPECT_GE(endedAt, 0) << "the opener never ended";
    qputenv("PATH", path);
}
#endif

TEST(SplitLines, FinalLineBreakAddsNoEmptyLine)
{
    EXPECT_EQ(SplitLines("a\r\nb,c\r\n\r\nd\r\n"), (QStringList{"a", "b,c", "", "d"}));
    EXPECT_EQ(SplitLines(""), QStringList{});
}

TEST(Random, RepeatsItsLastNumberAndReplaysFromASeed)
{
    Random a(7), b(7);
    for (int i = 0; i < 100; ++i) {
        double x = a.Next();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        EXPECT_EQ(a.Repeat(), x);
        EXPECT_EQ(b.Next(), x);
    }
}

TEST(Texts, DatesAndFullWidthDigits)
{
    EXPECT_EQ(DateText(QDate(2027, 2, 3)), "02-03-2027");
    EXPECT_EQ(MonthNumber(QDate(2027, 2, 3)), "2");
    EXPECT_EQ(MonthNumber(QDate(2027, 12, 3)), "12");
    EXPECT_EQ(FullWidthDigits(1090), QStringLiteral("１０９０"));
}

TEST(ScriptedHost, TickCountAdvancesInSixtyFourthsOfASecond)
{
    ScriptedHost h;
    const int expected[] = {0, 15, 31, 46, 62, 78};
    for (int e : expected) {
        EXPECT_EQ(h.GetTickCount(), e);
        h.WaitForNextTick();
    }
}

TEST(Desktop, QtTextsAreJapaneseFromTheFirstFolderThatHoldsThem)
{
    QTemporaryDir empty;
    // Without Qt's translations anywhere, its texts stay English.
    EXPECT_FALSE(plat::InstallQtTranslations({QString(), empty.path()}));
    EXPECT_EQ(QColorDialog().windowTitle(), QStringLiteral("Select Color"));

    // The copy shipped in the data folder serves when the system has none.
    ASSERT_TRUE(plat::InstallQtTranslations({empty.path(), QString::fromUtf8(VELDORAN_DATA_DIR)}));
    const QString title = QColorDialog().windowTitle();
    EXPECT_NE(title, QStringLiteral("Select Color"));
    EXPECT_TRUE(std::any_of(title.begin(), title.end(), [](QChar c) { return c.unicode() >= 0x3040; }))
        << "kana or kanji in " << title.toStdString();
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
}

TEST(Desktop, TheProgramIconComesInTheSizesADesktopAsksFor)
{
    plat::SetProgramIcon();
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // Drawn: the middle of the icon is the opaque sea, not a blank.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
        // The very image the build rendered from the SVG, colours and transparency alike.
        const QImage rendered = QImage(QStringLiteral(VELDORAN_ICON_DIR "/veldoran-%1.png").arg(size))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), rendered) << size;
    }
}

// The speed keys by their place: on a layout whose top row types "&", "é", "'" and "_" without
// Shift, and on the keypad with Num Lock off, the keys at the digits' places still read as digits;
// a key at another place keeps its character, and an event with no scan code goes by its character.
TEST(QtHost, DigitKeysGoByTheirPlaceWhateverTheLayoutTypes)
{
    QtHost host(QStringLiteral("test"));
    QWidget target;
    struct Case {
        quint32 scanCode;
        int qtKey;
        int expected;  // the virtual key read as down, or 0 for none of the digits
    };
#if defined(_WIN32)
    const Case cases[] = {
        {0x02, Qt::Key_Ampersand, vk::Digit1}, {0x03, Qt::Key_Eacute, vk::Digit2},
        {0x05, Qt::Key_Apostrophe, vk::Digit4}, {0x09, Qt::Key_Underscore, vk::Digit8},
        {0x4F, Qt::Key_End, vk::Digit1}, {0x50, Qt::Key_Down, vk::Digit2}, {0x4B, Qt::Key_Left, vk::Digit4},
        {0x48, Qt::Key_Up, vk::Digit8},
        {0x148, Qt::Key_Up, vk::Up},          // the arrow, not the keypad's 8
        {0x04, Qt::Key_QuoteDbl, 0},          // the top row's 3
        {0x10, Qt::Key_1, vk::Digit1},        // a layout that types 1 elsewhere
        {0, Qt::Key_4, vk::Digit4},
    };
#else
    const Case cases[] = {
        {10, Qt::Key_Ampersand, vk::Digit1}, {11, Qt::Key_Eacute, vk::Digit2},
        {13, Qt::Key_Apostrophe, vk::Digit4}, {17, Qt::Key_Underscore, vk::Digit8},
        {87, Qt::Key_End, vk::Digit1}, {88, Qt::Key_Down, vk::Digit2}, {83, Qt::Key_Left, vk::Digit4},
        {80, Qt::Key_Up, vk::Digit8},
        {111, Qt::Key_Up, vk::Up},            // the arrow, not the keypad's 8
        {12, Qt::Key_QuoteDbl, 0},            // the top row's 3
        {24, Qt::Key_1, vk::Digit1},          // a layout that types 1 elsewhere
        {0, Qt::Key_4, vk::Digit4},
    };
#endif
    const int digits[] = {vk::Digit1, vk::Digit2, vk::Digit4, vk::Digit8};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan code " << c.scanCode << ", Qt key " << c.qtKey);
        QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::NoModifier, c.scanCode, 0, 0);
        QCoreApplication::sendEvent(&target, &press);
        for (int d : digits)
            EXPECT_EQ(host.KeyDown(d), d == c.expected) << "digit " << char(d);
        if (c.expected && std::find(std::begin(digits), std::end(digits), c.expected) == std::end(digits))
            EXPECT_TRUE(host.KeyDown(c.expected));
        QKeyEvent release(QEvent::KeyRelease, c.qtKey, Qt::NoModifier, c.scanCode, 0, 0);
        QCoreApplication::sendEvent(&target, &release);
        host.KeyDown(c.expected);  // the tap is read once
        EXPECT_FALSE(host.KeyDown(c.expected)) << "released";
    }
}
