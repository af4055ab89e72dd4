/*
 * Damages format-1 stores on disk, or calls setters that format 1 rejects, then checks what the
 * fatal error path hands to a listener and to the log. The damage tests run in a fixed order:
 * write a store and close it, alter a file's bytes, start listening or capturing, then reopen.
 * Constructing a RecordingListener is enough for it to receive reports, so where it is declared
 * decides which events it counts.
 */
#include "common/pkv/pkv_fatal_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/log/log.h"
#include "common/pkv/pkv.h"
#include "common/pkv/pkv_metadata.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

std::unique_ptr<PKV> OpenFormat1(const std::string& path) {
  return PKV::Create(path, PKVVersionConfig::ClearIncompatibleVersionData(1));
}

// A key file whose metadata block carries a non-zero byte at 100.
void DamageKeyFileMetadata(const std::string& path) {
  std::string bytes = hbtest::ReadFile(PKV::GetKeyFilePath(path));
  bytes[100] = 1;
  hbtest::WriteFile(PKV::GetKeyFilePath(path), bytes);
}

// Flips a checksummed byte of the first value record.
void DamageFirstValue(const std::string& path) {
  std::string bytes = hbtest::ReadFile(PKV::GetValueFilePath(path));
  // The first value record starts at offset 128, so this is 12 bytes into it; XOR changes the byte
  // whatever it held.
  bytes[140] ^= 0x10;
  hbtest::WriteFile(PKV::GetValueFilePath(path), bytes);
}

class FatalErrorTest : public ::testing::Test {
 protected:
  hbtest::TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  std::string path_ = dir_.File("store");
};

TEST_F(FatalErrorTest, WithoutListenerOnlyTheFaultEntryIsWritten) {
  // The temporary store is destroyed at the end of this statement, so it is closed before its file
  // is rewritten.
  OpenFormat1(path_)->SetBool("b", true);
  DamageKeyFileMetadata(path_);
  hbtest::LogCapture capture;
  std::unique_ptr<PKV> store = OpenFormat1(path_);
  EXPECT_TRUE(capture.Contains(1, "invalid metadata: not all zero in [36, 128]"));
  // The damage costs the contents but not the store: the reopened one is usable and empty.
  EXPECT_EQ(store->GetFormatVersion(), 1);
  EXPECT_EQ(store->GetKeyCount(), 0u);
}

TEST_F(FatalErrorTest, ChecksumMismatchReachesTheListenerOnceFromTheFormatObject) {
  OpenFormat1(path_)->SetString("s", "value", kString32);
  DamageFirstValue(path_);
  pkvtest::RecordingListener listener;
  std::unique_ptr<PKV> store = OpenFormat1(path_);
  // A value that fails its checksum reads as the caller's default, and open and read together make
  // one report.
  EXPECT_EQ(store->GetString("s", "d"), "d");
  ASSERT_EQ(listener.reports.size(), 1u);
  const pkvtest::Report& report = listener.reports[0];
  EXPECT_EQ(report.info.function, "base::pkv::PKV1::GetValue");
  // rfind with position 0 is a prefix test; the checksums that follow are not compared.
  EXPECT_EQ(report.info.message.rfind("test error: voffset = 128, expected crc = ", 0), 0u);
  EXPECT_NE(report.info.file.find("common/pkv/pkv1.cc"), std::string::npos);
  EXPECT_GT(report.info.line, 0);
  // The reporting object is not the one the caller holds, so the path ties the two together.
  EXPECT_NE(report.store, store.get());
  EXPECT_EQ(report.store->GetPath(), path_);
}

TEST_F(FatalErrorTest, FileReportsCarryTheStoreTheHostHolds) {
  OpenFormat1(path_)->SetBool("b", true);
  DamageKeyFileMetadata(path_);
  pkvtest::RecordingListener listener;
  std::unique_ptr<PKV> store = OpenFormat1(path_);
  // The damaged key file is reset, and with it the value file.
  ASSERT_EQ(listener.reports.size(), 2u);
  EXPECT_EQ(listener.reports[0].info.function, "base::pkv::KVMemoryMapping::CheckMetadata");
  EXPECT_EQ(listener.reports[0].store, store.get());
  EXPECT_EQ(listener.reports[1].store, store.get());
  // 168 is 128 plus the 40 bytes taken by the single bool.
  EXPECT_EQ(listener.reports[1].info.message,
            "key file was reset, reset value file: used size = 168");
}

TEST_F(FatalErrorTest, ReportArrivesBeforeTheLogEntry) {
  pkvtest::RecordingListener listener;
  hbtest::LogCapture capture;
  std::unique_ptr<PKV> store = OpenFormat1(path_);
  struct Ordered : pkvtest::RecordingListener {
    explicit Ordered(hbtest::LogCapture* log) : log_(log) {}
    void OnFatalError(PKV* s, const FatalErrorInfo& info) override {
      // Samples the log size inside the callback, before recording the report.
      entries_before = log_->Entries().size();
      pkvtest::RecordingListener::OnFatalError(s, info);
    }
    hbtest::LogCapture* log_;
    size_t entries_before = 0;
  } ordered(&capture);
  // Drops entries logged so far, so a count of 0 in the callback means this error was not yet
  // logged.
  capture.Clear();
  store->SetInt32("k", 1);
  // Needed because entries_before also starts at 0 and would pass if the callback never ran.
  ASSERT_EQ(ordered.reports.size(), 1u);
  EXPECT_EQ(ordered.entries_before, 0u);
  EXPECT_TRUE(capture.Contains(1, "not supported type in pkv1: key = k, type = #Type"));
}

// The fatal statement does not test the level: the report is made even when
// the logger then drops the entry.
TEST_F(FatalErrorTest, ReportsAreMadeWhateverTheLoggerKeeps) {
  base::log::SetLogLevel(1);
  base::log::AddLogPreInterceptorFunction([](const base::log::LogInfo&) { return true; });
  pkvtest::RecordingListener listener;
  std::unique_ptr<PKV> store = OpenFormat1(path_);
  store->SetDouble("d", 1.0);
  ASSERT_EQ(listener.reports.size(), 1u);
  EXPECT_EQ(listener.reports[0].info.function, "base::pkv::PKV1::SetDouble");
  EXPECT_EQ(listener.reports[0].info.message, "not supported type in pkv1: key = d, type = #Type");
}

TEST_F(FatalErrorTest, RemovingTheListenerStopsCallsAtOnce) {
  std::unique_ptr<PKV> store = OpenFormat1(path_);
  pkvtest::RecordingListener listener;
  store->SetFloat("f", 1);
  // The store stays open across this call, so the second rejected set leaves the count at 1.
  PKV::SetPKVFatalErrorListener(nullptr);
  store->SetFloat("f", 1);
  EXPECT_EQ(listener.reports.size(), 1u);
}

TEST_F(FatalErrorTest, WriterWithoutReporterOnlyLogs) {
  hbtest::LogCapture capture;
  { HB_PKV_FATAL(nullptr) << "plain " << 42; }
  // The streamed pieces arrive joined as one entry.
  EXPECT_TRUE(capture.Contains(1, "plain 42"));
}

}  // namespace
}  // namespace base::pkv
