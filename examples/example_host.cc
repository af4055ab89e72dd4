// Example host: shows how a client module drives the library.
#include <cstdio>

#include "common/log/logging.h"

int main() {
  HB_LOG_INFO << "example host started";
  std::printf("example host ran\n");
  return 0;
}
