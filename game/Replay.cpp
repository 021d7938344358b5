// The replay file form. All numbers little-endian:
//
//   4  magic "VRPL"
//   1  format version (1)
//   1  length n of the program version, at most kMaxVersionBytes
//   n  the program version, UTF-8
//   1  display scale x 2 (1 to 4)
//   1  base glyph size, 1  base ship size (one of the six game modes)
//   1  wind: 1 on, 0 off
//   4  seed, 4  frame count, 4  final score (signed)
//   .  the key states, run-length coded: one byte per run, the keys in its low five bits and the
//      run length (1 to 7) in its high three; high bits 0 mean the length follows as an unsigned
//      LEB128 number of at most three bytes, 8 or more. Neighbouring runs differ in their keys.
//   4  checksum: the first four bytes of the SHA-256 of everything before it
//
// There is exactly one file form for a replay: the reader refuses every other spelling (a run
// split in two, a length coded longer than needed), so a replay read and written again gives
// the same bytes.
#include "game/Replay.h"

#include "platform/RecordFile.h"
#include "state/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

// A replay plays to one end on every build only without fast-math (see game/CMakeLists.txt).
#if defined(__FAST_MATH__)
#error "the game's code must not be built with fast-math"
#endif

namespace game {

namespace {

constexpr char kMagic[4] = {'V', 'R', 'P', 'L'};
constexpr uint8_t kFormatVersion = 1;
constexpr int kMaxVersionBytes = 32;
constexpr int kChecksumBytes = 4;
constexpr uint8_t kKeyMask = 0x1F;
constexpr int kShortRunMax = 7;

QByteArray Checksum(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(kChecksumBytes);
}

void PutU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char(v >> (8 * i) & 0xFF));
}

// The program version cut to kMaxVersionBytes at a character boundary.
QByteArray VersionBytes(const QString& version)
{
    QByteArray utf8 = version.toUtf8();
    if (utf8.size() > kMaxVersionBytes) {
        qsizetype n = kMaxVersionBytes;
        while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80)  // utf8[n] starts the first character cut off
            --n;
        utf8.truncate(n);
    }
    return utf8;
}

void PutRun(QByteArray& out, uint8_t keys, uint32_t length)
{
    if (length <= kShortRunMax) {
        out.append(char(keys | length << 5));
        return;
    }
    out.append(char(keys));
    do {
        const uint8_t low = length & 0x7F;
        length >>= 7;
        out.append(char(length ? low | 0x80 : low));
    } while (length);
}

// Reads the file form front to back; every read checks that the bytes are there.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}
    bool AtEnd() const { return pos_ == bytes_.size(); }
    bool U8(uint8_t& v)
    {
        if (pos_ + 1 > bytes_.size())
            return false;
        v = uint8_t(bytes_[pos_++]);
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (pos_ + 4 > bytes_.size())
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(bytes_[pos_++])) << (8 * i);
        return true;
    }
    bool Bytes(qsizetype n, QByteArrayView& v)
    {
        if (pos_ + n > bytes_.size())
            return false;
        v = bytes_.sliced(pos_, n);
        pos_ += n;
        return true;
    }

private:
    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

bool Refuse(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace

QByteArray EncodeReplay(const Replay& replay)
{
    QByteArray out;
    out.reserve(64 + qsizetype(replay.keys.size() / 4));
    out.append(kMagic, sizeof kMagic);
    out.append(char(kFormatVersion));
    const QByteArray version = VersionBytes(replay.programVersion);
    out.append(char(version.size()));
    out.append(version);
    out.append(char(int(replay.displayScale * 2)));
    out.append(char(replay.glyphBase));
    out.append(char(replay.shipBase));
    out.append(char(replay.windStrength != 0 ? 1 : 0));
    PutU32(out, replay.seed);
    PutU32(out, uint32_t(replay.keys.size()));
    PutU32(out, uint32_t(replay.finalScore));
    size_t i = 0;
    while (i < replay.keys.size()) {
        const uint8_t keys = replay.keys[i] & kKeyMask;
        size_t j = i + 1;
        while (j < replay.keys.size() && (replay.keys[j] & kKeyMask) == keys)
            ++j;
        PutRun(out, keys, uint32_t(j - i));
        i = j;
    }
    out.append(Checksum(out));
    return out;
}

bool DecodeReplay(const QByteArray& bytes, Replay& replay, QString* error)
{
    if (bytes.size() > kMaxReplayBytes)
        return Refuse(error, QStringLiteral("リプレイファイルが大きすぎます。"));
    if (bytes.size() < qsizetype(sizeof kMagic) || QByteArrayView(bytes).first(sizeof kMagic) != QByteArrayView(kMagic, sizeof kMagic))
        return Refuse(error, QStringLiteral("リプレイファイルではありません。"));
    const QString damaged = QStringLiteral("リプレイファイルが壊れています。");
    if (bytes.size() < qsizetype(sizeof kMagic) + 1 + kChecksumBytes)
        return Refuse(error, damaged);
    const QByteArrayView body = QByteArrayView(bytes).chopped(kChecksumBytes);
    if (Checksum(body) != QByteArrayView(bytes).last(kChecksumBytes))
        return Refuse(error, damaged);

    Reader in(body.sliced(sizeof kMagic));
    uint8_t format = 0;
    in.U8(format);
    if (format != kFormatVersion)
        return Refuse(error, QStringLiteral("この版では読めないリプレイ形式です（形式 %1）。").arg(format));

    Replay r;
    uint8_t versionLength = 0;
    QByteArrayView version;
    if (!in.U8(versionLength) || versionLength > kMaxVersionBytes || !in.Bytes(versionLength, version))
        return Refuse(error, damaged);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    r.programVersion = utf8.decode(version);
    if (utf8.hasError())
        return Refuse(error, damaged);

    uint8_t scale2 = 0, glyphBase = 0, shipBase = 0, wind = 0;
    uint32_t seed = 0, frames = 0, score = 0;
    if (!in.U8(scale2) || !in.U8(glyphBase) || !in.U8(shipBase) || !in.U8(wind) || !in.U32(seed) ||
        !in.U32(frames) || !in.U32(score))
        return Refuse(error, damaged);
    r.displayScale = scale2 / 2.0;
    r.glyphBase = glyphBase;
    r.shipBase = shipBase;
    r.windStrength = wind == 1 ? 0.5 : wind == 0 ? 0 : -1;
    if (!ReplaySettingsKnown(r))
        return Refuse(error, QStringLiteral("リプレイの設定が正しくありません。"));
    if (frames > kMaxReplayFrames)
        return Refuse(error, QStringLiteral("リプレイが長すぎます（%1 フレームまで）。").arg(kMaxReplayFrames));
    r.seed = seed;
    r.finalScore = int32_t(score);

    r.keys.reserve(frames);
    int lastKeys = -1;
    while (!in.AtEnd()) {
        uint8_t head = 0;
        in.U8(head);
        const uint8_t keys = head & kKeyMask;
        uint32_t length = head >> 5;
        if (length == 0) {
            length = 0;
            for (int shift = 0;; shift += 7) {
                uint8_t b = 0;
                if (shift > 14 || !in.U8(b))
                    return Refuse(error, damaged);
                if (b == 0 && shift > 0)  // a length coded longer than needed
                    return Refuse(error, damaged);
                length |= uint32_t(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            if (length <= kShortRunMax)
                return Refuse(error, damaged);
        }
        if (keys == lastKeys || length > frames - r.keys.size())
            return Refuse(error, damaged);
        r.keys.insert(r.keys.end(), length, keys);
        lastKeys = keys;
    }
    if (r.keys.size() != frames)
        return Refuse(error, damaged);
    replay = std::move(r);
    return true;
}

bool ReplaySettingsKnown(const Replay& r)
{
    const double scale = r.displayScale;
    return (scale == 0.5 || scale == 1 || scale == 1.5 || scale == 2) &&
           state::GameModeIndex(r.glyphBase, r.shipBase) >= 0 && (r.windStrength == 0 || r.windStrength == 0.5);
}

bool ReadReplayFile(const QString& path, Replay& replay, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Refuse(error, QStringLiteral("%1: %2").arg(shown, f.errorString()));
    if (f.size() > kMaxReplayBytes)
        return Refuse(error, QStringLiteral("%1: リプレイファイルが大きすぎます。").arg(shown));
    // A file that grows while it is read is still read no further than the limit.
    const QByteArray bytes = f.read(kMaxReplayBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return Refuse(error, QStringLiteral("%1: %2").arg(shown, f.errorString()));
    QString reason;
    if (!DecodeReplay(bytes, replay, &reason))
        return Refuse(error, QStringLiteral("%1: %2").arg(shown, reason));
    return true;
}

bool WriteReplayFile(const QString& path, const QByteArray& fileForm, QString* error)
{
    return plat::WriteFileAtomically(path, fileForm, error);
}

void KeepReplayFiles(const QString& dataDir, const QByteArray& fileForm, bool runBest)
{
    WriteReplayFile(dataDir + QLatin1String(kLastReplayFile), fileForm);
    if (runBest)
        WriteReplayFile(dataDir + QLatin1String(kBestReplayFile), fileForm);
}

}  // namespace game
