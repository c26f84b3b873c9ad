#include "engines/files/profile_ini.h"

#include "support/status_expect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmora::files {
namespace {

using testing::ExpectOk;
using testing::FailureOf;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(ProfileIni, MissingEntriesReadAsTheFallback) {
  TempFolder tmp;
  const auto ini = tmp / "user.config.ini";
  EXPECT_EQ(ReadProfileString(ini, "s", "k"), "");
  ExpectOk(WriteProfileString(ini, "s", "k", "v"));
  EXPECT_EQ(ReadProfileString(ini, "s", "other", "dflt"), "dflt");
  EXPECT_EQ(ReadProfileString(ini, "other", "k"), "");
}

TEST(ProfileIni, SetThenGetKeepsOtherEntriesAndMatchesNamesWithoutCase) {
  TempFolder tmp;
  const auto ini = tmp / "user.config.ini";
  ExpectOk(WriteProfileString(ini, "login", "user", "alice"));
  ExpectOk(WriteProfileString(ini, "ui", "theme", "dark"));
  ExpectOk(WriteProfileString(ini, "login", "server", "\xE6\x9C\x8D\xE5\x8A\xA1"));
  ExpectOk(WriteProfileString(ini, "LOGIN", "User", "bob"));  // replaces, does not add
  EXPECT_EQ(ReadProfileString(ini, "login", "user"), "bob");
  EXPECT_EQ(ReadProfileString(ini, "Login", "SERVER"), "\xE6\x9C\x8D\xE5\x8A\xA1");
  EXPECT_EQ(ReadProfileString(ini, "ui", "theme"), "dark");
  EXPECT_EQ(ReadFile(ini), "[login]\nUser=bob\nserver=\xE6\x9C\x8D\xE5\x8A\xA1\n[ui]\ntheme=dark\n");
}

// Found by fuzz_ini: an empty section or key name (or a blank line's name) was
// case-folded through a null pointer and threw std::logic_error.
TEST(ProfileIni, EmptyNamesAreOrdinaryNames) {
  TempFolder tmp;
  const auto ini = tmp / "user.config.ini";
  WriteFile(ini, "\n[]\n=v0\n = \nk=v\n");
  EXPECT_EQ(ReadProfileString(ini, "", "k", "fb"), "v");
  EXPECT_EQ(ReadProfileString(ini, "", "", "fb"), "v0");
  EXPECT_EQ(ReadProfileString(ini, "s", "", "fb"), "fb");
  ExpectOk(WriteProfileString(ini, "", "", "x"));
  EXPECT_EQ(ReadProfileString(ini, "", "", "fb"), "x");
}

TEST(ProfileIni, ReadValuesLoseBlanksAndOnePairOfQuotesAndAreCut) {
  TempFolder tmp;
  const auto ini = tmp / "user.config.ini";
  WriteFile(ini,
            "; comment\r\n[s]\r\n a = \"  quoted  \" \r\nb='x'\r\nc=\"\"two\"\"\r\nd=\"open\r\n"
            "e=  plain  \r\nlong=" +
                std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(ReadProfileString(ini, "s", "a"), "  quoted  ");
  EXPECT_EQ(ReadProfileString(ini, "s", "b"), "x");
  EXPECT_EQ(ReadProfileString(ini, "s", "c"), "\"two\"");
  EXPECT_EQ(ReadProfileString(ini, "s", "d"), "\"open");
  EXPECT_EQ(ReadProfileString(ini, "s", "e"), "plain");
  EXPECT_EQ(ReadProfileString(ini, "s", "long"), std::string(2047, 'x'));
}

TEST(ProfileIni, LineBreaksAreRefusedAndAFailedWriteNamesTheFile) {
  TempFolder tmp;
  const auto ini = tmp / "user.config.ini";
  ExpectOk(WriteProfileString(ini, "s", "k", "v"));
  const std::string before = ReadFile(ini);
  EXPECT_EQ(WriteProfileString(ini, "s]\n[evil", "k", "v").GetKind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(WriteProfileString(ini, "s", "k\r", "v").GetKind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(WriteProfileString(ini, "s", "k", "v\n[other]\nx=1").GetKind(), Status::Kind::kInvalidInput);
  // Names the file cannot give back: a key read as a section header or cut at "=", a
  // section name cut at "]".
  const struct {
    const char* section;
    const char* key;
  } unreadable[] = {{"s", "[inj]"}, {"s", " [inj"}, {"s", "a=b"}, {"s", "=x"}, {"s]x", "k"}, {"]", "k"}};
  for (const auto& c : unreadable) {
    EXPECT_EQ(WriteProfileString(ini, c.section, c.key, "v").GetKind(), Status::Kind::kInvalidInput)
        << c.section << " " << c.key;
  }
  EXPECT_EQ(ReadFile(ini), before);
  ExpectOk(WriteProfileString(ini, "[s", "k]", "v=[x]"));  // these read back as they were written
  EXPECT_EQ(ReadProfileString(ini, "[s", "k]"), "v=[x]");

  const auto no_folder = tmp / "missing" / "user.config.ini";
  EXPECT_EQ(FailureOf(WriteProfileString(no_folder, "s", "k", "v")),
            "Unable to write to " + no_folder.string());
}

TEST(ProfileIni, ConcurrentSetsLoseNothing) {
  TempFolder tmp;
  const auto ini = tmp / "user.config.ini";
  constexpr int kThreads = 6;
  constexpr int kKeys = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        ExpectOk(WriteProfileString(ini, "t" + std::to_string(t % 2),
                                    "k" + std::to_string(t) + "_" + std::to_string(k), std::to_string(k)));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(ReadProfileString(ini, "t" + std::to_string(t % 2),
                                  "k" + std::to_string(t) + "_" + std::to_string(k)),
                std::to_string(k));
    }
  }
}

}  // namespace
}  // namespace velmora::files
