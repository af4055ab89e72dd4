#ifndef PLATFORM_RENAME_NOREPLACE_H_
#define PLATFORM_RENAME_NOREPLACE_H_

#include <string>

// Moving a file to a name only while nothing holds that name. An existence
// test followed by a rename would replace a file (or a link) that someone
// created in between; here the check and the move are one step:
// renameat2(RENAME_NOREPLACE), or, on a file system without that flag,
// link() (which never replaces) followed by unlink() of the old name.
//
// Any thread; keeps no state.
namespace platform {

// 0 when `from` now has the name `to`; UV_EEXIST, changing nothing, when
// `to` exists as anything (a dangling symbolic link included); another
// negative libuv code when the move fails otherwise.
int RenameNoReplace(const std::string& from, const std::string& to);

namespace internal {
// The link-then-unlink form, for file systems that refuse the flag.
int RenameNoReplaceByLink(const std::string& from, const std::string& to);
}  // namespace internal

}  // namespace platform

#endif  // PLATFORM_RENAME_NOREPLACE_H_
