#include "core/file/file_zipper_impl.h"

#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "common/log/logging.h"
#include "common/utils/file_util.h"
#include "common/utils/time_util.h"
#include "core/file/archive_io.h"
#include "core/file/archive_job.h"

namespace base::file {
namespace {

constexpr char kGlobalComment[] = "zip by hbp";
constexpr char kReadErrorMark[] = "\r\n ====> Read File Error:";
// General-purpose bit 11: the name is UTF-8.
constexpr uLong kUtf8NameFlag = 0x800;
// Sizes from here on need zip64 fields.
constexpr uint64_t kZip64Threshold = 0xffffffffULL;
constexpr int kDefaultMemLevel = 8;

bool HasNonAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

zip_fileinfo EntryInfo(uint64_t seconds) {
  struct tm local = util::time::MakeTime(seconds);  // full year, month 1..12
  zip_fileinfo info{};
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon - 1);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year);
  return info;
}

std::string SizeText(uint64_t size) {
  if (size <= 1024) return std::to_string(size) + " b.";
  return std::to_string(size / 1024) + " kb.";
}

}  // namespace

FileZipperImpl::FileZipperImpl(std::unique_ptr<FileZipper::Request> request,
                               std::shared_ptr<base::threading::Looper> looper,
                               FileZipper::Callback callback)
    : callback_(nullptr, std::move(callback)),
      request_(std::move(request)),
      looper_(std::move(looper)) {}

FileZipperImpl::~FileZipperImpl() {
  looper_thread_.Detach();  // the last owner may be any thread
  // Only when a cancel task was refused by a quitting looper: the reader must
  // stop calling into this object before its fields go.
  if (reader_) reader_->Close();
  if (archive_ != nullptr) {
    CloseArchive();
    if (remove_on_cancel_.load()) util::file::RemoveFile(request_->zip_path);
  }
}

bool FileZipperImpl::Start() {
  return internal::PostRunStepOnce(shared_from_this(), looper_.get(), running_, started_,
                                   "FileZipper::Start", request_->zip_path, &FileZipperImpl::DoRun);
}

void FileZipperImpl::Cancel(bool remove) {
  if (!running_.exchange(false)) return;
  callback_.Clear();
  remove_on_cancel_.store(remove);
  if (!looper_) return;
  looper_->PostRunnable([self = shared_from_this(), remove] { self->CancelStep(remove); }, 0);
}

void FileZipperImpl::DoRun() {
  if (!running_.load()) return;
  zlib_filefunc64_def io = internal::ArchiveFileFunctions();
  archive_ = zipOpen2_64(request_->zip_path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (archive_ == nullptr) {
    HB_LOG_ERROR << "ZipOpen error:" << request_->zip_path;
    Fail();
    return;
  }
  NextFile();
}

void FileZipperImpl::NextFile() {
  if (!running_.load()) return;
  if (request_->files.empty()) {
    Finish();
    return;
  }
  std::string path = std::move(request_->files.front());
  request_->files.erase(request_->files.begin());
  StartZipFile(path);
}

void FileZipperImpl::StartZipFile(const std::string& path) {
  looper_thread_.Check();
  std::string name;
  if (!util::file::GetFileFullName(path, name)) {
    HB_LOG_ERROR << "GetFileFullName error:" << path;
    Fail();
    return;
  }
  uint64_t seconds = 0;
  if (util::file::GetFileModifyTimeAsSeconds(path, seconds) < 0 || seconds == 0) {
    seconds = util::time::GetTimestamp();
  }
  // Chosen before the entry opens: minizip fixes the header layout there.
  uint64_t size = 0;
  const bool zip64 = util::file::GetFileLength(path, size) >= 0 && size >= kZip64Threshold;
  const zip_fileinfo info = EntryInfo(seconds);
  int result = zipOpenNewFileInZip4_64(
      archive_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, kDefaultMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
      /*versionMadeBy=*/0, HasNonAscii(name) ? kUtf8NameFlag : 0, zip64 ? 1 : 0);
  if (result != ZIP_OK) {
    HB_LOG_ERROR << "zipOpenNewFileInZip error:" << path;
    Fail();
    return;
  }
  entry_open_ = true;

  auto request = std::make_unique<FileReader::Request>();
  request->path = path;
  request->exclusive = request_->exclusive;
  reader_ = CreateFileReader(std::move(request), looper_, this);
  reader_->Start();
  HB_LOG_INFO << "zipOpenNewFileInZip:" << path;
}

bool FileZipperImpl::IsCurrent(FileReader* reader) {
  looper_thread_.Check();
  return running_.load() && reader != nullptr && reader == reader_.get() && entry_open_;
}

void FileZipperImpl::OnReadStart(FileReader* reader, uint64_t file_size) {
  auto self = weak_from_this_nothrow().lock();
  if (!self || !IsCurrent(reader)) return;
  HB_LOG_INFO << "file_size is " << SizeText(file_size);
}

void FileZipperImpl::OnReadData(FileReader* reader, const uint8_t* data, uint64_t length) {
  auto self = weak_from_this_nothrow().lock();
  if (!self || !IsCurrent(reader)) return;
  int result = zipWriteInFileInZip(archive_, data, static_cast<unsigned>(length));
  if (result != ZIP_OK && !HandleWriteError(result)) Fail();
}

bool FileZipperImpl::HandleWriteError(int result) {
  const std::string text = "zipWriteInFileInZip error(" + std::to_string(result) + ")";
  HB_LOG_ERROR << text;
  if (!request_->continue_on_error) return false;
  zipWriteInFileInZip(archive_, text.data(), static_cast<unsigned>(text.size()));
  return true;
}

void FileZipperImpl::OnReadEnd(FileReader* reader, int32_t code, const char* message) {
  auto self = weak_from_this_nothrow().lock();
  if (!self || !IsCurrent(reader)) return;
  if (code == 1) {
    const std::string text = std::string(kReadErrorMark) + (message != nullptr ? message : "");
    zipWriteInFileInZip(archive_, text.data(), static_cast<unsigned>(text.size()));
  }
  // An entry that cannot be closed has lost data in the archive itself.
  const bool closed = CloseEntry();
  if (!closed || (code != 0 && !request_->continue_on_error)) {
    Fail();
  } else {
    NextFile();
  }
}

bool FileZipperImpl::CloseEntry() {
  looper_thread_.Check();
  if (!entry_open_) return true;
  entry_open_ = false;
  int result = zipCloseFileInZip(archive_);
  if (result != ZIP_OK) {
    HB_LOG_ERROR << "zipCloseFileInZip error(" << result << ")";
  }
  return result == ZIP_OK;
}

bool FileZipperImpl::CloseArchive() {
  if (archive_ == nullptr) return false;
  CloseEntry();
  int result = zipClose(archive_, kGlobalComment);
  archive_ = nullptr;
  if (result != ZIP_OK) {
    HB_LOG_ERROR << "zipClose error(" << result << ")";
  }
  return result == ZIP_OK;
}

void FileZipperImpl::Fail() {
  if (!running_.load()) return;
  CloseArchive();
  if (reader_) reader_->Close();
  callback_.Deliver([](FileZipper::Callback& callback, FileZipper* owner) {
    FileZipper::Response response;
    response.code = 1;
    callback(owner, &response);
  });
}

void FileZipperImpl::Finish() {
  if (!running_.load()) return;
  // The central directory goes out here; without it there is no archive.
  const bool complete = CloseArchive();
  callback_.Deliver([this, complete](FileZipper::Callback& callback, FileZipper* owner) {
    FileZipper::Response response;
    response.code = complete ? 0 : 1;
    if (complete) response.zip_path = request_->zip_path;
    callback(owner, &response);
  });
}

void FileZipperImpl::CancelStep(bool remove) {
  if (reader_) reader_->Close();
  if (archive_ == nullptr) return;
  CloseArchive();
  callback_.SetOwner(nullptr);
  if (remove) util::file::RemoveFile(request_->zip_path);
}

FileZipperWrapper::~FileZipperWrapper() {
  Cancel(true);
  impl_.Take();
}

bool FileZipperWrapper::Start() {
  auto impl = impl_.Load();
  return impl ? impl->Start() : false;
}

void FileZipperWrapper::Cancel(bool remove) {
  if (auto impl = impl_.Load()) impl->Cancel(remove);
}

std::unique_ptr<FileZipper> CreateFileZipper(std::unique_ptr<FileZipper::Request> request,
                                             std::shared_ptr<base::threading::Looper> looper,
                                             FileZipper::Callback callback) {
  if (!request) request = std::make_unique<FileZipper::Request>();
  std::shared_ptr<FileZipperImpl> impl(
      new FileZipperImpl(std::move(request), std::move(looper), std::move(callback)));
  auto wrapper = std::make_unique<FileZipperWrapper>(impl);
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::file
