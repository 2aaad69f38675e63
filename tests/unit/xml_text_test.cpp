// Text made safe for the acquisition record's XML: markup escaped, and every byte that is no
// valid UTF-8 or no character XML 1.0 can hold written as an escape, so a name off a hostile disk
// neither breaks the document nor is lost.
#include "convert/xml_text.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlText, EscapesMarkupBadBytesAndControls) {
    struct Case {
        const char* Why;
        std::string Bytes;
        bool Escaped;
        std::string Expected;
    };
    const Case cases[] = {
        {"plain text", "LETTER.TXT", false, "LETTER.TXT"},
        {"markup", "a<b&c>d'e\"f", false, "a&lt;b&amp;c&gt;d&apos;e&quot;f"},
        {"the end of a CDATA section", "x]]>y", false, "x]]&gt;y"},
        {"bytes that are no UTF-8", "\xFF\xFE", false, "\\xFF\\xFE"},
        {"a sequence cut short", "\xE2\x82", false, "\\xE2\\x82"},
        {"an overlong form", "\xC0\xAF", false, "\\xC0\\xAF"},
        {"a surrogate in UTF-8", "\xED\xA0\x80", false, "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},
        {"C0 controls, tab and line end too", "\x01\t\n\x7F", false, "\\x01\\x09\\x0A\\x7F"},
        {"a NUL", std::string("a\0b", 3), false, "a\\x00b"},
        {"a C1 control", "\xC2\x85", false, "\\u0085"},
        {"a noncharacter XML cannot hold", "\xEF\xBF\xBE", false, "\\uFFFE"},
        {"UTF-8 that is fine", "caf\xC3\xA9 \xF0\x9F\x92\xBE", false,
         "caf\xC3\xA9 \xF0\x9F\x92\xBE"},
        {"a backslash, which begins the escapes", "a\\x41", false, "a\\x5Cx41"},
        {"a name escaped already keeps its escapes", "a\\x01<", true, "a\\x01&lt;"},
    };
    for (const Case& c : cases) {
        std::string out = "[";
        AppendXmlText(out, c.Bytes, c.Escaped);
        EXPECT_EQ(out, "[" + c.Expected) << c.Why;
    }
}

} // namespace
