// A card's name made safe to show: every shown form stands for one name only.

#include "core/Printable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Printable, EscapesControlsAndBackslashesOnly) {
  const struct {
    const char* label;
    std::string name;
    std::string shown;
  } cases[] = {
      {"recorder name", "E20261215_083012", "E20261215_083012"},
      {"Japanese kept", "E\xE3\x82\xBD\xE8\xA1\xA8", "E\xE3\x82\xBD\xE8\xA1\xA8"},
      {"line break", "E1\n", "E1\\x0A"},
      {"escape sequence", "E\x1B[2J", "E\\x1B[2J"},
      {"NUL inside", std::string("E\0x", 3), "E\\x00x"},
      {"DEL", "E\x7F", "E\\x7F"},
      {"C1 control", "E\xC2\x9B", "E\\u009B"},
      {"U+00A0 is no control", "E\xC2\xA0", "E\xC2\xA0"},
      {"backslash", "E\\x41", "E\\\\x41"},
      {"lone C2 at the end", "E\xC2", "E\xC2"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.name), c.shown) << c.label;
}

// A name holding the escape's own spelling cannot pass for one holding the control.
TEST(Printable, DistinctNamesStayDistinct) {
  const std::string names[] = {"E\x01", "E\\x01", "E\\\\x01", "E\xC2\x81", "E\\u0081"};
  std::set<std::string> shown;
  for (const std::string& name : names) shown.insert(Printable(name));
  EXPECT_EQ(shown.size(), std::size(names));
}
