// A message line naming a folder: broken only right after a separator, and only where the
// line would be wider than a message box shows whole, counting a wide character as two.

#include "core/FolderLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FolderLine, BreaksOnlyAfterASeparatorWhereTheLineIsTooWide) {
  const struct {
    const char* what;
    std::string before, folder, after;
    int columns;
    std::string expected;
  } cases[] = {
      {"fits: unchanged", "保存先「", "/home/u/VarevOzi", "」", 48, "保存先「/home/u/VarevOzi」"},
      {"Windows separators", "at ", "C:\\Users\\someone\\VarevOzi\\", ".", 20,
       "at C:\\Users\\someone\\\nVarevOzi\\."},
      // 保存先「 takes 8 columns: "/aaaa/" fits in 16, "bbbb/" not any more.
      {"wide characters count two", "保存先「", "/aaaa/bbbb/cccc", "」", 16,
       "保存先「/aaaa/\nbbbb/cccc」"},
      {"the closing text stays with the last name", "", "/aaaa/bbbb", "」 end", 12,
       "/aaaa/\nbbbb」 end"},
      {"a name wider than a line stays whole", "", "/a/" + std::string(30, 'n') + "/b", "", 10,
       "/a/\n" + std::string(30, 'n') + "/\nb"},
      {"the first name stays with the text before", "a long text before ", "folder/x", "", 10,
       "a long text before folder/\nx"},
      {"no folder", "before ", "", " after", 5, "before  after"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderLine(c.before, c.folder, c.after, c.columns), c.expected) << c.what;
  }
}

TEST(FolderLine, ColumnsOfNarrowAndWideText) {
  EXPECT_EQ(TextColumns("VarevOzi"), 8);
  EXPECT_EQ(TextColumns("フォルダー"), 10);
  EXPECT_EQ(TextColumns("映像 a「」"), 10);
  EXPECT_EQ(TextColumns("ＡＢ"), 4);  // full-width forms
  EXPECT_EQ(TextColumns("\xE9"), 1);  // a byte that begins no sequence
}

}  // namespace
