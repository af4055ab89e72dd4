#ifndef TESTS_SUPPORT_PARAM_NAME_H_
#define TESTS_SUPPORT_PARAM_NAME_H_

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace hbtest {

// Names the rows of a parameterised table after their `what` text, with
// every character gtest does not allow turned into '_'.
struct NameFromWhat {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    std::string name = row.param.what;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_PARAM_NAME_H_
