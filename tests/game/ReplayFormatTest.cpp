// The replay file form: what it keeps, how small it is, and what it refuses.
#include "game/Replay.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <functional>
#include <random>

using game::Replay;

namespace {

// Keys held for random stretches of 1 to maxHold frames, as a player presses them.
std::vector<uint8_t> HeldKeys(size_t frames, int maxHold, uint32_t seed)
{
    // The generator is seeded, so the same seed gives the same key course on every run and the
    // sizes and cases below stay fixed.
    std::mt19937 rng(seed);
    std::vector<uint8_t> keys;
    while (keys.size() < frames) {
        // Taking the draw modulo 32 keeps each key state within its five low bits, so any value
        // from 0 to 31 can appear.
        const uint8_t state = uint8_t(rng() % 32);
        // The hold is drawn from 1 to maxHold frames. With maxHold 1 every frame gets a fresh
        // draw, though two neighbouring draws can still match.
        const size_t hold = 1 + rng() % maxHold;
        // std::min cuts the last stretch so the course ends at exactly `frames`. For example, with
        // frames 10, size 8 and hold 5, only 2 keys are added.
        keys.insert(keys.end(), std::min(hold, frames - keys.size()), state);
    }
    return keys;
}

Replay Sample(std::vector<uint8_t> keys = {0, 0, 1, 1, 1, 17, 4})
{
    Replay r;
    r.programVersion = QStringLiteral("4.4.6");
    r.seed = 0xDEADBEEF;
    // The final score is the number of keys, one per frame, as in a recorded game.
    r.finalScore = int32_t(keys.size());
    r.keys = std::move(keys);
    return r;
}

// The file with its body changed and the checksum made to fit again.
QByteArray Resealed(QByteArray bytes, const std::function<void(QByteArray&)>& change)
{
    // The last four bytes are the checksum; removing them first lets `change` edit only the body.
    bytes.chop(4);
    change(bytes);
    // The new checksum is the first four bytes of the body's SHA-256. The altered file therefore
    // passes the checksum, and any refusal must come from the field that was changed.
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(4);
}

// Offsets in a file whose program version is "4.4.6" (five bytes).
constexpr int kFormatAt = 4, kScaleAt = 11, kGlyphAt = 12, kShipAt = 13, kWindAt = 14, kFramesAt = 19,
              kRunsAt = 27;

}  // namespace

TEST(ReplayFormat, KeepsEveryField)
{
    struct Case {
        const char* what;
        Replay replay;
    };
    std::vector<Case> cases;
    cases.push_back({"no frames", Sample({})});
    cases.push_back({"one frame", Sample({31})});
    // Run lengths at the edges of the short form and of each LEB128 byte.
    for (size_t n : {7, 8, 127, 128, 16383, 16384, 300000}) {
        Replay r = Sample(std::vector<uint8_t>(n, 5));
        // The trailing 6 makes the run of 5s end on a different key, so the run is closed at
        // exactly n frames.
        r.keys.push_back(6);
        cases.push_back({"long runs", r});
    }
    // Holds of one frame make runs of length one almost everywhere, which is the least compact
    // input the encoder gets.
    cases.push_back({"every frame different", Sample(HeldKeys(5000, 1, 3))});
    for (double scale : {0.5, 1.0, 1.5, 2.0})
        for (auto [glyph, ship] : {std::pair{16, 16}, {16, 8}, {16, 24}, {24, 16}, {8, 16}, {48, 16}})
            for (double wind : {0.0, 0.5}) {
                Replay r = Sample();
                r.displayScale = scale;
                r.glyphBase = glyph;
                r.shipBase = ship;
                r.windStrength = wind;
                r.seed = uint32_t(glyph * 1000 + ship);
                // Decoding keeps the score as written; it does not check it against the keys.
                r.finalScore = -1;  // not the reader's to judge
                cases.push_back({"settings", r});
            }
    Replay japanese = Sample();
    // Full-width digits and kanji make the version a multi-byte UTF-8 string.
    japanese.programVersion = QStringLiteral("４.４.６ 試験版");
    cases.push_back({"version in Japanese", japanese});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = game::EncodeReplay(c.replay);
        Replay back;
        QString error;
        // ASSERT ends the case on failure, so a record that was never filled is never compared.
        ASSERT_TRUE(game::DecodeReplay(bytes, back, &error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(back, c.replay);
    }
}

TEST(ReplayFormat, LongVersionIsCutAtACharacter)
{
    Replay r = Sample();
    // Each 版 takes three UTF-8 bytes, so a length limit below 33 bytes would fall inside that
    // character. The expected result drops the character whole rather than keeping part of it.
    r.programVersion = QString(30, u'a') + QStringLiteral("版版");  // the first 版 ends at byte 33
    Replay back;
    ASSERT_TRUE(game::DecodeReplay(game::EncodeReplay(r), back));
    EXPECT_EQ(back.programVersion, QString(30, u'a'));
}

TEST(ReplayFormat, TenMinutesOfPlayTakeAFewKilobytes)
{
    // 38,400 frames, keys changing every 1 to 40 frames (about five times a second).
    const Replay r = Sample(HeldKeys(38400, 40, 11));
    const QByteArray bytes = game::EncodeReplay(r);
    // The size is recorded as a test property, so it appears in the test report even when the
    // check passes.
    RecordProperty("bytes", int(bytes.size()));
    EXPECT_LT(bytes.size(), 4096);
    // A game with no key at all is a handful of bytes.
    EXPECT_LT(game::EncodeReplay(Sample(std::vector<uint8_t>(38400, 0))).size(), 40);
}

TEST(ReplayFormat, RefusesDamagedAndForeignFiles)
{
    const QByteArray good = game::EncodeReplay(Sample());
    ASSERT_EQ(good.mid(kRunsAt, 1), QByteArray("\x40", 1));  // two frames of no key
    const QString notReplay = QStringLiteral("リプレイファイルではありません。");
    const QString damaged = QStringLiteral("リプレイファイルが壊れています。");
    const QString badSettings = QStringLiteral("リプレイの設定が正しくありません。");
    struct Case {
        const char* what;
        QByteArray bytes;
        QString reason;  // empty: any
    };
    // Changes one header byte and reseals, so only that field is wrong.
    auto set = [&](int at, char v) { return Resealed(good, [=](QByteArray& b) { b[at] = v; }); };
    // Writes n into the four frame-count bytes, lowest byte first. For example, 6 becomes 06 00 00
    // 00. The sample has 7 keys, so 6 and 8 both disagree with the runs.
    auto frames = [&](uint32_t n) {
        return Resealed(good, [=](QByteArray& b) {
            for (int i = 0; i < 4; ++i)
                b[kFramesAt + i] = char(n >> (8 * i));
        });
    };
    // Cases built with QByteArray directly, such as "a bit flipped" and "a byte added", are not
    // resealed, so the checksum must catch them.
    const Case cases[] = {
        {"empty", QByteArray(), notReplay},
        {"another file", QByteArray("<html>hello</html>"), notReplay},
        {"magic only", QByteArray("VRPL"), damaged},
        {"a bit flipped", QByteArray(good).replace(kRunsAt, 1, "\x41"), damaged},
        {"checksum cut", good.chopped(1), damaged},
        {"a byte added", good + 'x', damaged},
        {"newer format", set(kFormatAt, 2), QStringLiteral("この版では読めないリプレイ形式です（形式 2）。")},
        {"scale 0", set(kScaleAt, 0), badSettings},
        {"scale 2.5", set(kScaleAt, 5), badSettings},
        {"no such mode", set(kGlyphAt, 17), badSettings},
        {"a ship size no mode has with these glyphs", set(kShipAt, 48), badSettings},
        {"wind 2", set(kWindAt, 2), badSettings},
        {"fewer frames than keys", frames(6), damaged},
        {"more frames than keys", frames(8), damaged},
        {"beyond the frame limit", frames(uint32_t(game::kMaxReplayFrames + 1)), QStringLiteral("リプレイが長すぎます（1000000 フレームまで）。")},
        {"a run split in two", Resealed(good, [](QByteArray& b) { b.replace(kRunsAt, 1, QByteArray("\x20\x20", 2)); }), QString()},
        {"zero-length run", Resealed(good, [](QByteArray& b) { b.insert(kRunsAt, QByteArray("\x03\x00", 2)); }), damaged},
        {"short run in the long form", Resealed(good, [](QByteArray& b) { b.replace(kRunsAt, 1, QByteArray("\x00\x02", 2)); }), damaged},
        {"long form with a padding byte", Resealed(good, [](QByteArray& b) { b.replace(kRunsAt, 1, QByteArray("\x00\x82\x00", 3)); }), damaged},
        {"length cut off", Resealed(good, [](QByteArray& b) { b.append('\x00'); }), damaged},
        {"over the size limit", good + QByteArray(game::kMaxReplayBytes, 0), QStringLiteral("リプレイファイルが大きすぎます。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding goes into a record that already holds data, so any write made before the
        // refusal would show in the final comparison.
        Replay r = Sample({9});
        const Replay before = r;
        QString error;
        const bool ok = game::DecodeReplay(c.bytes, r, &error);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        // An empty reason accepts any message, as long as one is given.
        if (!c.reason.isEmpty())
            EXPECT_EQ(error, c.reason);
        EXPECT_EQ(r, before);  // a refused file leaves the record alone
    }
    // Every cut of a good file is refused.
    for (qsizetype n = 0; n < good.size(); ++n) {
        // Every prefix is tried, from the empty file up to one byte short, using the form without
        // an error string.
        Replay r;
        EXPECT_FALSE(game::DecodeReplay(good.first(n), r)) << n;
    }
}
