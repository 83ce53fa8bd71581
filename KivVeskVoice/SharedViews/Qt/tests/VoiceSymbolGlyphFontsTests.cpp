// Every symbol the windows draw has a glyph in the fonts the package depends on or recommends,
// so none shows as a box on a Debian desktop. The fonts are read from the packages themselves
// (dpkg's list of their files), as the package names them.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QRawFont>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The font packages the package recommends (packaging/CMakeLists.txt), and DejaVu, which Qt's
// font configuration depends on.
std::vector<std::string> fontPackages() {
  const std::string packaging = readText(fs::path(KIV_SOURCE_DIR) / "packaging" / "CMakeLists.txt");
  const std::string setting = "CPACK_DEBIAN_PACKAGE_RECOMMENDS \"";
  std::vector<std::string> packages = {"fonts-dejavu-core"};
  const auto at = packaging.find(setting);
  if (at == std::string::npos) return packages;
  std::stringstream list(packaging.substr(at + setting.size(), packaging.find('"', at + setting.size()) - at - setting.size()));
  std::string package;
  while (std::getline(list, package, ',')) {
    package.erase(0, package.find_first_not_of(' '));
    if (package.starts_with("fonts-")) packages.push_back(package);
  }
  return packages;
}

// The font files an installed package holds; none when it is not installed.
std::vector<std::string> fontFiles(const std::string& package) {
  std::vector<std::string> files;
  std::unique_ptr<FILE, int (*)(FILE*)> listing(::popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r"), ::pclose);
  if (!listing) return files;
  char line[4096];
  while (std::fgets(line, sizeof line, listing.get())) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    const auto extension = fs::path(path).extension();
    if ((extension == ".ttf" || extension == ".otf" || extension == ".ttc") && fs::is_regular_file(path))
      files.push_back(path);
  }
  return files;
}

// Pictographs drawn in colour: only the emoji font has them.
bool isEmoji(char32_t c) { return c >= 0x1F000 || c == 0x2728; }

TEST(VoiceSymbolGlyphFonts, EverySymbolHasAGlyphInThePackagesFonts) {
  testing::offscreenApplication();
  std::vector<std::unique_ptr<QRawFont>> fonts;
  std::set<std::string> installed;
  for (const auto& package : fontPackages()) {
    for (const auto& file : fontFiles(package)) {
      auto font = std::make_unique<QRawFont>(QString::fromStdString(file), 16);
      if (!font->isValid()) continue;
      installed.insert(package);
      fonts.push_back(std::move(font));
    }
  }
  ASSERT_TRUE(installed.contains("fonts-dejavu-core")) << "scripts/setup.sh installs DejaVu";
  ASSERT_TRUE(installed.contains("fonts-noto-cjk")) << "scripts/setup.sh installs Noto CJK";
  const bool emojiFont = installed.contains("fonts-noto-color-emoji");

  // The chips' and rows' characters, and every character of the texts of both tables beyond ASCII.
  std::vector<std::pair<std::string, QString>> shown;
  for (const auto& [name, characters] : voiceSymbolGlyphs()) shown.emplace_back(name, characters);
  shown.emplace_back("(unknown symbol)", voiceSymbolGlyph("no.such.symbol"));
  for (const char* language : {"en", "ja"}) {
    const auto table = nlohmann::json::parse(
        readText(fs::path(KIV_SOURCE_DIR) / "KivVeskVoice" / "Resources" / (std::string(language) + ".lproj") /
                 "Localizable.json"));
    for (const auto& [key, value] : table.items()) shown.emplace_back(key, QString::fromStdString(value.get<std::string>()));
  }
  std::size_t checked = 0;
  for (const auto& [where, characters] : shown) {
    for (const char32_t c : characters.toUcs4()) {
      const auto category = QChar::category(c);
      // Marks, joiners and variation selectors draw nothing of their own.
      if (c < 0x80 || category == QChar::Other_Format || category == QChar::Mark_NonSpacing ||
          category == QChar::Mark_Enclosing || category == QChar::Mark_SpacingCombining ||
          category == QChar::Separator_Space)
        continue;
      if (isEmoji(c) && !emojiFont) continue;  // recommended, and not installed here
      ++checked;
      const bool drawn = std::any_of(fonts.begin(), fonts.end(), [&](const auto& font) { return font->supportsCharacter(c); });
      EXPECT_TRUE(drawn) << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " of " << where
                         << " has no glyph in the package's fonts";
    }
  }
  EXPECT_GT(checked, 1000u);
}

}  // namespace
}  // namespace kiv
