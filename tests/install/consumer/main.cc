#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/log/logging.h"
#include "common/utils/time_util.h"

// Logs one line through the installed library and reads it back from the
// hour file.
int main() {
  std::string column = base::log::GenerateLogSrcPath("/src/main.cc", 7);
  if (column.size() != 30) return 1;
  char dir[] = "/tmp/hb-consumer-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 2;
  base::log::SetLogPrintf(false);
  base::log::SetLogDir(dir);
  HB_LOG_INFO << "consumer line";
  base::log::UnitializeLogger();
  // The hour may have turned since the line was written: try both.
  std::string text;
  for (uint64_t back : {0, 3600}) {
    struct tm hour = util::time::MakeBeijingTime(util::time::GetTimestamp() - back);
    std::ifstream in(std::string(dir) + "/hbp_" + base::log::FormatLogFileName(hour) + ".log");
    std::stringstream content;
    content << in.rdbuf();
    if (content.str().find("consumer line") != std::string::npos) text = content.str();
  }
  std::string cleanup = std::string("rm -rf ") + dir;
  if (std::system(cleanup.c_str()) != 0) return 3;
  if (text.empty()) return 4;
  std::printf("%s", text.c_str());
  return 0;
}
