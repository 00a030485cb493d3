// mkcard MANIFEST OUT.img: writes a card image for the stand-in device library.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ruvlib/CardBuilder.h"
#include "ruvlib/ManifestParser.h"

namespace {

// A bare file name has an empty parent path, so "." stands in for it: "cards/a.txt" gives "cards",
// while "a.txt" gives ".".
std::string FolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
  return folder.empty() ? "." : folder.u8string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkcard MANIFEST OUT.img\n");
    return 2;
  }
  const std::string manifestPath = argv[1];
  const std::string outPath = argv[2];
  std::ifstream in(manifestPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkcard: cannot open %s\n", manifestPath.c_str());
    return 1;
  }
  std::ostringstream text;
  // The whole manifest is read before parsing, in binary mode so line endings reach the parser
  // unchanged.
  text << in.rdbuf();
  try {
    // Parsing finishes before the builder is given outPath, so a manifest that fails to parse
    // never gets as far as the output.
    const card::CardManifest manifest = card::ParseManifest(text.str(), FolderOf(manifestPath));
    card::BuildCardImage(manifest, outPath);
  } catch (const card::ManifestError& e) {
    // Only a positive line number is printed; otherwise the message goes out without a position.
    if (e.Line() > 0) {
      std::fprintf(stderr, "mkcard: %s:%d: %s\n", manifestPath.c_str(), e.Line(), e.what());
    } else {
      std::fprintf(stderr, "mkcard: %s\n", e.what());
    }
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkcard: %s\n", e.what());
    return 1;
  }
  return 0;
}
