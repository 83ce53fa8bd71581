// The English "Localizable" table that ships with the program rewords, for this desktop, texts
// the program shows. Every key must be one of those texts exactly (a key that matches none is
// a rewording that never shows), every value must be a sentence, and a value must take the
// same arguments as its key.
#include "common/TextUnits.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
// support and build folders, with its path.
void forEachProgramSource(const std::function<void(const fs::path&, const std::string&)>& read) {
  const std::set<std::string> skipped = {"tests", "bench", "fuzz", "testsupport", "scripts", ".git"};
  for (auto it = fs::recursive_directory_iterator(kSourceDirectory); it != fs::recursive_directory_iterator(); ++it) {
    const auto name = it->path().filename().string();
    if (it->is_directory() && (skipped.contains(name) || name.starts_with("build"))) {
      it.disable_recursion_pending();
      continue;
    }
    const auto extension = it->path().extension();
    if (it->is_regular_file() && (extension == ".cpp" || extension == ".h")) read(it->path(), readFile(it->path()));
  }
}

const std::map<fs::path, std::string>& programSources() {
  static const std::map<fs::path, std::string> sources = [] {
    std::map<fs::path, std::string> read;
    forEachProgramSource([&](const fs::path& path, const std::string& source) { read.emplace(path, source); });
    return read;
  }();
  return sources;
}

// The sources without their comments (blanked, so positions stay), for following keys: a
// comment's brackets and semicolons are no code.
std::string withoutComments(const std::string& s) {
  std::string out = s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      for (++i; i < out.size() && out[i] != quote && out[i] != '\n'; ++i) i += out[i] == '\\';
    } else if (out.compare(i, 2, "//") == 0) {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const auto end = std::min(out.find("*/", i + 2), out.size() - 2) + 2;
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
    }
  }
  return out;
}

const std::map<fs::path, std::string>& programCode() {
  static const std::map<fs::path, std::string> code = [] {
    std::map<fs::path, std::string> stripped;
    for (const auto& [path, source] : programSources()) stripped.emplace(path, withoutComments(source));
    return stripped;
  }();
  return code;
}

// The texts of the program: the literals of every source.
const std::set<std::string>& programTexts() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> found;
    for (const auto& [path, source] : programSources())
      for (auto& text : stringLiterals(source)) found.insert(std::move(text));
    return found;
  }();
  return texts;
}

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1));
}

// Skips a quoted literal starting at `i` (its opening quote); returns the index of its closing quote.
std::size_t skipQuoted(const std::string& s, std::size_t i) {
  const char quote = s[i];
  for (++i; i < s.size() && s[i] != quote; ++i) i += s[i] == '\\';
  return i;
}

// From `start`, skipping literals and nested brackets: the bracket that closes the one opened
// just before `start`, or with `statement` the semicolon that ends the statement; s.size() if none.
std::size_t scanTo(const std::string& s, std::size_t start, bool statement) {
  int depth = 0;
  for (std::size_t i = start; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = skipQuoted(s, i);
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0 && !statement) return i;
    } else if (c == ';' && statement && depth <= 0) {
      return i;
    }
  }
  return s.size();
}
std::size_t closingBracket(const std::string& s, std::size_t start) { return scanTo(s, start, false); }
std::size_t statementEnd(const std::string& s, std::size_t start) { return scanTo(s, start, true); }

// The arguments of a call (or elements of a brace list) whose text starts at `start`, split at
// the commas outside brackets, up to the closing bracket.
std::vector<std::string> arguments(const std::string& s, std::size_t start) {
  std::vector<std::string> out;
  const std::size_t end = closingBracket(s, start);
  int depth = 0;
  std::size_t from = start;
  for (std::size_t i = start; i < end; ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = skipQuoted(s, i);
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' || (c == '>' && s[i - 1] != '-')) {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(s.substr(from, i - from));
      from = i + 1;
    }
  }
  if (end > start && !trimmed(std::string_view(s).substr(from, end - from)).empty()) out.push_back(s.substr(from, end - from));
  return out;
}

// Every position where `name` starts as a whole word.
std::vector<std::size_t> wordsAt(const std::string& s, std::string_view name) {
  std::vector<std::size_t> out;
  for (auto at = s.find(name); at != std::string::npos; at = s.find(name, at + 1)) {
    const auto end = at + name.size();
    if ((at == 0 || !identifierChar(s[at - 1])) && (end == s.size() || !identifierChar(s[end]))) out.push_back(at);
  }
  return out;
}

std::size_t skipSpace(const std::string& s, std::size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// A statement or expression made only of literals, names, `?` and `:` (a choice between
// literals), never a call or a concatenation.
bool onlyChoosesLiterals(const std::string& text) {
  if (stringLiterals(text).empty()) return false;
  std::string outside;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' || text[i] == '\'') {
      i = skipQuoted(text, i);
      continue;
    }
    if (text.compare(i, 2, "R\"") == 0) return true;  // a raw literal alone
    outside.push_back(text[i]);
  }
  return outside.find_first_of("(+[{") == std::string::npos;
}

// Where a key is kept in a variable or comes from a call, the keys it can hold: the literals the
// variable is given, the literals callers pass for the parameter, the literals a function returns,
// the column of a table a loop or a field reads.
class KeyFollower {
 public:
  // The keys `expression`, an argument of a lookup at `at` in `source`, can hold; nothing when
  // the test does not know how to follow it.
  std::set<std::string> follow(const std::string& expression, const fs::path& path, std::size_t at) const {
    const std::string& source = programCode().at(path);
    std::set<std::string> keys;
    std::string e = trimmed(expression);
    while (!e.empty() && e.front() == '*') e.erase(0, 1);
    if (isIdentifier(e)) {
      assigned(e, source, at, keys);
      if (e.size() > 1 && e[0] == 'k' && std::isupper(static_cast<unsigned char>(e[1])))
        for (const auto& [path, other] : programCode()) assigned(e, other, other.size(), keys);
      if (keys.empty()) parameter(e, source, at, keys);
      if (keys.empty()) loopVariable(e, path, at, keys);
      return keys;
    }
    if (!e.empty() && e.back() == ')') {
      // A call: what the function returns.
      const std::size_t open = openingOfLastCall(e);
      std::size_t nameEnd = open, nameStart = open;
      while (nameStart > 0 && identifierChar(e[nameStart - 1])) --nameStart;
      if (nameStart < nameEnd) returned(e.substr(nameStart, nameEnd - nameStart), keys);
      return keys;
    }
    const auto dot = e.find_last_of(".>");
    if (dot != std::string::npos && isIdentifier(e.substr(dot + 1))) {
      // The struct declared in this file, with its rows there; or the struct the read names
      // elsewhere (below), with its rows in its own files.
      tableColumn(e.substr(dot + 1), std::nullopt, path, keys);
      const std::string read = path.filename().string() + ": " + trimmed(expression);
      if (keys.empty() && kFieldTables.contains(read)) tableColumn(e.substr(dot + 1), kFieldTables.at(read), {}, keys);
    }
    return keys;
  }

 private:
  static bool isIdentifier(const std::string& e) {
    return !e.empty() && !std::isdigit(static_cast<unsigned char>(e[0])) && std::all_of(e.begin(), e.end(), identifierChar);
  }

  static std::size_t openingOfLastCall(const std::string& e) {
    int depth = 0;
    for (std::size_t i = e.size(); i-- > 0;) {
      if (e[i] == ')') ++depth;
      if (e[i] == '(' && --depth == 0) return i;
    }
    return 0;
  }

  // `name = …;`, `name{…}` and `name(…)` before `limit`, when what it is given only chooses literals.
  static void assigned(const std::string& name, const std::string& source, std::size_t limit, std::set<std::string>& keys) {
    for (const auto at : wordsAt(source, name)) {
      if (at >= limit) break;
      std::size_t i = skipSpace(source, at + name.size());
      if (i >= source.size()) continue;
      std::string value;
      if (source[i] == '=' && source[i + 1] != '=') {
        const auto end = statementEnd(source, i);
        value = source.substr(i + 1, end - i - 1);
      } else if (source[i] == '{' || source[i] == '(') {
        value = source.substr(i + 1, closingBracket(source, i + 1) - i - 1);
      } else {
        continue;
      }
      if (onlyChoosesLiterals(value))
        for (auto& text : stringLiterals(value)) keys.insert(std::move(text));
    }
  }

  // A parameter of the function or lambda around `at`: the literals its callers pass.
  static void parameter(const std::string& name, const std::string& source, std::size_t at, std::set<std::string>& keys) {
    // The nearest parameter list before `at` that declares `name` (a type before it).
    for (std::size_t open = source.rfind('(', at); open != std::string::npos && at - open < 6000;
         open = open == 0 ? std::string::npos : source.rfind('(', open - 1)) {
      const auto parameters = arguments(source, open + 1);
      for (std::size_t index = 0; index < parameters.size(); ++index) {
        std::string declaration = trimmed(parameters[index].substr(0, parameters[index].find('=')));
        if (!declaration.ends_with(name) || declaration.size() == name.size()) continue;
        const char before = declaration[declaration.size() - name.size() - 1];
        if (identifierChar(before) || (before != ' ' && before != '*' && before != '&')) continue;
        // Its function: the name before the list, or the variable a lambda is given to.
        std::size_t end = open;
        while (end > 0 && std::isspace(static_cast<unsigned char>(source[end - 1]))) --end;
        if (end > 0 && source[end - 1] == ']') {
          end = source.rfind('[', end - 1);
          while (end > 0 && (std::isspace(static_cast<unsigned char>(source[end - 1])) || source[end - 1] == '=')) --end;
        }
        std::size_t start = end;
        while (start > 0 && identifierChar(source[start - 1])) --start;
        const std::string function = source.substr(start, end - start);
        if (function.empty()) return;
        // Its callers in this file (a helper of the file's own), else anywhere.
        auto callers = [&](const std::string& other) {
          for (const auto call : wordsAt(other, function)) {
            const std::size_t paren = skipSpace(other, call + function.size());
            if (paren >= other.size() || other[paren] != '(') continue;
            const auto passed = arguments(other, paren + 1);
            if (index < passed.size() && onlyChoosesLiterals(passed[index]))
              for (auto& text : stringLiterals(passed[index])) keys.insert(std::move(text));
          }
        };
        callers(source);
        if (keys.empty())
          for (const auto& [path, other] : programCode()) callers(other);
        return;
      }
    }
  }

  // `for (auto name : table)` or `for (const auto& [a, name] : table)` before `at`: that column of
  // the table's rows.
  static void loopVariable(const std::string& name, const fs::path& path, std::size_t at, std::set<std::string>& keys) {
    const std::string& source = programCode().at(path);
    const auto loop = source.rfind("for (", at);
    if (loop == std::string::npos || at - loop > 600) return;
    const auto colon = source.find(" : ", loop);
    if (colon == std::string::npos || colon > at) return;
    const std::string binding = source.substr(loop + 5, colon - loop - 5);
    std::size_t column = 0;
    if (const auto bracket = binding.find('['); bracket != std::string::npos) {
      const auto names = arguments(binding, bracket + 1);
      const auto found = std::find_if(names.begin(), names.end(), [&](const auto& n) { return trimmed(n) == name; });
      if (found == names.end()) return;
      column = static_cast<std::size_t>(found - names.begin());
    } else if (wordsAt(binding, name).empty()) {
      return;
    }
    const std::size_t start = colon + 3;
    const std::string table = trimmed(source.substr(start, source.find(')', start) - start));
    auto twin = path;
    twin.replace_extension(path.extension() == ".h" ? ".cpp" : ".h");
    for (const auto& file : {path, twin}) {
      const auto found = programCode().find(file);
      if (found == programCode().end()) continue;
      const std::string& text = found->second;
      for (const auto definition : wordsAt(text, table)) {
        const auto brace = text.find('{', definition);
        if (brace == std::string::npos || text.find(';', definition) < brace) continue;
        const std::string between = trimmed(text.substr(definition + table.size(), brace - definition - table.size()));
        if (!between.empty() && between != "=" && between != "[] =") continue;  // a use, not the table
        rows(text, brace + 1, column, binding.find('[') != std::string::npos, keys);
        return;
      }
    }
  }

  // The literal in `column` of each row of the brace list at `start` (its elements themselves
  // when not `structured`).
  static void rows(const std::string& source, std::size_t start, std::size_t column, bool structured,
                   std::set<std::string>& keys) {
    auto elements = arguments(source, start);
    // An array's double braces: the rows are inside the one element.
    if (elements.size() == 1 && trimmed(elements.front()).starts_with("{")) {
      const std::string inner = trimmed(elements.front());
      if (std::count(inner.begin(), inner.end(), '{') > 1) elements = arguments(inner, 1);
    }
    for (auto element : elements) {
      element = trimmed(element);
      if (!structured) {
        if (onlyChoosesLiterals(element))
          for (auto& text : stringLiterals(element)) keys.insert(std::move(text));
      } else if (!element.empty() && element.front() == '{') {
        const auto cells = arguments(element, 1);
        if (column < cells.size() && onlyChoosesLiterals(cells[column]))
          for (auto& text : stringLiterals(cells[column])) keys.insert(std::move(text));
      } else if (element.front() == '{' || element.empty()) {
        continue;
      }
    }
  }

  // The literals `function` returns in any of its definitions.
  static void returned(const std::string& function, std::set<std::string>& keys) {
    for (const auto& [path, source] : programCode()) {
      for (const auto at : wordsAt(source, function)) {
        const std::size_t open = skipSpace(source, at + function.size());
        if (open >= source.size() || source[open] != '(') continue;
        std::size_t i = skipSpace(source, closingBracket(source, open + 1) + 1);
        for (const std::string_view word : {"const", "noexcept", "override"})
          if (source.compare(i, word.size(), word) == 0) i = skipSpace(source, i + word.size());
        if (source.compare(i, 2, "->") == 0) i = source.find_first_of("{;", i);
        if (i >= source.size() || source[i] != '{') continue;
        const std::string body = source.substr(i + 1, closingBracket(source, i + 1) - i - 1);
        for (const auto statement : wordsAt(body, "return")) {
          const std::string value = body.substr(statement + 6, statementEnd(body, statement) - statement - 6);
          if (onlyChoosesLiterals(value))
            for (auto& text : stringLiterals(value)) keys.insert(std::move(text));
        }
      }
    }
  }

  // A field of a struct: its column in the rows written in the struct's own files.
  // Reads of a field whose struct is declared in another file than the read: the struct's name.
  inline static const std::map<std::string, std::string> kFieldTables = {
      {"SceneManager.cpp: scene->title", "AppSceneDescriptor"},
      {"VoiceSidebarView.cpp: *g.header", "SidebarGroup"},
      {"VoiceAppModel.cpp: descriptor->displayKey", "Entry"},
      {"WhisperLocalModelPane.cpp: d.displayKey", "Entry"},
      {"WhisperLocalModelPane.cpp: selected->displayKey", "Entry"},
  };

  // `structName` (or any struct of `onlyIn`) declared with `field`: that column of the rows (brace
  // lists of as many cells) in the struct's file and its twin (.h and .cpp), or in `onlyIn`.
  static void tableColumn(const std::string& field, const std::optional<std::string>& structName,
                          const fs::path& onlyIn, std::set<std::string>& keys) {
    for (const auto& [path, source] : programCode()) {
      if (!onlyIn.empty() && path != onlyIn) continue;
      for (auto at = source.find("struct "); at != std::string::npos; at = source.find("struct ", at + 1)) {
        const auto brace = source.find('{', at);
        if (brace == std::string::npos || source.find(';', at) < brace) continue;
        if (structName && trimmed(source.substr(at + 7, brace - at - 7)) != *structName) continue;
        const std::string body = source.substr(brace + 1, closingBracket(source, brace + 1) - brace - 1);
        // Its fields in order: each declaration that is not a function.
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (body[i] == '"') i = skipQuoted(body, i);
          if (body[i] == '{' || body[i] == '(') i = closingBracket(body, i + 1);
          if (body[i] != ';') continue;
          std::string declaration = trimmed(body.substr(from, i - from));
          from = i + 1;
          if (declaration.find('(') != std::string::npos || declaration.starts_with("static") ||
              declaration.starts_with("using"))
            continue;
          declaration = trimmed(declaration.substr(0, declaration.find_first_of("={")));
          std::size_t nameStart = declaration.size();
          while (nameStart > 0 && identifierChar(declaration[nameStart - 1])) --nameStart;
          fields.push_back(declaration.substr(nameStart));
        }
        const auto found = std::find(fields.begin(), fields.end(), field);
        if (found == fields.end()) continue;
        const std::size_t column = static_cast<std::size_t>(found - fields.begin());
        std::vector<const std::string*> files = {&source};
        auto twin = path;
        twin.replace_extension(path.extension() == ".h" ? ".cpp" : ".h");
        if (const auto other = programCode().find(twin); other != programCode().end() && onlyIn.empty())
          files.push_back(&other->second);
        for (const auto* file : files) {
          for (std::size_t open = file->find('{'); open != std::string::npos; open = file->find('{', open + 1)) {
            const auto cells = arguments(*file, open + 1);
            if (cells.size() != fields.size()) continue;
            // A list of rows is no row, even of as many.
            if (std::all_of(cells.begin(), cells.end(), [](const auto& cell) { return trimmed(cell).starts_with("{"); }))
              continue;
            if (onlyChoosesLiterals(cells[column]))
              for (auto& text : stringLiterals(cells[column])) keys.insert(std::move(text));
            open = closingBracket(*file, open + 1);  // a row's own brace lists are its cells
          }
        }
      }
    }
  }
};

// Every key argument of every VoiceL10n::format, lookup and formatCount call, and of the chat
// page's tr() (formatCount: both keys of a count), with where it stands.
struct KeyArgument {
  fs::path path;
  std::size_t at = 0;
  std::string expression;
};

const std::vector<KeyArgument>& keyArguments() {
  static const std::vector<KeyArgument> found = [] {
    std::vector<KeyArgument> out;
    const std::vector<std::pair<std::string, bool>> calls = {
        {"VoiceL10n::format(", false}, {"VoiceL10n::lookup(", false}, {"VoiceL10n::formatCount(", true}, {" tr(", false}};
    for (const auto& [path, source] : programSources()) {
      for (const auto& [call, everyArgument] : calls) {
        for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
          const auto passed = arguments(source, at + call.size());
          if (passed.empty()) continue;
          if (everyArgument) {
            // formatCount's keys are its last two arguments; the first is the count.
            for (std::size_t i = passed.size() >= 2 ? passed.size() - 2 : 0; i < passed.size(); ++i)
              out.push_back({path, at, passed[i]});
          } else {
            out.push_back({path, at, passed.front()});
          }
        }
      }
    }
    return out;
  }();
  return found;
}

// The keys of lookups whose key is not written at the call itself, each with the expression it
// was followed from; an expression the follower cannot follow holds nothing.
std::map<std::string, std::set<std::string>> followedKeys() {
  std::map<std::string, std::set<std::string>> out;
  KeyFollower follower;
  for (const auto& argument : keyArguments()) {
    if (!stringLiterals(argument.expression).empty()) continue;
    out[argument.path.filename().string() + ": " + trimmed(argument.expression)].merge(
        follower.follow(argument.expression, argument.path, argument.at));
  }
  return out;
}

// The keys the program looks up where it shows a text: the literals written at the lookups,
// and the keys followed from the variables, calls and tables the others name.
const std::set<std::string>& shownKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> found;
    for (const auto& argument : keyArguments())
      for (auto& text : stringLiterals(argument.expression)) found.insert(std::move(text));
    for (auto& [expression, followed] : followedKeys()) found.merge(followed);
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

// Keys whose number is a library's own status code, which tells a user nothing: the sentence
// they read leaves it out (the log keeps it), so the entry takes none of the key's arguments.
const std::set<std::string> kStatusCodesLeftOut = {
    "Whisper local transcription failed (code %d)."};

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
      if (kStatusCodesLeftOut.contains(key)) {
        EXPECT_TRUE(conversions(text).empty()) << "a status code in the sentence a user reads";
        continue;
      }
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

// A key kept in a variable, returned by a function or read from a table is still a key the
// program shows: the scanner follows each of them to its literals, so the Japanese table is
// checked for them too. The few it cannot follow are named here with where their keys come from.
TEST(EnglishLocalizableTableTest, EveryKeyKeptInAVariableIsFollowedToItsLiterals) {
  const std::map<std::string, std::string> notFollowed = {
      {"VoiceL10n.cpp: std::string_view key", "the lookup itself"},
      {"ApplicationInstanceChannel.cpp: reason", "the running instance's English reason, an error text followed elsewhere"},
      {"VoicePageCard.cpp: header->first", "VoiceContentRules::cardHeader's pairs"},
      {"VoiceConversationPageModel.cpp: std::string_view english", "the definition of tr(), whose calls are scanned"},
      {"ConductorActionOutcomeTitle.cpp: target", "an action's target, from the action catalog"},
      {"ConductorActionLensPresentation.cpp: definition.title()", "an action's title, from the action catalog"},
      {"ConductorActionLensPresentation.cpp: receipt.actionTitle()", "an action's title, from the action catalog"},
      {"VoiceLocaleOption.cpp: *displayKey", "the English names of the keyed rows of the language table"},
      {"ConductorReceiptModel.cpp: connector", "the connectors' fixed names (ConductorConnector)"},
  };
  const auto followed = followedKeys();
  EXPECT_GT(followed.size(), 30u) << "the lookups of variables were not found";
  for (const auto& [expression, keys] : followed) {
    if (std::getenv("KIV_SHOW_FOLLOWED_KEYS"))
      for (const auto& key : keys) std::cout << expression << " -> " << key << "\n";
    if (notFollowed.contains(expression)) continue;
    EXPECT_FALSE(keys.empty()) << "the keys of " << expression << " were not found";
  }
  // Each way of keeping a key, once: a constant, a local variable, a parameter, a loop over a
  // table, a call, a field of a table's rows, a model catalog.
  const auto& keys = shownKeys();
  for (const char* key : {"No speech model is installed. Download one in Local AI, then try again.",
                          "The server could not be reached.", "Press a shortcut\u2026", "Release for result",
                          "The file manager did not answer.", "Permissions & Privacy", "Personal", "Fixed website",
                          "Action Review"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
}

// A Japanese user reads Japanese on every screen: each key the program shows has an entry in
// the Japanese table, unless it holds nothing to translate (only conversions, digits and signs)
// or is a name a Japanese desktop also writes in Latin letters.
TEST(EnglishLocalizableTableTest, EveryShownKeyHasAJapaneseEntry) {
  const std::set<std::string> keptAsWritten = {
      "KivVoice", "Conductor", "Alt", "Backspace", "Ctrl", "Enter", "Escape", "Num Lock", "Shift", "Space", "Super",
      "Tab", "Insert", "Pause", "Scroll Lock",
      // Services, as they name themselves.
      "GitHub", "Gmail", "Google Calendar", "Notion", "Slack", "Telegram", "YouTube"};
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
      "key of your choice). Hold it to talk. KivVoice changes none of these settings itself.",
      "The desktop binds these keys, not KivVoice: change them in Settings \u2192 Keyboard \u2192 View and Customize "
      "Shortcuts \u2192 Custom Shortcuts."};
  // Plasma's own settings, quoted as Plasma labels them (System Settings › Shortcuts).
  const std::set<std::string> plasmaLabels = {
      "Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice",
      "The desktop has no key for it yet: set one in System Settings \u2192 Shortcuts \u2192 KivVoice.",
      "The desktop binds these keys, not KivVoice: change them in System Settings \u2192 Shortcuts \u2192 KivVoice."};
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
      if (neverShown.contains(text) || keptBrands.contains(text) || gnomeLabels.contains(text) ||
          plasmaLabels.contains(text) || identifier(text))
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
