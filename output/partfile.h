#pragma once

// A file that appears whole or not at all. It is written under a temporary
// name beside its target (TARGET.PID-N.part, in the same folder so that the
// rename cannot cross file systems; a name too long for that keeps its start
// and a hash of the whole) and renamed onto the target by commit;
// on every other way out, an early return, an exception or a signal the
// caller turned into one, the destructor removes it.
//
// The temporary is made with the mode any new file of the user gets (0666
// less the umask), so the committed file is like the others they write.
//
// The target "-" is standard output: the temporary is then in TMPDIR (or
// /tmp), since a PNG, an EXR or an archive is only whole at its end and the
// last two go back in the file, and commit copies it out.

#include <cstdio>
#include <optional>
#include <string>

class PartFile {
 public:
  PartFile() = default;
  ~PartFile();
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates an empty temporary beside `target`, open for writing through
  // stream(); whatever this one held before is removed first. Returns why it
  // could not ("cannot write: REASON").
  std::optional<std::string> open(const std::string& target);

  // As open, but the temporary has no name until commit gives it the
  // target's (O_TMPFILE, where the file system and /proc have it; else as
  // open): nothing of it can be left behind, not even by a kill, and a
  // folder of small files takes a third of the time (a create and a rename
  // of a name each were most of a window frame's cost on ext4). For a file
  // written at once, which nobody needs to see growing.
  std::optional<std::string> openUnnamed(const std::string& target);

  // Closes the stream, for a temporary that another program writes by name.
  // Returns why the bytes written so far may not all have reached the file.
  std::optional<std::string> close();

  // Closes the stream when open and renames the temporary onto the target,
  // unless a signal has come (interrupt.h): then, as on any failure, the
  // temporary is removed and the reason returned ("interrupted"). Either way
  // this one then holds nothing.
  std::optional<std::string> commit();

  // Closes and removes the temporary; does nothing when there is none.
  void discard();

  std::FILE* stream() const { return stream_; }
  // The temporary's name; empty for an unnamed one.
  const std::string& temporary() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;  // empty: nothing held, unless unnamed_
  std::FILE* stream_ = nullptr;
  bool unnamed_ = false;  // the stream's file has no name

  std::optional<std::string> commitUnnamed();
};

// `text` as the file `path` through a PartFile: whole or not at all, and a
// file of that name is left as it was on a failure. Returns why not.
std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text);

// The text of an errno value, safe on any thread (strerror is not).
std::string errorText(int error);
