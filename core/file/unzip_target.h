#ifndef CORE_FILE_UNZIP_TARGET_H_
#define CORE_FILE_UNZIP_TARGET_H_

// Where an archive entry may be written: the checks on its (converted) name
// and the descriptor-relative opens that keep every output inside the
// destination directory.
//
// Names split on both '/' and '\'. A leading separator, a drive prefix
// ("C:"), a ".." component, or a file entry without a file name is refused;
// empty and "." components are dropped. Every component below the
// destination, existing or new, is reached with openat from the
// destination's descriptor with O_NOFOLLOW, so a planted symbolic link fails
// the open instead of leading outside.
//
// Internal to the library. Any thread; keeps no state. Codes are libuv's
// negative UV_E* values.

#include <string>
#include <vector>

namespace base::file::internal {

struct EntryTarget {
  std::vector<std::string> dirs;  // below the destination, outermost first
  std::string file;               // "" for a directory entry
  bool directory = false;
};

// The target of a converted entry name; false for a refused name.
bool ParseEntryName(const std::string& name, EntryTarget* target);

// A descriptor of dir, creating it (and its parents) when missing; a
// negative code on failure. dir "" is the working directory.
int OpenDestinationDir(const std::string& dir);

// Walks dirs below root_fd, creating missing ones (mode 0700), never
// following a link. Answers a new descriptor of the last (a duplicate of
// root_fd when dirs is empty) or a negative code (UV_ELOOP at a link,
// UV_ENOTDIR at a file).
int OpenDirsBelow(int root_fd, const std::vector<std::string>& dirs);

// Opens name in dir_fd for writing, mode 0600 for a new file: without
// following a link, with O_EXCL unless overwrite (UV_EEXIST then means the
// file is there), only a regular file (UV_EINVAL otherwise), and locked with
// flock(LOCK_EX|LOCK_NB) before it is cut to 0 bytes (UV_EBUSY while another
// holder has it; its contents stay). Answers the descriptor or a code.
int OpenEntryFile(int dir_fd, const std::string& name, bool overwrite);

// unlinkat of name in dir_fd; 0 or a code.
int RemoveEntryFile(int dir_fd, const std::string& name);

// close(2) of a descriptor >= 0; -1 is left alone.
void CloseDescriptor(int& fd);

}  // namespace base::file::internal

#endif  // CORE_FILE_UNZIP_TARGET_H_
