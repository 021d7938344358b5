// The parts of a request the site reads itself: form bodies (urlencoded and multipart), the
// addresses senders are counted by, and the fields of a log line.
#include "site/http/Http.h"
#include "site/submissions/FormBodies.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Each case gives the parser only the boundary that MultipartBoundary finds in the content type,
// and expects the named parts in body order with their bytes untouched.
TEST(RequestPartsTest, MultipartBodiesGiveTheirNamedPartsByteForByte)
{
    // One content type and body with the fields expected from them; `what` names the case in a
    // failure message.
    struct Case {
        const char* what;
        std::string contentType;
        std::string body;
        Fields fields;
    };
    // The second part's header uses a lower-case field name and an unquoted name, and its value
    // holds a CRLF and the delimiter text not at a line start, so only a full CRLF followed by
    // '--XyZ' ends a part.
    const std::string twoParts = "--XyZ\r\n"
                                 "Content-Disposition: form-data; name=\"LANK2\"\r\n\r\n"
                                 "1234\x82\xa0\r\n"
                                 "--XyZ\r\n"
                                 "content-disposition: form-data; name=REPLAY\r\n"
                                 "Content-Type: text/plain\r\n\r\n"
                                 "AB\r\nC--XyZ-\r\n"
                                 "--XyZ--\r\n";
    const Case cases[] = {
        {"two parts, one holding a line break and a near-delimiter", "multipart/form-data; boundary=XyZ", twoParts,
         {{"LANK2", "1234\x82\xa0"}, {"REPLAY", "AB\r\nC--XyZ-"}}},
        {"a quoted boundary, a preamble and an empty part", "Multipart/Form-Data; charset=x; boundary=\"a b\"",
         "ignored preamble\r\n--a b\r\nContent-Disposition: form-data; name=\"_charset_\"\r\n\r\n\r\n--a b--",
         {{"_charset_", ""}}},
        {"a part without a name is skipped; filename does not pass for name", "multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\nfile\r\n"
         "--B\r\nContent-Disposition: form-data; filename=\"LANK2\"; name=\"REPLAY\"\r\n\r\nr\r\n--B--",
         {{"REPLAY", "r"}}},
        {"a body cut before its closing delimiter keeps the whole parts", "multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2",
         {{"a", "1"}}},
        {"no boundary at all", "multipart/form-data", twoParts, {}},
        {"another type", "application/x-www-form-urlencoded; boundary=XyZ", twoParts, {}},
    };
    for (const Case& c : cases) {
        const std::string boundary = site::MultipartBoundary(c.contentType);
        // The parser is reached only with a nonempty boundary, so the last two cases check
        // MultipartBoundary alone.
        EXPECT_EQ(boundary.empty() ? Fields{} : site::ParseMultipartBody(c.body, boundary), c.fields) << c.what;
    }
}

TEST(RequestPartsTest, UrlencodedBodiesUndoTheirEscapes)
{
    // Traced: '%82%a0' gives two raw bytes and '+' a space, the empty pair between '&&' is
    // dropped, '%2B' and '%3D' give '+' and '=', escapes with non-hex or too few digits are kept
    // as written, and a name with no '=' gets an empty value.
    EXPECT_EQ(site::ParseFormBody("LANK2=12%82%a0+x&&REPLAY=a%2Bb%3D&bad=%zz%4&flag"),
              (Fields{{"LANK2", "12\x82\xa0 x"}, {"REPLAY", "a+b="}, {"bad", "%zz%4"}, {"flag", ""}}));
}

TEST(RequestPartsTest, SendersAreCountedByAddressAndIpv6ByItsSlash64)
{
    // IPv4 and IPv4-mapped addresses group as the dotted address, and other IPv6 as their first 64
    // bits in canonical form, so addresses that differ only in the low 64 bits share a group.
    // Anything not a bare address, even with a trailing space, gives an empty group.
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::ffff:10.1.2.3", "10.1.2.3"},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:0db8:0001:0002:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"1.2.3.4 ", ""},
        {"evil\n1.2.3.4", ""},
        {"", ""},
    };
    for (const auto& [address, group] : cases)
        EXPECT_EQ(site::http::AddressGroup(address), group) << address;
    // The canonical form lowercases hex digits, drops leading zeros and folds the zero run into
    // '::'.
    EXPECT_EQ(site::http::CanonicalAddress("2001:0DB8::0001"), "2001:db8::1");
}

TEST(RequestPartsTest, LogFieldsCannotEndALineOrSplitIntoTwo)
{
    // Space, backslash, line break, DEL and bytes above 0x7f each become '\x' and two lower-case
    // hex digits. Escaping the backslash itself keeps the escaped form unambiguous.
    EXPECT_EQ(site::http::LogField("/a\nb c\\d\x7f\xe3\x81\x82"), "/a\\x0ab\\x20c\\x5cd\\x7f\\xe3\\x81\\x82");
    // An empty field is written as '-' so that it still takes a place on the line.
    EXPECT_EQ(site::http::LogField(""), "-");
}

}  // namespace
