#include "keyframes/filelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_files.h"

namespace {

TEST(StartupDir, IsThePathUpToItsLastSlash) {
  struct Case {
    std::string path, dir;
  };
  const Case cases[] = {
      {"/opt/ifsmorph/bin/ifsmorph", "/opt/ifsmorph/bin"},
      {"./ifsmorph", "."},
      {"build/shell/ifsmorph", "build/shell"},
      {"/ifsmorph", ""},  // joined with "/list.txt" this is the root's list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(startupDir(c.path), c.dir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(StartupDir, WithoutASlashSaysSoAndTakesTheRunningExecutablesFolder) {
  testing::internal::CaptureStdout();
  const std::string dir = startupDir("ifsmorph");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: could not determine startup directory from ifsmorph\n");
  EXPECT_EQ(dir, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(ReadFileList, EveryLineIsAnEntryJoinedToTheDirectory) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"LF", "a.ifs\nb.ifs\n", {"a.ifs", "b.ifs"}},
      {"no final LF", "a.ifs\nb.ifs", {"a.ifs", "b.ifs"}},
      {"CR LF", "a.ifs\r\nb.ifs\r\n", {"a.ifs", "b.ifs"}},
      {"CR LF, no final line end", "a.ifs\r\nb.ifs", {"a.ifs", "b.ifs"}},
      // only the one carriage return that ends a line goes with its line feed
      {"CR elsewhere kept", "a\rb.ifs\n\rc.ifs\r\r\n", {"a\rb.ifs", "\rc.ifs\r"}},
      {"blank lines are entries", "a.ifs\n\n\nb.ifs\n", {"a.ifs", "", "", "b.ifs"}},
      {"only line ends", "\n\r\n", {"", ""}},
      {"sub-folders and spaces kept", "sets/one two.ifs\n  c.ifs \n", {"sets/one two.ifs", "  c.ifs "}},
      {"empty list", "", {}},
      {"a long line is taken whole", std::string(3000, 'n') + "\n", {std::string(3000, 'n')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = freshTempDir().string();
    writeFile(dir, "list.txt", c.text);
    const auto list = readFileList(dir, "list.txt");
    ASSERT_TRUE(list);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(dir + "/" + line);
    EXPECT_EQ(list->names, expected);
  }
}

TEST(ReadFileList, ATwelveHundredLineListIsReadWhole) {
  const auto dir = freshTempDir().string();
  std::string text;
  for (int i = 0; i < 1200; ++i) text += std::to_string(i) + ".ifs\n";
  writeFile(dir, "list.txt", text);
  const auto list = readFileList(dir, "list.txt");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->names.size(), 1200u);
  EXPECT_EQ(list->names.back(), dir + "/1199.ifs");
}

TEST(ReadFileList, AListThatCannotBeOpenedGivesOneErrorLine) {
  const auto dir = freshTempDir();
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_directory(dir / "folder" / "list.txt");
  for (const auto& where : {dir, dir / "folder"}) {  // absent; a directory
    SCOPED_TRACE(where.string());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(readFileList(where.string(), "list.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: could not open file list in list.txt\n");
  }
}

}  // namespace
