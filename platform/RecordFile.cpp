#include "platform/RecordFile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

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
    bool ok = false;
    out = field.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(out))
        out = 0;
    if (valid)
        *valid = ok && std::isfinite(out);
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
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    char buf[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value)
            break;
    }
    return QString::fromLatin1(buf);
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

bool ReadFileBytes(const QString& path, QByteArray& out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    out = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    // Unbuffered: a write that does not fit (a full disk, a size limit) fails here. Buffered,
    // it would fail only in the flush inside commit(), which still renames the cut-off file
    // over the old one and reports success.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A short write is retried: the retry is what reports the reason (no space, too large).
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        ok = n > 0;
        done += std::max<qint64>(n, 0);
    }
    QString reason = f.errorString();
    // On the disk before the new name points at it, so a power cut leaves the old or the new file.
    if (ok && ::fsync(f.handle()) != 0) {
        ok = false;
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (ok && !f.commit()) {
        ok = false;
        reason = f.errorString();
    }
    if (!ok && error)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return ok;
}

}  // namespace plat
