#pragma once
// The one form shared by every record file of the game (settings, rankings, net lists, glyph
// list, submission template, version list).
//
// Written: fields separated by commas with no blanks, texts in double quotes, numbers plain in
// decimal with a period, one record a line ended by CR LF.
// Read: fields one after another across line ends; blanks before a field are skipped; a field
// that begins with a double quote runs to the next double quote and keeps commas inside it;
// any other field ends at a comma or at the line end.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <variant>
#include <vector>

namespace plat {

class RecordReader {
public:
    explicit RecordReader(QString text);

    // Reads an empty line (or the rest of a line after a comma) as one empty field instead of
    // skipping it, and counts the input as ended only when nothing but blanks remains. The page
    // template and the version list are read this way.
    void SetEmptyLinesAreFields(bool on) { emptyLinesAreFields_ = on; }

    // True when no further field can be read (only blanks and line ends remain).
    bool AtEnd() const;
    // Reads the next field as text; false at the end of the input.
    bool ReadText(QString& out);
    // Reads the next field as a number (".5" and "0.5" alike); false at the end of the input.
    // A field that is not a finite decimal number (text, "nan", "inf", ...) reads as 0 and sets
    // *valid to false when given.
    bool ReadNumber(double& out, bool* valid = nullptr);
    // Reads the rest of the current line whole (no field rules), without its line break.
    bool ReadLine(QString& out);

    qsizetype Position() const { return pos_; }

private:
    void SkipBlanks();
    void SkipSeparator();
    QString text_;
    qsizetype pos_ = 0;
    bool emptyLinesAreFields_ = false;
};

// Splits a text into lines the way a line-by-line read does: CR LF, LF or CR end a line; a
// final line break gives no extra empty line.
QStringList SplitLines(const QString& text);

// A field's text as a finite decimal number: an optional sign, digits with at most one period
// (".5", "0.5", "5."), an optional exponent; blanks around it are allowed. False for anything
// else, "nan" and "inf" included, and for a value too large for a double.
bool ParseDecimal(QStringView text, double& out);

using Field = std::variant<QString, double>;

// One record as written: "a",1,0.5 followed by CR LF.
QString FormatRecord(const std::vector<Field>& fields);
// A number as written in a record: plain decimal digits with a minus sign and a period where
// needed, never an exponent; whole numbers without a decimal point, others with as few digits as
// give the value back.
QString FormatNumber(double value);

// Reads a whole file into bytes; false with a reason when it cannot be read. With maxBytes
// above 0 no more than that many bytes are read, however long the file is.
bool ReadFileBytes(const QString& path, QByteArray& out, QString* error = nullptr, int64_t maxBytes = 0);
// Writes a whole file atomically: the content goes to a hidden temporary file beside it, is
// flushed to the disk and renamed over the old file, so either the new content is complete on
// disk or the old file is left as it was. A temporary left by a save that was killed is removed
// by the next save of the same file. False with the path and the system's reason when it fails.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Puts the file at from in the place of the file at to in one step, replacing the file that is
// there (a plain rename on Windows refuses to). False when the system refuses; nothing moved then.
bool MoveOver(const QString& from, const QString& to);

}  // namespace plat
