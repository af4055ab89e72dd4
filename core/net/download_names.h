#ifndef CORE_NET_DOWNLOAD_NAMES_H_
#define CORE_NET_DOWNLOAD_NAMES_H_

// Internal: the numbered names of a download's files and the move that takes
// the first free one. Not exported. Any thread; keeps no state.

#include <functional>
#include <string>

namespace base::net {

// How many numbered names a download tries: n = 0 to 99.
inline constexpr int kDownloadNameCandidates = 100;

// dir + base + ("(n)" when n > 0) + ("." + ext when ext is not empty).
std::string NumberedPath(const std::string& dir, const std::string& base, const std::string& ext,
                         int n);

struct FreeNameMove {
  int error = 0;     // 0; UV_EEXIST when every name was taken; else the failure
  std::string path;  // the name taken, when error is 0
};

// Moves `from` to name_for(0), name_for(1), ... up to
// kDownloadNameCandidates names, never replacing anything: a taken name
// (UV_EEXIST) goes on to the next; any other failure ends the search.
FreeNameMove MoveToFreeName(const std::string& from,
                            const std::function<std::string(int)>& name_for);

}  // namespace base::net

#endif  // CORE_NET_DOWNLOAD_NAMES_H_
