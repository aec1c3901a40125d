/*
 * Checks how the start-up directory is found and how the text of a list becomes numbered entries.
 * The start-up tests capture standard output around their calls, because printing the error line,
 * or staying silent, is part of the result. The list tests write a list into a fresh folder, open
 * it, drain it with linesOf and compare line numbers, names and joined paths. The main table also
 * runs each text through a list held in memory, so both sources must give the same entries.
 */
#include "keyframes/filelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/temp_files.h"

namespace {

// startupDir reads the real PATH and the running executable's link, but a slash in the path
// settles the answer before either is looked at, so these rows do not depend on the machine.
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
  // The execute permission is what makes the file in bin a match; the one in other has the same
  // name and differs only in lacking it.
  std::filesystem::permissions(bin + "/ifsmorph", std::filesystem::perms::owner_all);
  writeFile(other, "ifsmorph", "");  // not executable: execvp passes it by
  std::filesystem::create_directories(root / "link");
  // The link's folder is the expected answer, not bin: startupDirOf cuts the name's 8 characters
  // and the slash from the path that was found, and does not follow the link.
  std::filesystem::create_symlink(bin + "/ifsmorph", root / "link" / "ifsmorph");
  struct Case {
    const char* name;
    std::string path, searchPath, exeDir, dir, printed;
  };
  // "/exe" need not exist, as startupDirOf returns the folder it is given without looking at it.
  // The row with an empty PATH entry expects "/exe", so it holds only while the working folder has
  // no executable named ifsmorph.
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
  // A null search path is what getenv gives when PATH is unset. It needs its own call because the
  // table passes c_str(), which is never null.
  EXPECT_EQ(startupDirOf("ifsmorph", nullptr, "/exe"), "/exe");  // no PATH at all
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StartupDir, ThroughPathWithoutAMatchIsTheRunningExecutablesFolderAndSilent) {
  testing::internal::CaptureStdout();
  // This goes through the real PATH, so the name must be one that no folder on it holds.
  const std::string dir = startupDir("no-such-program-anywhere");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dir, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

// An entry in a form the tests can compare and print; ListEntry itself has no equality operator.
struct Line {
  long line;
  std::string name, path;
  bool operator==(const Line& o) const { return line == o.line && name == o.name && path == o.path; }
};

// The quotes make an empty name, or white space at either end of one, visible in a failure
// message.
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << l.line << " '" << l.name << "' " << l.path;
}

// Uses the list up: a second call on the same list would find nothing left, so each source in a
// test gets its own FileList.
std::vector<Line> linesOf(FileList& list) {
  std::vector<Line> lines;
  ListEntry entry;
  while (nextListEntry(list, entry)) lines.push_back({entry.line, entry.name, entry.path});
  return lines;
}

// Each row: a list's text and its entries, each its line number and its name
// ("" for a blank line).
TEST(ReadFileList, EveryNameAndBlankLineBeforeANameIsAnEntryJoinedToTheDirectoryUnlessAbsolute) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<long, std::string>> lines;
  };
  const Case cases[] = {
      {"LF", "a.ifs\nb.ifs\n", {{1, "a.ifs"}, {2, "b.ifs"}}},
      {"no final LF", "a.ifs\nb.ifs", {{1, "a.ifs"}, {2, "b.ifs"}}},
      {"CR LF", "a.ifs\r\nb.ifs\r\n", {{1, "a.ifs"}, {2, "b.ifs"}}},
      {"CR LF, no final line end", "a.ifs\r\nb.ifs", {{1, "a.ifs"}, {2, "b.ifs"}}},
      // only the one carriage return that ends a line goes with its line feed
      {"CR elsewhere kept", "a\rb.ifs\n\rc.ifs\r\r\n", {{1, "a\rb.ifs"}, {2, "\rc.ifs\r"}}},
      {"byte order mark", "\xEF\xBB\xBF" "a.ifs\nb.ifs\n", {{1, "a.ifs"}, {2, "b.ifs"}}},
      {"a mark later is kept", "a.ifs\n\xEF\xBB\xBF" "b.ifs\n", {{1, "a.ifs"}, {2, "\xEF\xBB\xBF" "b.ifs"}}},
      {"blank lines before a name are entries", "a.ifs\n\n\nb.ifs\n", {{1, "a.ifs"}, {2, ""}, {3, ""}, {4, "b.ifs"}}},
      {"white space is blank", "a.ifs\n  \t\nb.ifs\n \r\nc.ifs\n", {{1, "a.ifs"}, {2, ""}, {3, "b.ifs"}, {4, ""}, {5, "c.ifs"}}},
      {"a leading blank", "\nb.ifs\n", {{1, ""}, {2, "b.ifs"}}},
      {"blank lines after the last name are line ends", "a.ifs\n\n\n", {{1, "a.ifs"}}},
      {"and with CR LF and white space", "a.ifs\r\n\r\n  \r\n\t", {{1, "a.ifs"}}},
      {"only line ends", "\n\r\n", {}},
      {"comments", "# keys\na.ifs\n  \t# indented\n#\nb.ifs\n# end\n", {{2, "a.ifs"}, {5, "b.ifs"}}},
      {"a blank line among comments", "a.ifs\n#\n\n# x\n \n#\nb.ifs\n", {{1, "a.ifs"}, {3, ""}, {5, ""}, {7, "b.ifs"}}},
      {"blank lines and comments at the end", "a.ifs\n\n# end\n\n", {{1, "a.ifs"}}},
      {"a # later in a name is kept", "a#1.ifs\n", {{1, "a#1.ifs"}}},
      {"sub-folders and spaces kept", "sets/one two.ifs\n  c.ifs \n", {{1, "sets/one two.ifs"}, {2, "  c.ifs "}}},
      {"a NUL byte is kept, for the loader to refuse", std::string("a\0b.ifs\n", 8), {{1, std::string("a\0b.ifs", 7)}}},
      {"absolute", "/keys/a.ifs\n./b.ifs\n", {{1, "/keys/a.ifs"}, {2, "./b.ifs"}}},
      {"empty list", "", {}},
      {"a long line is taken whole", std::string(70000, 'n') + "\n", {{1, std::string(70000, 'n')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = freshTempDir().string();
    writeFile(dir, "list.txt", c.text);
    FileList list;
    ASSERT_EQ(openFileList(list, dir, "list.txt"), std::nullopt);
    EXPECT_EQ(list.path, dir + "/list.txt");
    std::vector<Line> expected;
    for (const auto& [line, name] : c.lines) {
      // A blank entry has an empty name, so its path is the folder and a slash. The size is tested
      // first to keep that name out of the absolute case.
      expected.push_back({line, name, name.size() > 0 && name[0] == '/' ? name : dir + "/" + name});
    }
    EXPECT_EQ(linesOf(list), expected);
    // The same folder is passed, so the expected paths serve for both sources.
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
  // Stops the test here on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines[12345], (Line{12346, "12345.ifs", dir + "/12345.ifs"}));
  EXPECT_EQ(lines.back(), (Line{20000, "19999.ifs", dir + "/19999.ifs"}));
}

// Who asks says it in its own words (the viewer's line, the exporter's path),
// so opening only gives the reason, and prints nothing.
TEST(ReadFileList, AListThatCannotBeOpenedGivesTheReason) {
  const auto dir = freshTempDir();
  std::filesystem::create_directory(dir / "folder");
  // A folder with the list's name: the path exists, yet there is no text to read, which must give
  // a different reason from a path that does not exist.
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
    // openFileListAt splits the path and hands the parts to openFileList, so the same reason is
    // expected from both.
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
  // The entry is joined to the sets folder that holds the list, not to the folder above it.
  EXPECT_EQ(linesOf(list), (std::vector<Line>{{1, "a.ifs", dir + "/sets/a.ifs"}}));
}

}  // namespace
