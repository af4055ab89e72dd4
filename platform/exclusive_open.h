#ifndef PLATFORM_EXCLUSIVE_OPEN_H_
#define PLATFORM_EXCLUSIVE_OPEN_H_

#include <string>

// Opening a file without sharing. The desktop build asks the system to deny
// every other opener; here the file is opened and then locked with
// flock(LOCK_EX|LOCK_NB), so it keeps out every other exclusive opener (in
// this or another process) until the descriptor is closed. Plain opens take
// no lock and are not kept out.
//
// Any thread; keeps no state.
namespace platform {

// Opens path with libuv's flags and mode, blocking, then takes the lock.
// Answers the descriptor, libuv's negative code of a failed open, or UV_EBUSY
// (the descriptor closed again) when another exclusive opener holds the file.
// With UV_FS_O_TRUNC the file is emptied only once the lock is taken.
int OpenFileExclusive(const std::string& path, int flags, int mode);

}  // namespace platform

#endif  // PLATFORM_EXCLUSIVE_OPEN_H_
