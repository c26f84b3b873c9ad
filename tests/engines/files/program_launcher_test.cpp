#include "engines/files/program_launcher.h"

#include "support/status_expect.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora::files {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::ValueOf;
using testing::WriteFile;
namespace fs = std::filesystem;

// Waits for a file the started program writes (it runs detached from the test).
std::string WaitForFile(const fs::path& path) {
  testing::WaitUntil([&] { return fs::exists(path); }, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return ReadFile(path);
}

class ProgramLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = tmp_ / "app dir";
    WriteFile(program_ / "docs" / "guide.txt", "guide");
    // Records its arguments one per line, then marks the end.
    recorder_ = tmp_ / "rec order.sh";
    WriteFile(
        recorder_,
        "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
        "mv \"$out.part\" \"$out\"\n");
    fs::permissions(recorder_, fs::perms::owner_exec, fs::perm_options::add);
  }
  std::string Recorder(const fs::path& out) { return "'" + recorder_.string() + "' '" + out.string() + "'"; }

  TempFolder tmp_;
  fs::path program_;
  fs::path recorder_;
};

TEST_F(ProgramLauncher, StartsTheProgramWithTheFileAsOneArgument) {
  const auto out = tmp_ / "args.txt";
  const std::string command = Recorder(out) + " \"two words\"";
  const Launch result = ValueOf(LaunchOnProgramFile(command, "docs/guide.txt", program_));
  EXPECT_EQ(result.code, 33);
  EXPECT_EQ(result.command_line, command + " \"" + program_.string() + "/docs/guide.txt\"");
  EXPECT_EQ(WaitForFile(out), "two words\n" + (program_ / "docs" / "guide.txt").string() + "\n");
}

TEST_F(ProgramLauncher, ShellCharactersInTheFileStartNothingElse) {
  const auto out = tmp_ / "args.txt";
  const auto evil = tmp_ / "evil";
  const std::string file = "x\"; touch '" + evil.string() + "'; \"";
  const Launch result = ValueOf(LaunchOnProgramFile(Recorder(out), file, program_));
  EXPECT_EQ(result.code, 33);
  EXPECT_EQ(WaitForFile(out), (program_ / file).string() + "\n");
  EXPECT_FALSE(fs::exists(evil));
}

TEST_F(ProgramLauncher, LauncherCodesForProgramsThatCannotStart) {
  WriteFile(tmp_ / "plain.sh", "#!/bin/sh\n");
  fs::permissions(tmp_ / "plain.sh", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  EXPECT_EQ(ValueOf(LaunchOnProgramFile("velmora-no-such-program", "docs/guide.txt", program_)).code, 2);
  EXPECT_EQ(ValueOf(LaunchOnProgramFile((tmp_ / "missing").string(), "docs/guide.txt", program_)).code, 2);
  EXPECT_EQ(ValueOf(LaunchOnProgramFile((tmp_ / "plain.sh").string(), "docs/guide.txt", program_)).code, 5);
  EXPECT_EQ(ValueOf(LaunchOnProgramFile("'unbalanced", "docs/guide.txt", program_)).code, 0);
}

TEST_F(ProgramLauncher, FilesOutsideTheProgramFolderAreRefused) {
  fs::create_symlink(tmp_.Path(), program_ / "out");
  // Links that cannot be resolved: the program would create the file they point to.
  fs::create_symlink(tmp_ / "made-outside", program_ / "dangling");
  fs::create_symlink(tmp_ / "no-folder", program_ / "dangling-dir");
  for (const std::string file : {"../rec order.sh", "docs/../../x", "/etc/passwd", "", "out/rec order.sh",
                                 "dangling", "dangling-dir/x", "out/missing"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(LaunchOnProgramFile("touch", file, program_).GetStatus().GetKind(),
              Status::Kind::kInvalidInput);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(tmp_ / "made-outside"));
  EXPECT_FALSE(fs::exists(tmp_ / "missing"));
  // A file that is simply missing is still the program's business (code 33 here, the
  // program fails on its own).
  EXPECT_EQ(ValueOf(LaunchOnProgramFile("true", "docs/none.txt", program_)).code, 33);
}

}  // namespace
}  // namespace velmora::files
