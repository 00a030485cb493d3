// Our own messages in the user's language: catalogs compiled by msgfmt and read back,
// damaged catalogs, the language gettext's variables choose, and the Japanese catalog
// covering every message of the program.

#include "i18n/Translate.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "common/LittleEndian.h"
#include "i18n/MoCatalog.h"
#include "platform/InstallLayout.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

const char* const kPoHeader =
    "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// Compiles `po` with msgfmt into <dir>/<language>/LC_MESSAGES/kolvex.mo.
void Compile(const fs::path& dir, const std::string& language, const std::string& po,
             bool checkFormats = true) {
  const fs::path folder = dir / language / "LC_MESSAGES";
  fs::create_directories(folder);
  WriteText(dir / (language + ".po"), po);
  Strings argv{"msgfmt", "-o", (folder / "kolvex.mo").string(),
               (dir / (language + ".po")).string()};
  if (checkFormats) argv.insert(argv.begin() + 1, "--check-format");
  const ProcessResult r = RunProcess(argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

class Catalogs : public testing::Test {
 protected:
  void TearDown() override { UseLanguages({}, {}); }
  TempDir m_dir;
};

TEST_F(Catalogs, TranslationsOfTheChosenLanguage) {
  Compile(m_dir.Path(), "ja",
          std::string(kPoHeader) +
              "msgid \"failed\"\nmsgstr \"失敗\"\n\n"
              "msgid \"Saved %zu of %zu recordings in %s\"\nmsgstr \"%zu 件を保存（全 %zu 件）: "
              "%s\"\n\n"
              "msgid \"untranslated\"\nmsgstr \"\"\n");
  Compile(m_dir.Path(), "de",
          std::string(kPoHeader) + "msgid \"failed\"\nmsgstr \"fehlgeschlagen\"\n");

  EXPECT_EQ(Translate("failed"), "failed") << "no catalog in use";
  ASSERT_TRUE(UseLanguages({"fr_FR.UTF-8", "ja_JP.UTF-8"}, {m_dir / "missing", m_dir.Path()}));
  EXPECT_EQ(Translate("failed"), "失敗");
  EXPECT_EQ(Translate("untranslated"), "untranslated");
  EXPECT_EQ(Translate("not in the catalog"), "not in the catalog");
  EXPECT_EQ(Format(Translate("Saved %zu of %zu recordings in %s"), size_t{2}, size_t{3}, "/x"),
            "2 件を保存（全 3 件）: /x");

  ASSERT_TRUE(UseLanguages({"de"}, {m_dir.Path()}));
  EXPECT_EQ(Translate("failed"), "fehlgeschlagen");
  // No catalog for the language: English again, not the last catalog.
  EXPECT_FALSE(UseLanguages({"fr"}, {m_dir.Path()}));
  EXPECT_EQ(Translate("failed"), "failed");
  // A language name never leads out of the catalog folders.
  Compile(m_dir / "inner", "x", std::string(kPoHeader) + "msgid \"failed\"\nmsgstr \"escaped\"\n");
  EXPECT_FALSE(UseLanguages({"../ja", "..", "/x"}, {m_dir / "inner"}));
}

// A translation whose printf conversions differ from the English text's would be
// formatted with the wrong arguments: it is never used.
TEST_F(Catalogs, TranslationWithOtherConversionsIsNotUsed) {
  Compile(m_dir.Path(), "ja",
          std::string(kPoHeader) +
              "msgid \"%ld frame(s) were left out\"\nmsgstr \"%s 個\"\n\n"
              "msgid \"cannot rename into place: %s\"\nmsgstr \"名前を変更できません: %s %s\"\n\n"
              "msgid \"100%% of %d\"\nmsgstr \"%d の 100%%\"\n",
          false);
  ASSERT_TRUE(UseLanguages({"ja"}, {m_dir.Path()}));
  EXPECT_EQ(Translate("%ld frame(s) were left out"), "%ld frame(s) were left out");
  EXPECT_EQ(Translate("cannot rename into place: %s"), "cannot rename into place: %s");
  EXPECT_EQ(Translate("100%% of %d"), "%d の 100%%");
}

TEST(PrintfConversions, OfFormats) {
  EXPECT_EQ(PrintfConversions("Saved %zu of %zu in %s"), (Strings{"zu", "zu", "s"}));
  EXPECT_EQ(PrintfConversions("%-5.2f%% %*d %ld %lld"), (Strings{"f", "*d", "ld", "lld"}));
  EXPECT_EQ(PrintfConversions("%1$s"), (Strings{"$s"}));
  EXPECT_EQ(PrintfConversions("no conversions 100%%"), Strings{});
  EXPECT_EQ(PrintfConversions("trailing %"), Strings{""});
}

// A damaged or hostile catalog is refused whole, without reading outside the file.
TEST_F(Catalogs, DamagedCatalogsAreRefused) {
  Compile(m_dir.Path(), "ja", std::string(kPoHeader) + "msgid \"failed\"\nmsgstr \"失敗\"\n");
  const std::vector<uint8_t> good = ReadBytes(m_dir / "ja" / "LC_MESSAGES" / "kolvex.mo");
  MoCatalog catalog;
  ASSERT_TRUE(catalog.Parse(good));
  ASSERT_NE(catalog.Find("failed"), nullptr);

  auto patched = [&good](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
  };
  const struct {
    const char* title;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 28)},
      {"wrong magic", patched(0, 0x12345678)},
      {"unknown major revision", patched(4, 0x00020000)},
      {"count beyond the file", patched(8, 0x10000000)},
      {"originals table beyond the file", patched(12, 0xFFFFFFF0)},
      {"translations table beyond the file", patched(16, 0xFFFFFFF0)},
      {"a string beyond the file",
       patched(ReadLittleEndian<uint32_t>(good.data() + 12) + 12, 0xFFFFFF00)},
      {"a string longer than the file",
       patched(ReadLittleEndian<uint32_t>(good.data() + 16) + 8, 0x7FFFFFFF)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(catalog.Parse(c.bytes)) << c.title;
    EXPECT_EQ(catalog.Find("failed"), nullptr) << c.title;
  }

  // A catalog in another character set would give the window text it cannot show.
  Compile(m_dir / "latin1", "de",
          "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
          "msgid \"failed\"\nmsgstr \"fehlgeschlagen\"\n");
  EXPECT_FALSE(catalog.LoadFile(m_dir / "latin1" / "de" / "LC_MESSAGES" / "kolvex.mo"));
  EXPECT_FALSE(catalog.LoadFile(m_dir / "missing.mo"));
}

TEST(Languages, FolderNamesOfALocale) {
  EXPECT_EQ(LanguageFolderNames("ja_JP.UTF-8@kana"),
            (Strings{"ja_JP.UTF-8@kana", "ja_JP.UTF-8", "ja_JP", "ja"}));
  EXPECT_EQ(LanguageFolderNames("ja_JP.UTF-8"), (Strings{"ja_JP.UTF-8", "ja_JP", "ja"}));
  EXPECT_EQ(LanguageFolderNames("ja"), Strings{"ja"});
}

// gettext's rule: the locale comes from LC_ALL, else LC_MESSAGES, else LANG; the C
// locale means English; LANGUAGE, a list, goes before the locale.
TEST(Languages, ChosenFromTheVariables) {
  const struct {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* system;
    Strings expected;
  } cases[] = {
      {"", "", "", "ja_JP.UTF-8", "", {"ja_JP.UTF-8"}},
      {"", "", "ja_JP.UTF-8", "C", "", {"ja_JP.UTF-8"}},
      {"", "C", "ja_JP.UTF-8", "ja_JP.UTF-8", "", {}},
      {"", "C.UTF-8", "", "ja_JP.UTF-8", "", {}},
      {"", "", "POSIX", "ja_JP.UTF-8", "", {}},
      {"de:ja", "", "", "en_US.UTF-8", "", {"de", "ja", "en_US.UTF-8"}},
      {"ja::fr", "", "", "C", "", {}},
      {"", "", "", "", "", {}},
      {"", "", "", "", "ja_JP", {"ja_JP"}},  // Windows: the interface language
      {"", "", "", "C", "ja_JP", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageLanguages(c.language, c.lcAll, c.lcMessages, c.lang, c.system), c.expected)
        << c.language << "|" << c.lcAll << "|" << c.lcMessages << "|" << c.lang << "|" << c.system;
  }
}

// Every message of the program has its Japanese translation: what xgettext finds in
// the sources is all in po/ja.po, translated, and msgfmt accepts the catalog.
TEST(JapaneseCatalog, CoversEveryMessage) {
#ifdef _WIN32
  // The sources and the catalog are the same for every build; the Linux build checks them
  // with the gettext tools, which a Windows program cannot hand its paths to.
  GTEST_SKIP() << "checked by the Linux build";
#endif
  TempDir dir;
  const fs::path pot = dir / "kolvex.pot";
  const fs::path source = KOLVEX_SOURCE_DIR;
  ProcessResult r = RunProcess({(source / "scripts" / "update-po").string(), pot.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunProcess({"msgcmp", (source / "po" / "ja.po").string(), pot.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunProcess({"msgfmt", "--check", "--statistics", "-o", (dir / "ja.mo").string(),
                  (source / "po" / "ja.po").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("untranslated"))) << r.err;
  EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("fuzzy"))) << r.err;
}

// The window's texts go through Translate() like every other folder's: a wx _() would
// look in a catalog the window no longer loads and show the English text.
TEST(JapaneseCatalog, TheWindowUsesTheOneTranslationCall) {
#ifdef _WIN32
  GTEST_SKIP() << "checked by the Linux build: the sources are the same";
#endif
  const std::regex wxCall(R"((^|[^A-Za-z0-9_])_\()");
  for (const auto& entry : fs::directory_iterator(fs::path(KOLVEX_SOURCE_DIR) / "app")) {
    const std::string text = ReadText(entry.path());
    EXPECT_FALSE(std::regex_search(text, wxCall)) << entry.path();
  }
}

// The catalog the build compiled is found where the programs in the build's bin folder
// look for it (<build>/share/locale on Linux, beside them in bin\locale on Windows).
TEST_F(Catalogs, TheBuiltCatalogIsFoundBesideThePrograms) {
  const fs::path folder = MessageCatalogFolder(KOLVEX_BIN_DIR);
  ASSERT_TRUE(UseLanguages({"ja_JP.UTF-8"}, {folder})) << "looked in " << folder;
  EXPECT_EQ(Translate("the card was removed"), "カードが取り外されました");
}

}  // namespace
