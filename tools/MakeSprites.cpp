// Makes the sprite GIFs of the game: for every glyph of the glyph list a GIF at each glyph size,
// and the three ship characters at their sizes. Each GIF is the character in one colour on pure
// black (RGB 0), in a square of side 1.5 x its size (every size is a multiple of 4, so the side
// is a whole number). The character's em box fills the square's top-left size x size, where the
// game tests collisions; the rest of the square stays black.
//
// Usage: veldoran_make_sprites <glyph list, UTF-8> <output folder>
// Runs on Qt's offscreen platform, so the build needs no display.
#include "platform/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <cstdio>
#include <gif_lib.h>
#include <map>
#include <vector>

namespace {

// The colour of each character (RGB). Characters not listed are drawn in white.
const std::map<QString, QRgb> kColours = {
    {QStringLiteral("岩"), qRgb(0xC8, 0xB4, 0x96)},  // rock: sand grey
    {QStringLiteral("渦"), qRgb(0x60, 0xFF, 0xE0)},  // whirlpool: bright teal
    {QStringLiteral("波"), qRgb(0xF0, 0xF8, 0xFF)},  // wave: foam white
    {QStringLiteral("鮫"), qRgb(0xB0, 0xC0, 0xD0)},  // shark: steel grey
    {QStringLiteral("蛸"), qRgb(0xFF, 0x50, 0x30)},  // octopus: red
    {QStringLiteral("貝"), qRgb(0xFF, 0xD8, 0x40)},  // shellfish: gold
    {QStringLiteral("氷"), qRgb(0xC0, 0xF0, 0xFF)},  // ice: pale blue
    {QStringLiteral("鯨"), qRgb(0x80, 0xA0, 0xFF)},  // whale: blue grey
    {QStringLiteral("礁"), qRgb(0xFF, 0x90, 0xC0)},  // reef: coral pink
    {QStringLiteral("舟"), qRgb(0xFF, 0xFF, 0x60)},  // the ship: yellow
    {QStringLiteral("船"), qRgb(0xFF, 0xFF, 0x60)},
    {QStringLiteral("艦"), qRgb(0xFF, 0xFF, 0x60)},
};

const int kGlyphSizes[] = {4, 8, 12, 16, 24, 32, 36, 48, 72, 96};

struct ShipFile {
    const char16_t* character;
    int sizes[4];
};
const ShipFile kShipFiles[] = {
    {u"舟", {4, 8, 12, 16}},
    {u"船", {8, 16, 24, 32}},
    {u"艦", {12, 24, 36, 48}},
};

const QString kFontFamily = QStringLiteral("IPAGothic");

// The character rendered white on black, antialiased, as one grey level per pixel.
QImage RenderCoverage(const QString& text, int size)
{
    const int side = size * 3 / 2;
    QImage img(side, side, QImage::Format_Grayscale8);
    img.fill(0);
    QFont font(kFontFamily);
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::PreferAntialias);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    QFontMetricsF fm(font);
    // The em box (ascent + descent) is scaled onto the top-left size x size square.
    const double baseline = size * fm.ascent() / (fm.ascent() + fm.descent());
    p.drawText(QPointF(0, baseline), text);
    p.end();
    return img;
}

// Writes a GIF whose palette runs from black (index 0) to the colour (index 255), each pixel's
// grey level picking its index: black stays exactly 0 for the sprites' OR/XOR drawing.
bool WriteGif(const QString& path, const QImage& coverage, QRgb colour)
{
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = GifByteType(qRed(colour) * i / 255);
        colours[i].Green = GifByteType(qGreen(colour) * i / 255);
        colours[i].Blue = GifByteType(qBlue(colour) * i / 255);
    }
    int err = 0;
    const QByteArray name = QFile::encodeName(path);
    GifFileType* gif = EGifOpenFileName(name.constData(), false, &err);
    if (!gif) {
        std::fprintf(stderr, "cannot create %s: %s\n", name.constData(), GifErrorString(err));
        return false;
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = map && EGifPutScreenDesc(gif, coverage.width(), coverage.height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, coverage.width(), coverage.height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(coverage.width());
    for (int y = 0; ok && y < coverage.height(); ++y) {
        const uchar* src = coverage.constScanLine(y);
        for (int x = 0; x < coverage.width(); ++x)
            line[x] = src[x];
        ok = EGifPutLine(gif, line.data(), coverage.width()) == GIF_OK;
    }
    if (map)
        GifFreeMapObject(map);
    if (EGifCloseFile(gif, &err) != GIF_OK)
        ok = false;
    // giflib creates its files readable by their owner only; the sprites are for every player.
    if (ok)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", name.constData());
    return ok;
}

bool MakeSprite(const QString& dir, const QString& character, int size)
{
    const auto c = kColours.find(character);
    const QRgb colour = c != kColours.end() ? c->second : qRgb(0xFF, 0xFF, 0xFF);
    return WriteGif(dir + character + QString::number(size) + QStringLiteral(".GIF"),
                    RenderCoverage(character, size), colour);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <glyph list, UTF-8> <output folder>\n", argv[0]);
        return 2;
    }
    if (!QFontDatabase::families().contains(kFontFamily)) {
        std::fprintf(stderr, "the font IPAGothic is not installed (fonts-ipafont-gothic)\n");
        return 1;
    }
    QByteArray bytes;
    QString reason;
    if (!plat::ReadFileBytes(QString::fromLocal8Bit(argv[1]), bytes, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    plat::RecordReader reader(QString::fromUtf8(bytes));
    double count = 0;
    bool valid = false;
    if (!reader.ReadNumber(count, &valid) || !valid) {
        std::fprintf(stderr, "%s: the first item is not the number of names\n", argv[1]);
        return 1;
    }
    QStringList names;
    for (int n = 0; n < int(count); ++n) {
        QString name;
        if (!reader.ReadText(name)) {
            std::fprintf(stderr, "%s: fewer names than the count\n", argv[1]);
            return 1;
        }
        names << name;
    }

    const QString dir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    bool ok = true;
    for (const QString& name : names)
        for (int size : kGlyphSizes)
            ok = MakeSprite(dir, name, size) && ok;
    for (const ShipFile& ship : kShipFiles)
        for (int size : ship.sizes)
            ok = MakeSprite(dir, QString::fromUtf16(ship.character), size) && ok;
    return ok ? 0 : 1;
}
