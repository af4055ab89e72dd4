#include "core/file/file_unzipper_impl.h"

#include <new>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/codepage.h"
#include "common/utils/file_util.h"
#include "common/utils/string_util.h"
#include "core/file/archive_io.h"
#include "core/file/archive_job.h"
#include "core/file/unzip_target.h"

namespace base::file {
namespace {

constexpr unsigned kPieceSize = 8192;
constexpr uLong kUtf8NameFlag = 0x800;
constexpr uLong kHostMsDos = 0;
constexpr int kNameError = -1;

// "" when the name cannot be converted.
std::string ConvertEntryName(const std::string& raw, const unz_file_info64& info) {
  if (raw.empty()) return "";
  if ((info.flag & kUtf8NameFlag) == 0 && (info.version >> 8) == kHostMsDos) {
    std::wstring wide = util::stringhelp::CodePageToUnicode(raw, 936);
    return wide.empty() ? std::string() : util::stringhelp::UnicodeToUtf8(wide);
  }
  return raw;
}

// minizip cannot open an archive whose end record is its first byte, which
// is what an archive without entries is: the record, maybe a comment.
bool IsArchiveWithoutEntries(const std::string& path) {
  constexpr size_t kEndRecordSize = 22;
  uint64_t size = 0;
  if (util::file::GetFileLength(path, size) < 0 || size < kEndRecordSize) return false;
  std::vector<uint8_t> record(kEndRecordSize);
  if (util::file::ReadFileContent(path, 0, record) != static_cast<int>(kEndRecordSize)) {
    return false;
  }
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(record[at] | record[at + 1] << 8); };
  const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
  return signature && u16(8) == 0 && u16(10) == 0 && size == kEndRecordSize + u16(20);
}

}  // namespace

FileUnzipperImpl::FileUnzipperImpl(std::unique_ptr<FileUnzipper::Request> request,
                                   std::shared_ptr<base::threading::Looper> looper,
                                   FileUnzipper::Callback callback)
    : callback_(nullptr, std::move(callback)),
      request_(std::move(request)),
      looper_(std::move(looper)) {}

FileUnzipperImpl::~FileUnzipperImpl() {
  looper_thread_.Detach();  // the last owner may be any thread
  // Only when a cancel task was refused by a quitting looper.
  CloseAll();
}

bool FileUnzipperImpl::Start() {
  return internal::PostRunStepOnce(shared_from_this(), looper_.get(), running_, started_,
                                   "FileUnzipper::Start", request_->zip_path,
                                   &FileUnzipperImpl::DoRun);
}

void FileUnzipperImpl::Cancel() {
  if (!running_.exchange(false)) return;
  callback_.Clear();
  if (!looper_) return;
  looper_->PostRunnable([self = shared_from_this()] { self->CancelStep(); }, 0);
}

void FileUnzipperImpl::DoRun() {
  looper_thread_.Check();
  if (!running_.load()) return;
  zlib_filefunc64_def io = internal::ArchiveFileFunctions();
  archive_ = unzOpen2_64(request_->zip_path.c_str(), &io);
  if (archive_ == nullptr && IsArchiveWithoutEntries(request_->zip_path)) {
    Finish();
    return;
  }
  if (archive_ == nullptr) {
    Fail();
    HB_LOG_ERROR << "unzOpen error: " << request_->zip_path;
    return;
  }
  unz_global_info64 global{};
  int result = unzGetGlobalInfo64(archive_, &global);
  if (result != UNZ_OK) {
    HB_LOG_ERROR << "error with zipfile in unzGetGlobalInfo: " << result;
  }
  entry_count_ = static_cast<uint32_t>(global.number_entry);
  if (entry_count_ == 0) {
    Finish();
    return;
  }
  dest_fd_ = internal::OpenDestinationDir(request_->dest_dir);
  if (dest_fd_ < 0) {
    HB_LOG_ERROR << "open dest dir error:" << internal::UvErrorName(dest_fd_) << " "
                 << request_->dest_dir;
    Fail();
    return;
  }
  DoExtractCurrentFile();
}

void FileUnzipperImpl::DoExtractCurrentFile() {
  looper_thread_.Check();
  int result = unzOpenCurrentFile(archive_);
  if (result != UNZ_OK) {
    HB_LOG_ERROR << "error with zipfile in unzOpenCurrentFile: " << result;
    ExtractOneComplete(result);
    return;
  }
  std::string raw;
  unz_file_info64 info{};
  result = ReadCurrentEntryInfo(info, raw);
  if (result != UNZ_OK) {
    ExtractOneComplete(result);
    return;
  }
  const std::string name = ConvertEntryName(raw, info);
  if (name.empty()) {
    HB_LOG_ERROR << "Unzip failed, convert filename err: " << raw;
    ExtractOneComplete(kNameError);
    return;
  }
  internal::EntryTarget target;
  if (!internal::ParseEntryName(name, &target)) {
    HB_LOG_ERROR << "Skip unzip file, unsafe name: " << raw;
    ExtractOneComplete(0);
    return;
  }
  const std::string path = util::file::MakeFilePath(request_->dest_dir, name);
  int dir_fd = internal::OpenDirsBelow(dest_fd_, target.dirs);
  if (dir_fd < 0) {
    HB_LOG_ERROR << "open dir error:" << internal::UvErrorName(dir_fd) << " " << path;
    ExtractOneComplete(dir_fd);
    return;
  }
  if (target.directory) {
    internal::CloseDescriptor(dir_fd);
    ExtractOneComplete(0);
    return;
  }
  result = StartFileEntry(dir_fd, target.file, path);
  if (result > 0) return;  // goes on when the piece is written
  ExtractOneComplete(result);
}

int FileUnzipperImpl::ReadCurrentEntryInfo(unz_file_info64& info, std::string& raw) {
  int result = unzGetCurrentFileInfo64(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  std::vector<char> name;
  if (result == UNZ_OK) {
    try {
      name.assign(info.size_filename + 1, '\0');
    } catch (const std::bad_alloc&) {
      HB_LOG_ERROR << "malloc failed " << -1;
      return -1;
    }
    result = unzGetCurrentFileInfo64(archive_, &info, name.data(), info.size_filename + 1, nullptr,
                                     0, nullptr, 0);
  }
  if (result != UNZ_OK) {
    HB_LOG_ERROR << "error with zipfile in unzGetCurrentFileInfo: " << result;
    return result;
  }
  raw = name.data();  // up to an embedded NUL
  return UNZ_OK;
}

int FileUnzipperImpl::StartFileEntry(int dir_fd, const std::string& file, const std::string& path) {
  looper_thread_.Check();
  int fd = internal::OpenEntryFile(dir_fd, file, request_->overwrite);
  if (fd < 0) {
    internal::CloseDescriptor(dir_fd);
    if (fd == UV_EEXIST && !request_->overwrite) {
      HB_LOG_INFO << "Skip unzip file: " << path;
      return 0;
    }
    HB_LOG_ERROR << "open error:" << internal::UvErrorName(fd) << " " << path;
    return fd;
  }
  entry_dir_fd_ = dir_fd;
  entry_file_ = file;
  entry_corrupt_ = false;
  auto request = std::make_unique<FileWriter::Request>();
  request->fd = fd;
  request->offset = -1;
  writer_ = CreateFileWriter(std::move(request), looper_, this);
  writer_->Open();
  return ReadOnePiece();
}

int FileUnzipperImpl::ReadOnePiece() {
  looper_thread_.Check();
  std::unique_ptr<FileWriter::Buffer> piece;
  try {
    piece = std::make_unique<FileWriter::Buffer>(kPieceSize);
  } catch (const std::bad_alloc&) {
    HB_LOG_ERROR << "Error allocating memory.";
    return -1;
  }
  int count = unzReadCurrentFile(archive_, piece->data(), kPieceSize);
  if (count < 0) {
    HB_LOG_ERROR << "error with zipfile in unzReadCurrentFile: " << count;
    entry_corrupt_ = true;
    return count;
  }
  if (count == 0) return 0;
  piece->resize(static_cast<size_t>(count));
  if (writer_->Write(std::move(piece)) != 0) {
    HB_LOG_ERROR << "error in writing extracted file";
    return -1;
  }
  return count;
}

bool FileUnzipperImpl::IsCurrent(FileWriter* writer) {
  return running_.load() && writer != nullptr && writer == writer_.get();
}

void FileUnzipperImpl::OnFileOpened(FileWriter* writer, int64_t position) {
  (void)writer;
  (void)position;
}

void FileUnzipperImpl::OnDataWritten(FileWriter* writer, int64_t bytes, int64_t position) {
  (void)bytes;
  (void)position;
  auto self = weak_from_this_nothrow().lock();
  if (!self || !IsCurrent(writer)) return;
  int result = ReadOnePiece();
  if (result <= 0) ExtractOneComplete(result);
}

void FileUnzipperImpl::OnFileClosed(FileWriter* writer, int64_t result) {
  auto self = weak_from_this_nothrow().lock();
  if (!self || !IsCurrent(writer)) return;
  if (result < 0) ExtractOneComplete(static_cast<int>(result));
}

void FileUnzipperImpl::ExtractOneComplete(int result) {
  looper_thread_.Check();
  const bool wrote_file = entry_dir_fd_ >= 0;
  int closed = unzCloseCurrentFile(archive_);
  if (closed != UNZ_OK) {
    HB_LOG_ERROR << "error with zipfile in unzCloseCurrentFile: " << closed;
    // A CRC mismatch: the file just written does not hold the entry's data.
    if (closed == UNZ_CRCERROR && wrote_file) {
      entry_corrupt_ = true;
      if (result >= 0) result = closed;
    }
  }
  if (writer_) {
    writer_->Close(true);
    writer_.reset();
  }
  if (wrote_file && entry_corrupt_) internal::RemoveEntryFile(entry_dir_fd_, entry_file_);
  internal::CloseDescriptor(entry_dir_fd_);
  entry_file_.clear();
  entry_corrupt_ = false;
  if (result < 0) {
    HB_LOG_ERROR << "extract one error: " << result;
    Fail();
    return;
  }
  ++entries_done_;
  if (entries_done_ != entry_count_) {
    looper_->PostRunnable(
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->NextEntry();
        },
        0);
  } else {
    Finish();
  }
}

void FileUnzipperImpl::NextEntry() {
  if (!running_.load() || archive_ == nullptr) return;
  int result = unzGoToNextFile(archive_);
  if (result != UNZ_OK) {
    HB_LOG_ERROR << "error with zipfile in unzGoToNextFile: " << result;
    Fail();
    return;
  }
  DoExtractCurrentFile();
}

void FileUnzipperImpl::CloseAll() {
  looper_thread_.Check();
  if (writer_) {
    writer_->Close(true);
    writer_.reset();
  }
  if (archive_ != nullptr) {
    unzClose(archive_);
    archive_ = nullptr;
  }
  internal::CloseDescriptor(entry_dir_fd_);
  internal::CloseDescriptor(dest_fd_);
}

void FileUnzipperImpl::Fail() {
  if (!running_.load()) return;
  CloseAll();
  callback_.Deliver([](FileUnzipper::Callback& callback, FileUnzipper* owner) {
    FileUnzipper::Response response;
    response.code = 1;
    callback(owner, &response);
  });
}

void FileUnzipperImpl::Finish() {
  if (!running_.load()) return;
  CloseAll();
  callback_.Deliver([](FileUnzipper::Callback& callback, FileUnzipper* owner) {
    FileUnzipper::Response response;
    response.code = 0;
    callback(owner, &response);
  });
}

void FileUnzipperImpl::CancelStep() {
  CloseAll();
  callback_.SetOwner(nullptr);
}

FileUnzipperWrapper::~FileUnzipperWrapper() {
  Cancel();
  impl_.Take();
}

bool FileUnzipperWrapper::Start() {
  auto impl = impl_.Load();
  return impl ? impl->Start() : false;
}

void FileUnzipperWrapper::Cancel() {
  if (auto impl = impl_.Load()) impl->Cancel();
}

std::unique_ptr<FileUnzipper> CreateFileUnzipper(std::unique_ptr<FileUnzipper::Request> request,
                                                 std::shared_ptr<base::threading::Looper> looper,
                                                 FileUnzipper::Callback callback) {
  if (!request) request = std::make_unique<FileUnzipper::Request>();
  request->dest_dir = util::file::EnsureDirPathWithSlash(request->dest_dir);
  std::shared_ptr<FileUnzipperImpl> impl(
      new FileUnzipperImpl(std::move(request), std::move(looper), std::move(callback)));
  auto wrapper = std::make_unique<FileUnzipperWrapper>(impl);
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::file
