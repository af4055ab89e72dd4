#include <cstdio>
#include <string>

#include "common/log/log.h"

int main() {
  // Exported helpers answer without starting anything.
  std::string column = base::log::GenerateLogSrcPath("/src/main.cc", 7);
  if (column.size() != 30) return 1;
  std::printf("%s|\n", column.c_str());
  return 0;
}
