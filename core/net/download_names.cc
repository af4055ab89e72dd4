#include "core/net/download_names.h"

#include <uv.h>

#include "platform/rename_noreplace.h"

namespace base::net {

std::string NumberedPath(const std::string& dir, const std::string& base, const std::string& ext,
                         int n) {
  std::string path = dir + base;
  if (n > 0) path += "(" + std::to_string(n) + ")";
  if (!ext.empty()) path += "." + ext;
  return path;
}

FreeNameMove MoveToFreeName(const std::string& from,
                            const std::function<std::string(int)>& name_for) {
  FreeNameMove move;
  move.error = UV_EEXIST;
  for (int n = 0; n < kDownloadNameCandidates && move.error == UV_EEXIST; ++n) {
    std::string to = name_for(n);
    move.error = platform::RenameNoReplace(from, to);
    if (move.error == 0) move.path = std::move(to);
  }
  return move;
}

}  // namespace base::net
