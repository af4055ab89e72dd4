#ifndef PLATFORM_FILE_STREAM_H_
#define PLATFORM_FILE_STREAM_H_

#include <fstream>

// The standard file streams open through fopen without "e", so their
// descriptors would be inherited by a child process; the stream factories
// (util::file::CreateIfStream, CreateOfStream) mark them close-on-exec here
// as soon as the stream is open.
//
// Any thread, on a stream that no other thread uses meanwhile.
namespace platform {

// Sets FD_CLOEXEC on the descriptor of an open file buffer. False when the
// buffer is not open or the flag cannot be set.
bool SetStreamCloseOnExec(std::filebuf& buffer);

}  // namespace platform

#endif  // PLATFORM_FILE_STREAM_H_
