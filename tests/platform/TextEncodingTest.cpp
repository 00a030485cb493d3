// The device library's code page to UTF-8: names from the card become window texts,
// terminal lines and file names, so every byte sequence must give valid UTF-8 and keep
// each character whole.

#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Conversion {
  const char* what;
  std::string cp932;
  std::string utf8;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.what; }

class Cp932Text : public testing::TestWithParam<Conversion> {};

const Conversion kConversions[] = {
    {"Empty", "", ""},
    {"AsciiName", "E20261215_101500", "E20261215_101500"},
    {"BackslashAloneStaysABackslash", "E\\x", "E\\x"},
    {"TrailByte5CStaysInItsCharacter",
     "E\x83\x5C"
     "01",
     "Eソ01"},                                 // ソ
    {"AnotherTrailByte5C", "\x95\x5C", "表"},  // 表
    {"HalfWidthKana", "\xB1", "ｱ"},
    {"Hiragana", "\x82\xA0", "あ"},
    {"WindowsExtensionRow13", "\x87\x40", "①"},                   // NEC special characters
    {"WindowsTildeMapping", "\x81\x60", "～"},                    // U+FF5E, not the wave dash
    {"UserDefinedAreaIsPrivateUse", "\xF0\x40", "\xEE\x80\x80"},  // U+E000
    {"LoneLeadByteAtTheEnd", "E\x83", "E\xEF\xBF\xBD"},
    {"LeadByteWithoutTrailKeepsTheNextCharacter", "\x83 x", "\xEF\xBF\xBD x"},
    {"UndefinedByte80",
     "E\x80"
     "1",
     "E\xEF\xBF\xBD"
     "1"},
    {"UndefinedByteA0", "\xA0", "\xEF\xBF\xBD"},
    {"UndefinedByteFD", "\xFD", "\xEF\xBF\xBD"},
    {"UndefinedByteFF", "E\xFF\xFF", "E\xEF\xBF\xBD\xEF\xBF\xBD"},  // one U+FFFD per byte
};

TEST_P(Cp932Text, BecomesUtf8) {
  const Conversion& c = GetParam();
  EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Cp932Text, testing::ValuesIn(kConversions),
                         [](const testing::TestParamInfo<Conversion>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
