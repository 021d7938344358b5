// The record-file field reader on any text: every read ends, moves forward and stays inside the
// text; the control bytes at the front choose which kind of read comes next. Texts and numbers
// the writer produces read back as written.
#include "FuzzCheck.h"
#include "platform/Cp932.h"
#include "platform/RecordFile.h"

#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: its top bit reads empty lines as empty fields, the rest says how many control
    // bytes follow (up to 8); after them comes the file, in CP932.
    const bool emptyLinesAreFields = data[0] & 0x80;
    const size_t nControl = std::min<size_t>((data[0] & 0x7F) % 9, size - 1);
    const uint8_t* control = data + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1 + nControl), qsizetype(size - 1 - nControl));
    const QString text = plat::DecodeCp932(bytes);

    plat::RecordReader r(text);
    r.SetEmptyLinesAreFields(emptyLinesAreFields);
    std::vector<plat::Field> fields;
    qsizetype last = r.Position();
    for (size_t step = 0;; ++step) {
        const int kind = nControl ? control[step % nControl] % 3 : 0;
        bool more = false;
        if (kind == 0) {
            QString t;
            more = r.ReadText(t);
            if (more && !t.contains(u'"'))
                fields.emplace_back(t);
        } else if (kind == 1) {
            double v = 0;
            bool valid = true;
            more = r.ReadNumber(v, &valid);
            FUZZ_CHECK(std::isfinite(v));
            FUZZ_CHECK(valid || v == 0);
            if (more && valid)
                fields.emplace_back(v);
        } else {
            QString line;
            more = r.ReadLine(line);
            FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
        }
        FUZZ_CHECK(r.Position() <= text.size());
        if (!more) {
            FUZZ_CHECK(r.AtEnd());
            break;
        }
        FUZZ_CHECK(r.Position() > last);  // every successful read consumes something
        last = r.Position();
    }
    FUZZ_CHECK(r.AtEnd());

    // What the writer makes of the fields it was given reads back field by field.
    const QString written = plat::FormatRecord(fields);
    plat::RecordReader back(written);
    for (const plat::Field& f : fields) {
        if (const auto* t = std::get_if<QString>(&f)) {
            QString got;
            FUZZ_CHECK(back.ReadText(got));
            FUZZ_CHECK(got == *t);
        } else {
            double got = 0;
            bool valid = false;
            FUZZ_CHECK(back.ReadNumber(got, &valid));
            FUZZ_CHECK(valid && got == std::get<double>(f));
        }
    }
    FUZZ_CHECK(back.AtEnd());
    return 0;
}
