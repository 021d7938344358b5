#include "game/SpriteFiles.h"

#include "game/SpriteTransfers.h"
#include "platform/Image.h"
#include "platform/Rounding.h"

#include <QDir>
#include <algorithm>

namespace game {

namespace {

// Loads a sprite file into the scratch box (the picture at its top-left corner, black
// elsewhere) and ORs its top-left square of side 1.5 x size into a box at (100, 100).
bool LoadSpriteInto(state::Program& program, QImage& box, const QString& name, double size,
                    QString* error)
{
    const QString path = SpriteFilePath(program, name, size);
    const QImage picture = plat::LoadImageFile(path);
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("画像ファイル %1 を読み込めません。").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QImage& scratch = program.sprites.scratch;
    scratch.fill(Qt::black);
    plat::BitBlt(scratch, 0, 0, picture.width(), picture.height(), picture, 0, 0, plat::Rop::Copy);
    const double side = 1.5 * size;
    plat::BitBlt(box, kSpriteOrigin, kSpriteOrigin, side, side, scratch, 0, 0, plat::Rop::Paint);
    MeasureInkAhead(box);  // now rather than in the game's first frame
    return true;
}

}  // namespace

QString SpriteFilePath(const state::Program& program, const QString& name, double size)
{
    return program.dataDir + program.settings.fontSubdir + name +
           QString::number(plat::RoundHalfEven(size)) + QStringLiteral(".GIF");
}

QString ShipCharacter(double baseShipSize)
{
    // The game modes give 8, 16 or 24; anything else takes the nearest of the three.
    if (baseShipSize < 12)
        return QStringLiteral("舟");
    if (baseShipSize < 20)
        return QStringLiteral("船");
    return QStringLiteral("艦");
}

void EnsureBackdrop(state::Program& program)
{
    QImage& backdrop = program.sprites.backdrop;
    if (backdrop.isNull()) {
        const double scale = program.settings.displayScale;
        backdrop = plat::NewImage(state::ScaledPixels(state::kFieldWidth, scale),
                                  state::ScaledPixels(state::kFieldHeight, scale), 0);
    }
}

void EnsureSpriteStore(state::Program& program)
{
    EnsureBackdrop(program);
    state::SpriteStore& s = program.sprites;
    if (s.loaded)
        return;
    // The boxes share one black image until each is first written (QImage copies on write): the
    // first game need not fill 24 boxes, most of which its mode never loads.
    const QImage black = plat::NewImage(kSpriteBoxSide, kSpriteBoxSide, 0);
    s.ship = black;
    for (QImage& box : s.glyphs)
        box = black;
    s.scratch = black;
    s.loaded = true;
}

bool LoadSprites(state::Program& program, QString* error)
{
    EnsureSpriteStore(program);
    state::SpriteStore& s = program.sprites;
    const state::Settings& set = program.settings;
    const int glyphs = std::min(program.lists.glyphCount, kMaxLoadedGlyphs);
    for (int i = 1; i <= glyphs && i < program.lists.glyphNames.size(); ++i) {
        s.glyphs[i].fill(Qt::black);
        if (!LoadSpriteInto(program, s.glyphs[i], program.lists.glyphNames[i], set.GlyphSize(), error))
            return false;
    }
    s.ship.fill(Qt::black);
    return LoadSpriteInto(program, s.ship, ShipCharacter(set.shipBase), set.ShipSize(), error);
}

}  // namespace game
