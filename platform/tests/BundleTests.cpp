#include "common/tests/TempFolder.h"
#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using kiv::testing::TempFolder;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Bundle, AProgramInsideABundleReadsItsInformation) {
  TempFolder tmp;
  auto app = tmp / "KivVoiceInputMethod.app";
  auto exe = app / "Contents/MacOS/KivVoiceInputMethod";
  write(exe, "program");
  write(app / "Contents/Info.json",
        R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","KivVoiceAdHocQAMode":true,"InputMethodConnectionName":""})");

  Bundle bundle = Bundle::forExecutable(exe);
  EXPECT_EQ(bundle.bundleURL(), app);
  EXPECT_EQ(bundle.executableURL(), exe);
  EXPECT_EQ(bundle.bundleIdentifier(), "com.kivvoice.inputmethod");
  ASSERT_NE(bundle.objectForInfoDictionaryKey("KivVoiceAdHocQAMode"), nullptr);
  EXPECT_TRUE(bundle.objectForInfoDictionaryKey("KivVoiceAdHocQAMode")->is_boolean());
  EXPECT_TRUE(bundle.objectForInfoDictionaryKey("InputMethodConnectionName")->is_string());
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("Missing"), nullptr);

  Bundle byPath = Bundle::atPath(app);
  EXPECT_EQ(byPath.executableURL(), exe);
  EXPECT_EQ(byPath.infoDictionary(), bundle.infoDictionary());
}

TEST(Bundle, InformationThatCannotBeReadAsAnObjectIsEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> info;  // none: no file
    std::optional<std::string> identifier;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"not JSON", "{\"CFBundleIdentifier\":", std::nullopt},
      {"an array", R"(["com.kivvoice.inputmethod"])", std::nullopt},
      {"identifier not a string", R"({"CFBundleIdentifier":7})", std::nullopt},
      {"identifier a string", R"({"CFBundleIdentifier":"com.example.x"})", "com.example.x"},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    auto app = tmp / "X.app";
    write(app / "Contents/MacOS/X", "program");
    if (c.info) write(app / "Contents/Info.json", *c.info);
    Bundle bundle = Bundle::atPath(app);
    EXPECT_TRUE(bundle.infoDictionary().is_object()) << c.name;
    EXPECT_EQ(bundle.bundleIdentifier(), c.identifier) << c.name;
  }
}

TEST(Bundle, AProgramOutsideABundleHasItsFolderAndNoInformation) {
  TempFolder tmp;
  // Information beside a program that is not laid out as a bundle is not its own.
  write(tmp / "X.app/Contents/Info.json", R"({"CFBundleIdentifier":"com.example.x"})");
  for (const fs::path& exe : {tmp / "X.app/Contents/MacOS/Y", tmp / "X.app/Contents/X", tmp / "X/Contents/MacOS/X"}) {
    Bundle bundle = Bundle::forExecutable(exe);
    EXPECT_EQ(bundle.bundleURL(), exe.parent_path()) << exe;
    EXPECT_TRUE(bundle.infoDictionary().empty()) << exe;
  }
}

TEST(Bundle, TheMainBundleIsFoundFromTheRunningProgram) {
  auto main = Bundle::main();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->executableURL(), fs::canonical("/proc/self/exe"));
  EXPECT_EQ(main->bundleURL(), main->executableURL().parent_path());
}

}  // namespace
}  // namespace kiv
