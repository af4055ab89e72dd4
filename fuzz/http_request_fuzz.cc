// A URL text, headers and form fields from the input: whatever they hold, the
// message head is one request line, one Host line, at most one
// Content-Length line and one line per other header, then the blank line.
//
// Input: fields separated by 0xFF. The first is the URL; each later group
// starts with an operation byte (0 header, 1 form field, 2 file part,
// 3 body) followed by its texts.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_request_impl.h"
#include "core/net/http_text.h"

namespace {

std::vector<std::string> SplitFields(const uint8_t* data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(data[i]));
    }
  }
  return fields;
}

void Apply(base::net::HttpRequestImpl& request, const std::vector<std::string>& fields) {
  size_t i = 1;
  auto next = [&]() -> std::string { return i < fields.size() ? fields[i++] : std::string(); };
  while (i < fields.size()) {
    std::string op = next();
    int code = op.empty() ? 0 : static_cast<uint8_t>(op[0]) % 4;
    std::string a = next(), b = next();
    if (code == 0) {
      request.SetHeader(a, b);
    } else if (code == 1) {
      request.AddFormData(op.substr(op.empty() ? 0 : 1), a, b);
    } else if (code == 2) {
      request.AddFormFile(op.substr(op.empty() ? 0 : 1), a, b, next());
    } else {
      request.SetBody(a);
    }
  }
}

size_t CountOthers(const std::map<std::string, std::string>& headers) {
  size_t others = 0;
  for (const auto& entry : headers) {
    if (!base::net::EqualsIgnoreAsciiCase(entry.first, "Host") &&
        !base::net::EqualsIgnoreAsciiCase(entry.first, "Content-Length")) {
      ++others;
    }
  }
  return others;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields = SplitFields(data, size);
  std::unique_ptr<base::net::HttpRequest> made =
      base::net::CreateHttpRequest(fields[0], base::net::HttpMethod::kPost);
  if (!made) return 0;
  auto& request = static_cast<base::net::HttpRequestImpl&>(*made);
  Apply(request, fields);

  std::unique_ptr<std::vector<uint8_t>> bytes = request.BuildRequestHeader();
  std::string_view message(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  size_t head_end = message.find("\r\n\r\n");
  if (head_end == std::string_view::npos) __builtin_trap();
  std::string_view head = message.substr(0, head_end + 2);
  size_t lines = 0, hosts = 0, lengths = 0;
  for (size_t start = 0; start < head.size();) {
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end - start);
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
      __builtin_trap();
    if (lines > 0) {
      std::string_view name = line.substr(0, line.find(':'));
      if (base::net::EqualsIgnoreAsciiCase(name, "Host")) ++hosts;
      if (base::net::EqualsIgnoreAsciiCase(name, "Content-Length")) ++lengths;
    }
    ++lines;
    start = end + 2;
  }
  if (hosts != 1 || lengths > 1) __builtin_trap();
  if (lines != 1 + hosts + lengths + CountOthers(request.headers())) __builtin_trap();
  return 0;
}
