// The English "Localizable" table that ships with the program rewords, for this desktop, texts
// the program shows. Every key must be one of those texts exactly (a key that matches none is
// a rewording that never shows), every value must be a sentence, and a value must take the
// same arguments as its key.
#include "common/TextUnits.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDirectory = KIV_SOURCE_DIR;
const fs::path kResources = kSourceDirectory / "KivVeskVoice" / "Resources";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Every string literal of one C++ source, as the compiler joins and decodes it: adjacent
// literals (across white space and comments) make one text, escapes are decoded, comments and
// character literals are skipped. Raw strings are taken as written.
std::vector<std::string> stringLiterals(const std::string& s) {
  std::vector<std::string> out;
  std::string current;
  bool inLiteral = false;  // a literal was read and may still be continued
  auto flush = [&] {
    if (inLiteral) out.push_back(current);
    current.clear();
    inLiteral = false;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      i = s.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i = s.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '\'') {  // a character literal; a digit separator is harmless here
      flush();
      ++i;
      while (i < s.size() && s[i] != '\'' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
      const std::size_t open = s.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string closing = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = s.find(closing, open + 1);
      if (end == std::string::npos) break;
      current += s.substr(open + 1, end - open - 1);
      inLiteral = true;
      i = end + closing.size();
      continue;
    }
    if (c != '"') {
      flush();
      ++i;
      continue;
    }
    ++i;
    while (i < s.size() && s[i] != '"') {
      if (s[i] != '\\') {
        current.push_back(s[i++]);
        continue;
      }
      const char e = s[i + 1];
      auto hex = [&](std::size_t at, std::size_t n) { return static_cast<char32_t>(std::stoul(s.substr(at, n), nullptr, 16)); };
      switch (e) {
        case 'n': current.push_back('\n'); i += 2; break;
        case 't': current.push_back('\t'); i += 2; break;
        case 'u': appendScalar(current, hex(i + 2, 4)); i += 6; break;
        case 'U': appendScalar(current, hex(i + 2, 8)); i += 10; break;
        default: current.push_back(e); i += 2;
      }
    }
    ++i;
    inLiteral = true;
  }
  flush();
  return out;
}

// Reads every source of the program: every .cpp and .h outside tests, benchmarks, fuzzers, test
// support and build folders.
void forEachProgramSource(const std::function<void(const std::string&)>& read) {
  const std::set<std::string> skipped = {"tests", "bench", "fuzz", "testsupport", "scripts", ".git"};
  for (auto it = fs::recursive_directory_iterator(kSourceDirectory); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename().string();
    if (it->is_directory() && (skipped.contains(name) || name.starts_with("build"))) {
      it.disable_recursion_pending();
      continue;
    }
    const auto extension = it->path().extension();
    if (it->is_regular_file() && (extension == ".cpp" || extension == ".h")) read(readFile(it->path()));
  }
}

// The texts of the program: the literals of every source.
const std::set<std::string>& programTexts() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> found;
    forEachProgramSource([&](const std::string& source) {
      for (auto& text : stringLiterals(source)) found.insert(std::move(text));
    });
    return found;
  }();
  return texts;
}

// The keys the program looks up where it shows a text: the literals of the key argument of
// every VoiceL10n::format, lookup and formatCount call, and of the chat page's tr() (both keys
// of a ternary count). Keys kept in variables or tables are not among them.
const std::set<std::string>& shownKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> found;
    const std::vector<std::pair<std::string, bool>> calls = {
        {"VoiceL10n::format(", false}, {"VoiceL10n::lookup(", false}, {"VoiceL10n::formatCount(", true}, {" tr(", false}};
    forEachProgramSource([&](const std::string& source) {
      for (const auto& [call, everyArgument] : calls) {
        for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
          // The argument runs to the first comma outside brackets (formatCount: to the closing
          // parenthesis, its keys being its last two arguments).
          std::size_t i = at + call.size();
          int depth = 0;
          for (; i < source.size(); ++i) {
            const char c = source[i];
            if (c == '"' || c == '\'') {
              for (++i; i < source.size() && source[i] != c; ++i) i += source[i] == '\\';
            } else if (c == '(' || c == '[' || c == '{') {
              ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
              if (depth-- == 0) break;
            } else if (c == ',' && depth == 0 && !everyArgument) {
              break;
            }
          }
          const std::size_t start = at + call.size();
          for (auto& text : stringLiterals(source.substr(start, i - start))) found.insert(std::move(text));
        }
      }
    });
    return found;
  }();
  return keys;
}

// The conversions of a format in order ("%@", "%d", "%1$@", ...), "%%" left out.
std::vector<std::string> conversions(const std::string& format) {
  std::vector<std::string> out;
  for (std::size_t i = format.find('%'); i != std::string::npos; i = format.find('%', i)) {
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("0123456789$.-+ #*hlqLztj").find(format[j]) != std::string_view::npos) ++j;
    if (j < format.size() && format[j] != '%') out.push_back(format.substr(i, j - i + 1));
    i = j + 1;
  }
  return out;
}

TEST(EnglishLocalizableTableTest, TheScannerReadsLiteralsAsTheCompilerJoinsThem) {
  const std::string source =
      "f(\"Hold %@ \" // comment\n  \"then release.\"); g('\"'); h(\"a\\u00B7b\\n\", \"x\");\n"
      "/* \"not a text\" */ auto r = R\"(raw \"quoted\")\";";
  EXPECT_EQ(stringLiterals(source),
            (std::vector<std::string>{"Hold %@ then release.", "a·b\n", "x", "raw \"quoted\""}));
}

// The tables the program ships: the English one of the Linux wording and the Japanese one.
const std::vector<std::string> kShippedTables = {"en", "ja"};

TEST(EnglishLocalizableTableTest, EveryEntryRewordsAShownTextWithTheSameArguments) {
  for (const auto& language : kShippedTables) {
    const auto path = VoiceL10n::tablePath(kResources, language);
    const auto table = nlohmann::json::parse(readFile(path));
    ASSERT_TRUE(table.is_object());
    ASSERT_FALSE(table.empty());
    const auto& texts = programTexts();
    for (const auto& [key, value] : table.items()) {
      SCOPED_TRACE(language + ": " + key);
      EXPECT_TRUE(texts.contains(key)) << "no program text is this key";
      ASSERT_TRUE(value.is_string());
      const auto text = value.get<std::string>();
      EXPECT_NE(text.find_first_not_of(" \t\n"), std::string::npos) << "empty value";
      EXPECT_NE(text, key) << "an entry that changes nothing";
      EXPECT_EQ(conversions(text), conversions(key));
    }
  }
}

TEST(EnglishLocalizableTableTest, IsOneObjectSortedByKeyWithOneEntryPerLine) {
  // Branches that add entries then merge line by line.
  for (const auto& language : kShippedTables) {
    SCOPED_TRACE(language);
    std::istringstream lines(readFile(VoiceL10n::tablePath(kResources, language)));
    std::string line;
    std::vector<std::string> keys;
    std::getline(lines, line);
    EXPECT_EQ(line, "{");
    while (std::getline(lines, line) && line != "}") {
      std::string entry = line;
      if (entry.ends_with(",")) entry.pop_back();
      const auto pair = nlohmann::json::parse("{" + entry + "}");
      ASSERT_EQ(pair.size(), 1u) << line;
      keys.push_back(pair.begin().key());
    }
    EXPECT_EQ(line, "}");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
}

// A Japanese user reads Japanese on every screen: each key the program shows has an entry in
// the Japanese table, unless it holds nothing to translate (only conversions, digits and signs)
// or is a name a Japanese desktop also writes in Latin letters.
TEST(EnglishLocalizableTableTest, EveryShownKeyHasAJapaneseEntry) {
  const std::set<std::string> keptAsWritten = {"KivVoice", "Conductor", "Alt",   "Backspace", "Ctrl",
                                               "Enter",    "Escape",    "Num Lock", "Shift", "Space",
                                               "Super",    "Tab"};
  const auto table = nlohmann::json::parse(readFile(VoiceL10n::tablePath(kResources, "ja")));
  const auto& keys = shownKeys();
  ASSERT_GT(keys.size(), 500u) << "the call sites were not found";
  EXPECT_TRUE(keys.contains("No editable field is focused. Your result is still available."));
  EXPECT_TRUE(keys.contains("%d app"));
  for (const auto& key : keys) {
    std::string words = key;
    for (const auto& conversion : conversions(key)) words.erase(words.find(conversion), conversion.size());
    for (const std::string_view sign : {"\u00B7", "\u2014", "\u2026", "\u201C", "\u201D", "\u00B0"}) {
      for (auto at = words.find(sign); at != std::string::npos; at = words.find(sign)) words.erase(at, sign.size());
    }
    const bool hasWords = std::any_of(words.begin(), words.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    });
    if (!hasWords || keptAsWritten.contains(key)) continue;
    EXPECT_TRUE(table.contains(key)) << "no Japanese entry for: " << key;
  }
}

// Every text the program may show, read in three languages, is free of the other system's words.
// "Every text" is every literal of the program's sources and every string of its resource files:
// more than is shown, so the texts that are never shown are named below with the reason.
TEST(EnglishLocalizableTableTest, NoShownTextNamesTheOtherSystemInAnyLanguage) {
  // Words of the other system; a word matches whole (no letter or digit right before or after).
  const std::vector<std::string_view> otherSystem = {
      "Mac",        "macOS",     "Apple",          "Finder",         "Safari",        "EventKit",
      "WeatherKit", "ShazamKit", "AirPods",        "Spotlight",      "NSWorkspace",   "Core Audio",
      "Shortcuts",  "fn",        "System Settings", "Right Command", "Left Command", "Command key",
      "Command-",   "Option-",   "\u2318",         "\u2325"};
  auto wordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  auto namesTheOtherSystem = [&](const std::string& text) -> std::optional<std::string_view> {
    for (const auto word : otherSystem) {
      for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto end = at + word.size();
        const bool startsWord = at == 0 || !wordChar(text[at - 1]) || !wordChar(word.front());
        const bool endsWord = end == text.size() || !wordChar(text[end]) || !wordChar(word.back());
        if (startsWord && endsWord) return word;
      }
    }
    return std::nullopt;
  };
  // Never shown: the keys the catalog hears (spoken aliases, which keep the names people say),
  // the other system's application identifiers and paths, and a stand-in key name for tests.
  const std::set<std::string> neverShown = {
      "Finder 실행", "Finder 열어", "Safari 실행", "Safari 열어", "abre Finder", "abre Safari", "inicia Finder",
      "inicia Safari", "lance Finder", "lance Safari", "ouvre Finder", "ouvre Safari", "starte Finder",
      "starte Safari", "öffne Finder", "öffne Safari", "Finderを開いて", "Finderを起動して", "Safariを開いて",
      "Safariを起動して", "打开Safari", "启动Safari", "fn"};
  // Brands a Linux user also uses: links to their web pages.
  const std::set<std::string> keptBrands = {"Open in Apple Music"};
  // GNOME's own settings, quoted as GNOME labels them ("Custom Shortcuts").
  const std::set<std::string> gnomeLabels = {
      "On GNOME, add it under Settings \u2192 Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts "
      "\u2192 +: name \u201CKivVoice dictation\u201D, command \u201C%@ --dictation toggle\u201D, shortcut Super+D (or a "
      "key of your choice). Hold it to talk. KivVoice changes none of these settings itself."};
  auto identifier = [](const std::string& text) {
    return text.starts_with("/") || text.starts_with("com.apple.") || text.starts_with("ru.keepcoder.");
  };
  std::set<std::string> texts = programTexts();
  for (const auto& entry : fs::directory_iterator(kResources)) {
    if (entry.path().extension() != ".json") continue;
    const auto json = nlohmann::json::parse(readFile(entry.path()));
    std::vector<const nlohmann::json*> pending = {&json};
    while (!pending.empty()) {
      const auto* node = pending.back();
      pending.pop_back();
      if (node->is_string()) texts.insert(node->get<std::string>());
      if (!node->is_structured()) continue;  // a primitive iterates as itself
      for (const auto& child : *node) pending.push_back(&child);
    }
  }
  for (const char* locale : {"en_US", "de_DE", "ja_JP"}) {
    SCOPED_TRACE(locale);
    ASSERT_TRUE(VoiceL10n::start(kResources, locale, {locale}));
    EXPECT_NE(VoiceL10n::format("Right Command"), "Right Command") << "the keys never show while a table exists";
    for (const auto& text : texts) {
      if (neverShown.contains(text) || keptBrands.contains(text) || gnomeLabels.contains(text) || identifier(text))
        continue;
      const std::string shown = VoiceL10n::lookup(text);
      const auto word = namesTheOtherSystem(shown);
      EXPECT_FALSE(word.has_value()) << *word << " in\nshown: " << shown << "\nkey: " << text;
    }
  }
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
}

}  // namespace
}  // namespace kiv
