#include "platform/RecordFile.h"
#include "platform/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace plat {

RecordReader::RecordReader(QString text) : text_(std::move(text)) {}

static bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
static bool IsLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

void RecordReader::SkipBlanks()
{
    while (pos_ < text_.size() && (IsBlank(text_[pos_]) || (!emptyLinesAreFields_ && IsLineEnd(text_[pos_]))))
        ++pos_;
}

bool RecordReader::AtEnd() const
{
    qsizetype p = pos_;
    while (p < text_.size() && (IsBlank(text_[p]) || (!emptyLinesAreFields_ && IsLineEnd(text_[p]))))
        ++p;
    return p >= text_.size();
}

bool RecordReader::ReadText(QString& out)
{
    SkipBlanks();
    if (pos_ >= text_.size())
        return false;
    out.clear();
    if (emptyLinesAreFields_ && IsLineEnd(text_[pos_])) {
        SkipSeparator();
        return true;
    }
    if (text_[pos_] == u'"') {
        qsizetype close = text_.indexOf(u'"', pos_ + 1);
        if (close < 0)
            close = text_.size();
        out = text_.mid(pos_ + 1, close - pos_ - 1);
        pos_ = std::min(close + 1, text_.size());
        // After the closing quote, anything up to the separator belongs to no field.
        while (pos_ < text_.size() && text_[pos_] != u',' && !IsLineEnd(text_[pos_]))
            ++pos_;
        SkipSeparator();
        return true;
    }
    qsizetype end = pos_;
    while (end < text_.size() && text_[end] != u',' && !IsLineEnd(text_[end]))
        ++end;
    out = text_.mid(pos_, end - pos_);
    while (!out.isEmpty() && IsBlank(out.back()))
        out.chop(1);
    pos_ = end;
    SkipSeparator();
    return true;
}

void RecordReader::SkipSeparator()
{
    if (pos_ >= text_.size())
        return;
    if (text_[pos_] == u'\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n')
        ++pos_;
    ++pos_;
}

bool RecordReader::ReadNumber(double& out, bool* valid)
{
    QString field;
    if (!ReadText(field))
        return false;
    const bool ok = ParseDecimal(field, out);
    if (!ok)
        out = 0;
    if (valid)
        *valid = ok;
    return true;
}

bool ParseDecimal(QStringView text, double& out)
{
    // Digits with at most one period, an optional sign in front and an optional exponent
    // ("1e-05", as earlier versions wrote): "nan", "inf", "infinity", hexadecimal and the like
    // are not numbers here, whatever the C library would make of them.
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    if (i != t.size())
        return false;
    bool ok = false;
    const double value = t.toString().toDouble(&ok);
    // A value too large for a double is no number either.
    if (!ok || !std::isfinite(value))
        return false;
    out = value == 0 ? 0.0 : value;  // no negative zero
    return true;
}

bool RecordReader::ReadLine(QString& out)
{
    if (pos_ >= text_.size())
        return false;
    qsizetype end = pos_;
    while (end < text_.size() && !IsLineEnd(text_[end]))
        ++end;
    out = text_.mid(pos_, end - pos_);
    pos_ = end;
    SkipSeparator();
    return true;
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    RecordReader r(text);
    QString line;
    while (r.ReadLine(line))
        lines << line;
    return lines;
}

QString FormatNumber(double value)
{
    // Plain decimal digits, never an exponent: the shortest fixed-point text that reads back as
    // the same value. A record never holds "nan" or "inf"; such a value is written as 0.
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return QString::fromLatin1(buf, result.ptr - buf);
}

QString FormatRecord(const std::vector<Field>& fields)
{
    QString line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += u',';
        if (const auto* t = std::get_if<QString>(&fields[i]))
            line += u'"' + *t + u'"';
        else
            line += FormatNumber(std::get<double>(fields[i]));
    }
    line += QStringLiteral("\r\n");
    return line;
}

bool ReadFileBytes(const QString& path, QByteArray& out, QString* error, int64_t maxBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    out = maxBytes > 0 ? f.read(maxBytes) : f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Hidden on Linux, and in a form no player's file has, so a temporary left by a save that was
// killed can be removed by the next save without touching anything else.
QString TemporaryPrefix(const QString& path)
{
    const QFileInfo info(path);
    return QLatin1Char('.') + info.fileName() + QStringLiteral(".saving-");
}

void RemoveStaleTemporaries(const QString& path)
{
    const QFileInfo info(path);
    QDir dir = info.dir();
    const QStringList stale =
        dir.entryList({TemporaryPrefix(path) + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale)
        dir.remove(name);
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // Through a temporary file that is flushed before it takes the file's place: a kill, a full
    // disk or a power cut at any moment leaves the complete old or the complete new file.
    RemoveStaleTemporaries(path);
    const QString reason = SaveThroughTemporary(path, bytes);
    if (reason.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return false;
}

}  // namespace plat
