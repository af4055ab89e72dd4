/*
 * Captures the stack of one thread, turns it into text and appends it to a file. TraceThreadStack
 * checks that the process and thread exist, opens a debug session and lets InnerTraceThreadStack
 * capture the addresses and symbolize them. The file is touched only once there is text to write.
 */
#include "common/trace/stack_trace_win.h"

#include <fcntl.h>
#include <uv.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/file_util.h"
#include "common/utils/time_util.h"
#include "platform/debug_help.h"

namespace base::trace {
namespace {

// Frames numbered above this end the walk after they are written, so a dump
// holds at most kDepthLimit + 2 frames.
constexpr int kDepthLimit = 62;

void AppendFrameLine(std::ostringstream& out, int number,
                     const platform::debughelp::FrameSymbol& frame) {
  // The displacement is in hex too, without a prefix: number 3, name f, address 0x1a2b and
  // displacement 16 give "3 f [0x1a2b+10]". The stream returns to decimal for the source line and
  // the next frame.
  out << std::dec << number << " " << (frame.has_symbol ? frame.name : "(No symbol)") << " [0x"
      << std::hex << frame.address << "+" << frame.displacement << "]" << std::dec;
  if (!frame.file.empty()) out << " (" << frame.file << ":" << frame.line << ")";
  out << "\n";
}

std::string LocalTimeText() {
  time_t now = ::time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char text[64];
  size_t n = strftime(text, sizeof(text), " %Y-%m-%d %H:%M:%S ", &local);
  // strftime returns 0 when the text does not fit, which gives an empty string. A four-digit year
  // takes 21 characters, the outer spaces included.
  return std::string(text, n);
}

// The file is the library's own when it makes it: create it 0600 first.
void CreatePrivateFile(const std::string& path) {
  // Append without truncation keeps earlier dumps. The mode applies only when this call creates
  // the file; an existing one keeps its permissions.
  int fd = util::file::OpenFile(path, UV_FS_O_WRONLY | UV_FS_O_CREAT | UV_FS_O_APPEND, 0600);
  util::file::CloseFile(fd);
}

}  // namespace

std::string InnerTraceThreadStack(platform::debughelp::DebugSession& session, uint32_t process_id,
                                  uint32_t thread_id) {
  std::vector<uintptr_t> addresses;
  // Asks for 64 addresses, numbered 0 to 63, which matches the last frame the loop below can
  // write.
  auto status = session.CaptureThread(static_cast<pid_t>(process_id), static_cast<pid_t>(thread_id),
                                      kDepthLimit + 2, addresses);
  // The thread resumes by itself when its handler returns, so there is no
  // failed resume to report here.
  if (status != platform::debughelp::CaptureStatus::kCaptured) return "";
  std::vector<platform::debughelp::FrameSymbol> frames = session.Symbolize(addresses);
  std::ostringstream out;
  for (size_t i = 0; i < frames.size(); ++i) {
    int number = static_cast<int>(i);
    AppendFrameLine(out, number, frames[i]);
    if (number > kDepthLimit) break;
  }
  // This newline makes a captured thread without frames differ from a failed capture, which
  // returns an empty string.
  out << "\n";
  return out.str();
}

void TraceThreadStack(uint32_t process_id, uint32_t thread_id, const std::string& file_path,
                      const std::string& thread_name) {
  // Taken before the checks, so the reported cost includes capture, symbol lookup and opening the
  // file.
  uint64_t start_ms = util::time::GetTickTimestampMsec();
  auto pid = static_cast<pid_t>(process_id);
  if (!platform::debughelp::ProcessExists(pid)) {
    HB_LOG_ERROR << "open process failed:" << process_id;
    return;
  }
  if (!platform::debughelp::ThreadExists(pid, static_cast<pid_t>(thread_id))) {
    HB_LOG_ERROR << "open thread failed:" << thread_id;
    return;
  }
  platform::debughelp::DebugSession session;
  std::string frames = InnerTraceThreadStack(session, process_id, thread_id);
  // Returning before the file is created means that a failed capture leaves no empty file or bare
  // header.
  if (frames.empty()) return;
  std::string when = LocalTimeText();
  CreatePrivateFile(file_path);
  std::ofstream file = util::file::CreateOfStream(file_path, util::file::kStreamApp);
  if (!file.is_open()) return;
  file << "Thread:" << thread_name << when << "Stack Frames:>>>>>>>>>>>>>>>>>>\n" << frames;
  uint64_t cost_ms = util::time::GetTickTimestampMsec() - start_ms;
  file << "===================================="
       << "Print Thread Stack total cost " << cost_ms << " ms."
       << "\n\n\n";
}

}  // namespace base::trace
