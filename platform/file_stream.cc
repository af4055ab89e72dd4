#include "platform/file_stream.h"

#include "platform/file_descriptor.h"

#if !defined(__GLIBCXX__)
#error "the stream's descriptor is read the way libstdc++ keeps it"
#endif

namespace platform {
namespace {

// libstdc++ keeps the buffer's C file in the protected member _M_file; a
// derived type may name it, and the pointer to it then reads any buffer's.
struct FileBufferDescriptor : std::filebuf {
  static int Of(std::filebuf& buffer) { return (buffer.*&FileBufferDescriptor::_M_file).fd(); }
};

}  // namespace

bool SetStreamCloseOnExec(std::filebuf& buffer) {
  if (!buffer.is_open()) return false;
  const int fd = FileBufferDescriptor::Of(buffer);
  return fd >= 0 && SetCloseOnExec(fd);
}

}  // namespace platform
