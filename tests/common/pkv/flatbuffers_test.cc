#include "common/pkv/flatbuffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::fb {
namespace {

// VerifyPKey skips the verifier for records of the library's own shape: for
// every one-byte change of such a record, and for every cut, it must answer
// exactly what the verifier answers.
TEST(VerifyPKeyTest, ShortcutAgreesWithTheVerifierOnDamagedRecords) {
  for (const std::string& name : {std::string(), std::string("k"), std::string("key00012345")}) {
    std::vector<uint8_t> record(PKeyRecordSize(name.size()));
    WritePKeyRecord(record.data(), name, 128, 100, 0xDEADBEEF, 7);
    const uint8_t* buffer = record.data() + sizeof(uint32_t);
    const size_t n = record.size() - sizeof(uint32_t);
    ASSERT_TRUE(VerifyPKey(buffer, n));
    for (size_t cut = 0; cut < n; ++cut) {
      EXPECT_EQ(VerifyPKey(buffer, cut), VerifyPKeyWithVerifier(buffer, cut)) << cut;
    }
    for (size_t at = sizeof(uint32_t); at < record.size(); ++at) {
      for (uint8_t change : {0x01, 0x04, 0x80, 0xFF}) {
        std::vector<uint8_t> damaged = record;
        damaged[at] ^= change;
        const uint8_t* p = damaged.data() + sizeof(uint32_t);
        EXPECT_EQ(VerifyPKey(p, n), VerifyPKeyWithVerifier(p, n))
            << "name '" << name << "', byte " << at << " ^ " << int{change};
      }
    }
  }
}

}  // namespace
}  // namespace base::fb
