#include "keyframes/filelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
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

// Without a "/" the program was started through PATH: the folder on PATH
// that holds it, else the running executable's folder; the error line only
// when neither says.
TEST(StartupDir, WithoutASlashLooksAlongPathThenAtTheRunningExecutable) {
  const auto root = freshTempDir();
  const std::string bin = (root / "bin").string(), other = (root / "other").string();
  writeFile(bin, "ifsmorph", "");
  std::filesystem::permissions(bin + "/ifsmorph", std::filesystem::perms::owner_all);
  writeFile(other, "ifsmorph", "");  // not executable: execvp passes it by
  std::filesystem::create_directories(root / "link");
  std::filesystem::create_symlink(bin + "/ifsmorph", root / "link" / "ifsmorph");
  struct Case {
    const char* name;
    std::string path, searchPath, exeDir, dir, printed;
  };
  const Case cases[] = {
      {"found on PATH", "ifsmorph", other + ":" + bin, "/exe", bin, ""},
      {"a link on PATH is its own folder", "ifsmorph", (root / "link").string() + ":" + bin, "/exe",
       (root / "link").string(), ""},
      {"not on PATH: the executable's folder", "ifsmorph", other, "/exe", "/exe", ""},
      {"an empty PATH entry is the working folder", "ifsmorph", other + ":", "/exe", "/exe", ""},
      {"neither", "ifsmorph", other, "", "ifsmorph",
       "Error: could not determine startup directory from ifsmorph\n"},
      {"a slash needs neither", "bin/ifsmorph", other, "", "bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(startupDirOf(c.path, c.searchPath.c_str(), c.exeDir), c.dir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(startupDirOf("ifsmorph", nullptr, "/exe"), "/exe");  // no PATH at all
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StartupDir, ThroughPathWithoutAMatchIsTheRunningExecutablesFolderAndSilent) {
  testing::internal::CaptureStdout();
  const std::string dir = startupDir("no-such-program-anywhere");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dir, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

struct Line {
  long line;
  std::string name, path;
  bool operator==(const Line& o) const { return line == o.line && name == o.name && path == o.path; }
};

std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << l.line << " '" << l.name << "' " << l.path;
}

std::vector<Line> linesOf(FileList& list) {
  std::vector<Line> lines;
  ListEntry entry;
  while (nextListEntry(list, entry)) lines.push_back({entry.line, entry.name, entry.path});
  return lines;
}

TEST(ReadFileList, EveryLineIsAnEntryJoinedToTheDirectoryUnlessAbsolute) {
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
      {"byte order mark", "\xEF\xBB\xBF" "a.ifs\nb.ifs\n", {"a.ifs", "b.ifs"}},
      {"a mark later is kept", "a.ifs\n\xEF\xBB\xBF" "b.ifs\n", {"a.ifs", "\xEF\xBB\xBF" "b.ifs"}},
      {"blank lines are entries", "a.ifs\n\n\nb.ifs\n", {"a.ifs", "", "", "b.ifs"}},
      {"only line ends", "\n\r\n", {"", ""}},
      {"sub-folders and spaces kept", "sets/one two.ifs\n  c.ifs \n", {"sets/one two.ifs", "  c.ifs "}},
      {"absolute", "/keys/a.ifs\n./b.ifs\n", {"/keys/a.ifs", "./b.ifs"}},
      {"empty list", "", {}},
      {"a long line is taken whole", std::string(70000, 'n') + "\n", {std::string(70000, 'n')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = freshTempDir().string();
    writeFile(dir, "list.txt", c.text);
    FileList list;
    ASSERT_EQ(openFileList(list, dir, "list.txt"), std::nullopt);
    EXPECT_EQ(list.path, dir + "/list.txt");
    std::vector<Line> expected;
    for (const std::string& name : c.lines) {
      const long line = static_cast<long>(expected.size()) + 1;
      expected.push_back({line, name, name.size() > 0 && name[0] == '/' ? name : dir + "/" + name});
    }
    EXPECT_EQ(linesOf(list), expected);
    FileList inMemory = fileListOf(dir, c.text);
    EXPECT_EQ(linesOf(inMemory), expected);
  }
}

// The lines are read one at a time: a list far longer than one read of the
// file comes out whole and numbered.
TEST(ReadFileList, ALongListIsReadALineAtATime) {
  const auto dir = freshTempDir().string();
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ".ifs\n";
  writeFile(dir, "list.txt", text);
  FileList list;
  ASSERT_EQ(openFileList(list, dir, "list.txt"), std::nullopt);
  const std::vector<Line> lines = linesOf(list);
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines[12345], (Line{12346, "12345.ifs", dir + "/12345.ifs"}));
  EXPECT_EQ(lines.back(), (Line{20000, "19999.ifs", dir + "/19999.ifs"}));
}

// Who asks says it in its own words (the viewer's line, the exporter's path),
// so opening only gives the reason, and prints nothing.
TEST(ReadFileList, AListThatCannotBeOpenedGivesTheReason) {
  const auto dir = freshTempDir();
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_directory(dir / "folder" / "list.txt");
  struct Case {
    std::filesystem::path where;
    std::string reason;
  };
  const Case cases[] = {{dir, "cannot open: No such file or directory"},
                        {dir / "folder", "is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where.string());
    testing::internal::CaptureStdout();
    FileList list;
    EXPECT_EQ(openFileList(list, c.where.string(), "list.txt"), c.reason);
    FileList at;
    EXPECT_EQ(openFileListAt(at, (c.where / "list.txt").string()), c.reason);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// A list given by its path is named by it as it is given, and its lines are
// found in its folder.
TEST(ReadFileList, AListAtAPathIsNamedByThePath) {
  const auto dir = freshTempDir().string();
  writeFile(dir, "sets/list.txt", "a.ifs\n");
  FileList list;
  ASSERT_EQ(openFileListAt(list, dir + "/sets/list.txt"), std::nullopt);
  EXPECT_EQ(list.path, dir + "/sets/list.txt");
  EXPECT_EQ(linesOf(list), (std::vector<Line>{{1, "a.ifs", dir + "/sets/a.ifs"}}));
}

}  // namespace
