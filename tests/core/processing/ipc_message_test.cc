#include "core/processing/ipc_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/processing/ipc_message_impl.h"
#include "tests/support/log_capture.h"

namespace base::processing {
namespace {

constexpr uint32_t kSmallCap = IPCMessageImpl::kHandshakeBodyCap;
constexpr uint32_t kLargeCap = IPCMessageImpl::kMessageBodyCap;

std::string Frame(uint32_t body_len, uint32_t id, uint32_t type, uint32_t flags,
                  const std::string& body) {
  std::string frame(16, '\0');
  uint32_t header[4] = {body_len, id, type, flags};
  std::memcpy(frame.data(), header, sizeof(header));
  return frame + body;
}

std::string Header(uint32_t body_len) { return Frame(body_len, 9, 4, 1, ""); }

int CountLines(const hbtest::LogCapture& capture, int level, const std::string& text) {
  int count = 0;
  for (const auto& entry : capture.Entries()) {
    if (entry.level == level && entry.message.find(text) != std::string::npos) ++count;
  }
  return count;
}

struct DecodeCase {
  const char* name;
  std::string buffer;
  uint32_t cap;
  int messages;          // frames taken by a Decode loop
  size_t left;           // bytes left in the buffer afterwards
  bool too_large;        // the loop stopped on a refused frame
  const char* log_text;  // a level and text logged once per attempt, or null
  int log_level;
};

std::vector<DecodeCase> DecodeCases() {
  std::string one = Frame(3, 1, 2, 1, "abc");
  std::string three = Frame(0, 1, 1, 1, "") + Frame(2, 2, 1, 2, "xy") + Frame(1, 3, 1, 1, "z");
  return {
      {"empty", "", kLargeCap, 0, 0, false, nullptr, 0},
      {"fifteen_bytes", std::string(15, '\x01'), kLargeCap, 0, 15, false, nullptr, 0},
      {"empty_body", Frame(0, 5, 6, 1, ""), kLargeCap, 1, 0, false, nullptr, 0},
      {"one_and_a_half", one + one.substr(0, 10), kLargeCap, 1, 10, false, nullptr, 0},
      {"three_in_one", three, kLargeCap, 3, 0, false, nullptr, 0},
      {"million_logs_nothing", Header(1000000), kLargeCap, 0, 16, false, nullptr, 0},
      {"above_million_logs", Header(1000001), kLargeCap, 0, 16, false, "body_len:1000001", 4},
      {"small_cap_exact", Frame(64, 1, 0, 1, std::string(64, 'a')), kSmallCap, 1, 0, false, nullptr,
       0},
      {"small_cap_over", Header(65), kSmallCap, 0, 16, true, "body_len too large:65", 3},
      {"large_cap_over", Header(kLargeCap + 1), kLargeCap, 0, 16, true,
       "body_len too large:67108865", 3},
  };
}

TEST(IPCMessageDecodeTest, TakesEveryWholeFrameAndLeavesTheRest) {
  for (const auto& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    hbtest::LogCapture capture;
    std::string buffer = c.buffer;
    int messages = 0;
    bool too_large = false;
    while (IPCMessageImpl::Decode(buffer, c.cap, &too_large)) ++messages;
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(buffer.size(), c.left);
    EXPECT_EQ(buffer, c.buffer.substr(c.buffer.size() - c.left));
    EXPECT_EQ(too_large, c.too_large);
    if (c.log_text == nullptr) {
      EXPECT_TRUE(capture.Entries().empty());
    } else {
      EXPECT_EQ(CountLines(capture, c.log_level, c.log_text), 1);
    }
  }
}

TEST(IPCMessageDecodeTest, FramesKeepTheirFieldsAndBodies) {
  std::string buffer = Frame(2, 7, 11, 2, "xy") + Frame(0, 8, 12, 0, "") + Frame(0, 9, 13, 3, "");
  bool too_large = true;
  auto reply = IPCMessageImpl::Decode(buffer, kLargeCap, &too_large);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(too_large);
  EXPECT_EQ(reply->id(), 7u);
  EXPECT_EQ(reply->type(), 11u);
  EXPECT_TRUE(reply->is_reply());
  EXPECT_FALSE(reply->is_request());
  EXPECT_EQ(reply->ReadBytes(2), "xy");

  auto flags_zero = IPCMessageImpl::Decode(buffer, kLargeCap, &too_large);
  ASSERT_TRUE(flags_zero);
  EXPECT_FALSE(flags_zero->is_reply());
  EXPECT_FALSE(flags_zero->is_request());
  auto flags_three = IPCMessageImpl::Decode(buffer, kLargeCap, &too_large);
  ASSERT_TRUE(flags_three);
  EXPECT_TRUE(flags_three->is_reply());
  EXPECT_TRUE(flags_three->is_request());
  EXPECT_TRUE(buffer.empty());
}

TEST(IPCMessageDecodeTest, AnIncompleteLargeFrameLogsAtEveryAttempt) {
  hbtest::LogCapture capture;
  std::string buffer = Header(1000001);
  bool too_large = false;
  EXPECT_FALSE(IPCMessageImpl::Decode(buffer, kLargeCap, &too_large));
  buffer += std::string(1000000, 'b');
  EXPECT_FALSE(IPCMessageImpl::Decode(buffer, kLargeCap, &too_large));
  buffer += "c";
  auto message = IPCMessageImpl::Decode(buffer, kLargeCap, &too_large);
  ASSERT_TRUE(message);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(CountLines(capture, 4, "body_len:1000001"), 3);
}

TEST(IPCMessageDecodeTest, DecodeAtMovesTheOffsetAndLeavesTheBuffer) {
  const std::string frames = Frame(1, 1, 1, 1, "a") + Frame(1, 2, 1, 1, "b") + "tail";
  size_t offset = 0;
  bool too_large = false;
  auto first = IPCMessageImpl::DecodeAt(frames, &offset, kLargeCap, &too_large);
  auto second = IPCMessageImpl::DecodeAt(frames, &offset, kLargeCap, &too_large);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id(), 1u);
  EXPECT_EQ(second->ReadBytes(1), "b");
  EXPECT_EQ(offset, 34u);
  EXPECT_FALSE(IPCMessageImpl::DecodeAt(frames, &offset, kLargeCap, &too_large));
  EXPECT_EQ(offset, 34u);
}

TEST(IPCMessageEncodeTest, WorkedExampleEncodesTheSameTwice) {
  IPCMessage::Request request(7);
  request.id = 0x01020304;
  auto message = CreateIPCMessage(request);
  message->WriteByte(1);
  message->WriteUInt32(258);
  message->WriteString("abc");
  const std::vector<uint8_t> expected = {
      0x0C, 0,    0,    0, 0x04, 0x03, 0x02, 0x01, 7, 0,   0,   0,  1, 0, 0, 0,  // header
      0x01, 0x02, 0x01, 0, 0,    0x03, 0,    0,    0, 'a', 'b', 'c'};            // body
  EXPECT_EQ(*message->Encode(), expected);
  EXPECT_EQ(*message->Encode(), expected);

  EXPECT_EQ(message->ReadByte(), 1);
  EXPECT_EQ(message->ReadUInt32(), 258u);
  EXPECT_EQ(message->ReadString(), "abc");
}

TEST(IPCMessageEncodeTest, EmptyBodyIsSixteenBytesAndRoundTrips) {
  IPCMessage::Request request;
  request.is_reply = true;
  request.type = 3;
  request.id = 42;
  auto encoded = CreateIPCMessage(request)->Encode();
  ASSERT_EQ(encoded->size(), 16u);
  std::string buffer(encoded->begin(), encoded->end());
  bool too_large = false;
  auto decoded = IPCMessageImpl::Decode(buffer, kSmallCap, &too_large);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id(), 42u);
  EXPECT_EQ(decoded->type(), 3u);
  EXPECT_TRUE(decoded->is_reply());
  EXPECT_FALSE(decoded->is_request());
}

TEST(IPCMessageEncodeTest, ReadsPastTheEndGiveZeroAndEmpty) {
  auto message = CreateIPCMessage(1);
  message->WriteByte(9);
  EXPECT_EQ(message->ReadUInt32(), 0u);
  EXPECT_EQ(message->ReadString(), "");
  EXPECT_EQ(message->ReadBytes(2), "");
  EXPECT_EQ(message->ReadByte(), 9);
  EXPECT_EQ(message->ReadByte(), 0);
}

// The counter is process-wide, so the first ids are checked in a process
// started for this test alone.
TEST(IPCMessageIdTest, AFreshProcessCountsFromOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto first = CreateIPCMessage(7);
        auto second = CreateIPCMessage(7);
        bool ok = first->id() == 1 && second->id() == 2 && first->type() == 7 &&
                  first->is_request() && !first->is_reply() && second->is_request();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(IPCMessageIdTest, NewIdsStepByOneAndAnExplicitIdLeavesTheCounter) {
  auto before = CreateIPCMessage(1);
  IPCMessage::Request explicit_id(1);
  explicit_id.id = 42;
  auto kept = CreateIPCMessage(explicit_id);
  IPCMessage::Request reply;
  reply.is_reply = true;
  auto new_reply = CreateIPCMessage(reply);
  EXPECT_EQ(kept->id(), 42u);
  EXPECT_EQ(new_reply->id(), before->id() + 1);
  EXPECT_TRUE(new_reply->is_reply());
  EXPECT_FALSE(new_reply->is_request());
}

}  // namespace
}  // namespace base::processing
