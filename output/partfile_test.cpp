/*
 * Checks PartFile on a real file system: each PartFile test works in a fresh temporary folder,
 * takes a file through open or openUnnamed, writing and commit or some other way out, then
 * compares the folder's listing with what should be there. Comparing the whole listing, not one
 * name, also catches a leftover temporary. Umask changes are undone by a scope object, while the
 * file size limit, which can't simply be undone, is set in a child process. A last test pins the
 * error texts that the failure messages are built from.
 */
#include "output/partfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Gives bare names in a set, since a directory iterator promises no order. Dot files are listed
// too, so nothing left behind goes unseen.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A file that can't be opened reads as an empty string, so an expected text must be non-empty to
// prove that the file exists.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The umask for the length of a test.
struct UmaskSetting {
  // umask sets the new mask and returns the old one in a single call, which is how the constructor
  // gets the value to restore. The mask belongs to the whole process, so a test that left it
  // changed would affect the next ones.
  mode_t saved;
  explicit UmaskSetting(mode_t mask) : saved(umask(mask)) {}
  ~UmaskSetting() { umask(saved); }
};

TEST(PartFile, ShowsOnlyItsTemporaryUntilCommitted) {
  const auto dir = freshTempDir();
  const std::string target = (dir / "out.png").string();
  PartFile file;
  ASSERT_FALSE(file.open(target));
  ASSERT_NE(file.stream(), nullptr);
  // Beside the target, named after it, so a listing shows what it will become.
  const std::string name = fs::path(file.temporary()).filename().string();
  EXPECT_EQ(fs::path(file.temporary()).parent_path(), dir);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(name.rfind("out.png.", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
  std::fputs("whole", file.stream());
  EXPECT_EQ(listing(dir), std::set<std::string>{name});

  ASSERT_FALSE(file.commit());
  EXPECT_EQ(listing(dir), std::set<std::string>{"out.png"});
  EXPECT_EQ(contents(target), "whole");
  EXPECT_TRUE(file.temporary().empty());
}

TEST(PartFile, EveryOtherWayOutRemovesIt) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. An ASSERT inside one
    // returns from that lambda only, and the checks after the try block still run.
    void (*leave)(PartFile& file);
  };
  const Case cases[] = {
      {"destroyed", [](PartFile&) {}},
      {"an exception", [](PartFile&) { throw std::runtime_error("on the way"); }},
      {"discarded", [](PartFile& file) { file.discard(); }},
      {"closed, then destroyed", [](PartFile& file) { ASSERT_FALSE(file.close()); }},
      {"opened again", [](PartFile& file) { ASSERT_FALSE(file.open(file.temporary() + ".other")); }},
      {"moved onto", [](PartFile& file) { file = PartFile(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = freshTempDir();
    std::string first;
    try {
      PartFile file;
      ASSERT_FALSE(file.open((dir / "out.mp4").string()));
      // Copied before leaving, because discarding, reopening or assigning changes what temporary()
      // returns.
      first = file.temporary();
      std::fputs("half", file.stream());
      c.leave(file);
    } catch (const std::runtime_error&) {
    }
    // Checked outside the try block, where the destructor has already run whether or not the case
    // threw.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  }
}

TEST(PartFile, AMovedFileIsOwnedByItsNewHolder) {
  const auto dir = freshTempDir();
  PartFile kept;
  {
    PartFile file;
    ASSERT_FALSE(file.open((dir / "moved.mkv").string()));
    kept = PartFile(std::move(file));  // moved twice: constructed, then assigned
  }  // the moved-from ones go and must not take the file with them
  ASSERT_TRUE(fs::exists(kept.temporary()));
  ASSERT_FALSE(kept.commit());
  EXPECT_EQ(listing(dir), std::set<std::string>{"moved.mkv"});
}

TEST(PartFile, TheFileHasTheModeTheUmaskGives) {
  // The mode is 0666 without the mask's bits: 0027 gives 0640 and 0077 gives 0600.
  for (const mode_t mask : {0000, 0022, 0027, 0077}) {
    SCOPED_TRACE(mask);
    const UmaskSetting setting(mask);
    const auto dir = freshTempDir();
    PartFile file;
    ASSERT_FALSE(file.open((dir / "frame.png").string()));
    ASSERT_FALSE(file.commit());
    struct stat info {};
    ASSERT_EQ(stat((dir / "frame.png").c_str(), &info), 0);
    // 07777 keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
  }
}

TEST(PartFile, FilesForOneTargetDoNotMeet) {
  const auto dir = freshTempDir();
  PartFile a, b;
  ASSERT_FALSE(a.open((dir / "same.png").string()));
  ASSERT_FALSE(b.open((dir / "same.png").string()));
  // Both names carry the same target and pid; only the counter in partName tells them apart.
  EXPECT_NE(a.temporary(), b.temporary());
  std::fputs("a", a.stream());
  std::fputs("b", b.stream());
  ASSERT_FALSE(a.commit());
  ASSERT_FALSE(b.commit());  // the last one renamed wins, whole
  EXPECT_EQ(contents(dir / "same.png"), "b");
  EXPECT_EQ(listing(dir), std::set<std::string>{"same.png"});
}

TEST(PartFile, ATemporaryFitsWhateverTheTargetsLength) {
  const auto dir = freshTempDir();
  // Names the file system takes, up to its longest; two long ones differing only at their end.
  const std::string twin(245, 'n');
  // With a suffix such as ".1234-5.part" (12 characters), the 204-character name fits in 255 as it
  // is, while the twins, 250 long, would reach 262 and are cut to 226 characters plus a
  // 17-character hash. That cut drops the digit in which the twins differ, so the hash has to
  // stand for it.
  const std::string names[] = {std::string(200, 'a') + ".png", std::string(251, 'b') + ".png",
                               std::string(255, 'c'), twin + "1.mkv", twin + "2.mkv"};
  // All are held open at once, so the temporaries share the folder before the first commit.
  std::vector<PartFile> files(std::size(names));
  std::set<std::string> temporaries;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i].size());
    ASSERT_FALSE(files[i].open((dir / names[i]).string()));
    const fs::path temporary = files[i].temporary();
    EXPECT_EQ(temporary.parent_path(), dir);
    EXPECT_LE(temporary.filename().string().size(), 255u);
    EXPECT_EQ(temporary.filename().string().substr(0, 100), names[i].substr(0, 100));
    temporaries.insert(temporary.filename().string());
  }
  EXPECT_EQ(listing(dir), temporaries);
  for (PartFile& file : files) ASSERT_FALSE(file.commit());
  EXPECT_EQ(listing(dir), std::set<std::string>(std::begin(names), std::end(names)));
}

TEST(PartFile, AFailureSaysWhyAndLeavesNothing) {
  const auto dir = freshTempDir();
  PartFile file;
  EXPECT_EQ(file.open((dir / "no" / "such.png").string()), "cannot write: No such file or directory");
  // The name is stored only once a file was made, so a failed open leaves nothing for the
  // destructor to unlink.
  EXPECT_TRUE(file.temporary().empty());

  fs::create_directory(dir / "taken.png");  // a rename onto a folder fails
  ASSERT_FALSE(file.open((dir / "taken.png").string()));
  EXPECT_EQ(file.commit(), "cannot write: Is a directory");
  EXPECT_EQ(listing(dir), std::set<std::string>{"taken.png"});
}

// An unnamed temporary is seen by nobody until it is whole, and then only
// as its target, which it replaces; with the mode the umask gives.
TEST(PartFile, AnUnnamedOneAppearsOnlyWholeAsItsTarget) {
  const UmaskSetting setting(0027);
  const auto dir = freshTempDir();
  // The folder outlives the loop, so the second pass finds the first one's file. There linkat
  // fails with EEXIST, and commit takes its other path: a named temporary, then a rename.
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "over a file" : "a new file");
    PartFile file;
    ASSERT_FALSE(file.openUnnamed((dir / "frame.png").string()));
    // An empty name shows that openUnnamed did not fall back to open, so the test needs a file
    // system with O_TMPFILE and a usable /proc.
    EXPECT_TRUE(file.temporary().empty());
    std::fputs(replacing ? "second" : "first", file.stream());
    EXPECT_EQ(listing(dir), replacing ? std::set<std::string>{"frame.png"} : std::set<std::string>{});
    if (replacing) {
      EXPECT_EQ(contents(dir / "frame.png"), "first");
    }
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(listing(dir), std::set<std::string>{"frame.png"});
    EXPECT_EQ(contents(dir / "frame.png"), replacing ? "second" : "first");
    struct stat info {};
    ASSERT_EQ(stat((dir / "frame.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640);
  }
}

// Any other way out leaves no trace and the file it would replace as it was;
// a failure says why.
TEST(PartFile, AnUnnamedOneLeavesNothingOnAnyOtherWayOut) {
  const auto dir = freshTempDir();
  { std::ofstream(dir / "kept.png") << "old"; }
  // The unary plus turns each lambda into a function pointer; without it the three would have
  // different types and could not share one list.
  for (const auto leave : {+[](PartFile&) {}, +[](PartFile& file) { file.discard(); },
                           +[](PartFile& file) { file = PartFile(); }}) {
    PartFile file;
    ASSERT_FALSE(file.openUnnamed((dir / "kept.png").string()));
    std::fputs("half", file.stream());
    leave(file);
  }
  EXPECT_EQ(listing(dir), std::set<std::string>{"kept.png"});
  EXPECT_EQ(contents(dir / "kept.png"), "old");

  PartFile file;
  // The unnamed open fails first, and the reason comes from the fallback to open.
  EXPECT_EQ(file.openUnnamed((dir / "no" / "such.png").string()), "cannot write: No such file or directory");
  fs::create_directory(dir / "taken.png");  // naming it over a folder fails
  ASSERT_FALSE(file.openUnnamed((dir / "taken.png").string()));
  // linkat reports only that the name exists; it is the rename tried next that gives this reason,
  // after which the named temporary must be removed as well.
  EXPECT_EQ(file.commit(), "cannot write: Is a directory");
  EXPECT_EQ(listing(dir), (std::set<std::string>{"kept.png", "taken.png"}));
}

// Writes past a file size limit of a few bytes: the flush fails.
bool commitOverTheLimit(const fs::path& dir, bool unnamed) {
  // The default action of SIGXFSZ would kill the process; once ignored, the write fails with EFBIG
  // instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{};
  // Lowering the hard limit too means an unprivileged process can't raise it again, so this must
  // not run in the test process itself.
  small.rlim_cur = small.rlim_max = 4;
  setrlimit(RLIMIT_FSIZE, &small);
  PartFile file;
  const std::string target = (dir / "big.png").string();
  if (unnamed ? file.openUnnamed(target) : file.open(target)) return false;
  // These 20 bytes normally wait in the stdio buffer, so the failure shows up in the flush that
  // commit does.
  std::fputs("more than four bytes", file.stream());
  return file.commit() == "cannot write: File too large" && fs::is_empty(dir);
}

// googletest runs suites whose names end in DeathTest before the others, since forking is best
// done before threads exist.
TEST(PartFileDeathTest, AWriteThatFailsIsNotCommitted) {
  for (const bool unnamed : {false, true}) {
    const auto dir = freshTempDir();
    // In a child of its own, which the limit does not outlive.
    EXPECT_EXIT(std::_Exit(commitOverTheLimit(dir, unnamed) ? 0 : 1), testing::ExitedWithCode(0), "") << unnamed;
  }
}

TEST(ErrorText, IsTheSystemsText) {
  // The GNU strerror_r may return its text without filling the buffer, so reading the buffer
  // regardless could give an empty string here.
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  EXPECT_EQ(errorText(ENOSPC), "No space left on device");
}

}  // namespace
