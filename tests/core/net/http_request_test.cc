/*
 * Pins down the exact bytes an HTTP request turns into and the input its setters refuse. Requests
 * come out of the factory through MakeRequest, are changed by setters, and Message serializes them
 * for comparison with the wanted text. One table covers accepted input; a second takes a snapshot
 * before a refused call and compares it with the message afterwards, checking the log as well. The
 * remaining tests cover escaping in form parts, the default settings, header removal and replacing
 * the URL.
 */
#include "core/net/http_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/net/http_request_impl.h"
#include "tests/support/log_capture.h"

namespace base::net {
namespace {

const std::string kDefaultHeaders =
    "Accept: */*\r\n"
    "Accept-Encoding: gzip\r\n"
    "Cache-Control: no-cache\r\n"
    "Content-Type: */*\r\n"
    "Pragma: no-cache\r\n"
    "User-Agent: (HBP/1.0 Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
    "like Gecko) Chrome/70.0.3538.110 Safari/537.36)\r\n";

// The tests work on the implementation class while the factory returns the interface, so ownership
// is released and wrapped again after a static_cast. The cast is unchecked and holds only while
// the factory builds an HttpRequestImpl. The url has to be one the factory accepts: EXPECT_NE
// records a null but does not stop the caller, which goes on to dereference the result.
std::unique_ptr<HttpRequestImpl> MakeRequest(const std::string& url,
                                             HttpMethod method = HttpMethod::kGet) {
  std::unique_ptr<HttpRequest> request = CreateHttpRequest(url, method);
  EXPECT_NE(request, nullptr) << url;
  return std::unique_ptr<HttpRequestImpl>(static_cast<HttpRequestImpl*>(request.release()));
}

std::string Message(const HttpRequestImpl& request) {
  // The bytes include the body after the header block, as the case with hello shows. Building the
  // string from iterators keeps bytes that follow a NUL.
  std::unique_ptr<std::vector<uint8_t>> bytes = request.BuildRequestHeader();
  return std::string(bytes->begin(), bytes->end());
}

TEST(HttpRequestTest, GoldenMessages) {
  struct Case {
    const char* name;
    std::string url;
    HttpMethod method;
    // Null for a request that is serialized just as it was created; otherwise it runs between
    // creation and serialization.
    std::function<void(HttpRequestImpl&)> configure;
    std::string expected;
  } cases[] = {
      {"default get", "http://example.com/index.html", HttpMethod::kGet, nullptr,
       "GET /index.html HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "\r\n"},
      {"no path", "https://example.com", HttpMethod::kGet, nullptr,
       "GET / HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "\r\n"},
      {"query without path", "http://example.com?x=1", HttpMethod::kGet, nullptr,
       "GET /?x=1 HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "\r\n"},
      {"fragment never sent", "http://example.com/a/b?x=1#top", HttpMethod::kHead, nullptr,
       "HEAD /a/b?x=1 HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "\r\n"},
      {"default https port", "https://example.com:443/", HttpMethod::kGet, nullptr,
       "GET / HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "\r\n"},
      {"non-default port", "http://example.com:8080/", HttpMethod::kGet, nullptr,
       "GET / HTTP/1.1\r\nHost: example.com:8080\r\n" + kDefaultHeaders + "\r\n"},
      {"http on 443 keeps the port", "http://example.com:443/", HttpMethod::kGet, nullptr,
       "GET / HTTP/1.1\r\nHost: example.com:443\r\n" + kDefaultHeaders + "\r\n"},
      {"ipv6 literal", "http://[::1]:81/p", HttpMethod::kDelete, nullptr,
       "DELETE /p HTTP/1.1\r\nHost: [::1]:81\r\n" + kDefaultHeaders + "\r\n"},
      {"lower-case accept is another header", "http://example.com/", HttpMethod::kGet,
       [](HttpRequestImpl& r) { r.SetHeader("accept", "text/plain"); },
       "GET / HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "accept: text/plain\r\n\r\n"},
      {"Accept replaces the default", "http://example.com/", HttpMethod::kGet,
       [](HttpRequestImpl& r) { r.SetHeader("Accept", "text/plain"); },
       "GET / HTTP/1.1\r\nHost: example.com\r\nAccept: text/plain\r\n" +
           kDefaultHeaders.substr(13) + "\r\n"},
      {"five-byte body", "http://example.com/u", HttpMethod::kPost,
       [](HttpRequestImpl& r) { r.SetBody("hello"); },
       "POST /u HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders +
           "Content-Length: 5\r\n\r\nhello"},
      {"form body wins over plain body", "http://example.com/u", HttpMethod::kPut,
       [](HttpRequestImpl& r) {
         // With both bodies set, the form part is sent and plain is dropped. The 52 bytes are 5
         // for the delimiter line, 32 for the disposition up to name, 8 for name="k", 4 for the
         // line end and blank line, and 3 for v with its CRLF.
         r.SetBody("plain");
         r.AddFormData("b", "k", "v");
       },
       "PUT /u HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders +
           "Content-Length: 52\r\n\r\n--b\r\nContent-Disposition: form-data; "
           "name=\"k\"\r\n\r\nv\r\n"},
      {"caller's Host and Content-Length", "http://example.com/u", HttpMethod::kPost,
       [](HttpRequestImpl& r) {
         // A caller's Host replaces the one taken from the URL, but the length is counted from the
         // body, so 999 becomes 3 for abc.
         r.SetHeader("Host", "other.example");
         r.SetHeader("Content-Length", "999");
         r.SetBody("abc");
       },
       "POST /u HTTP/1.1\r\nHost: other.example\r\n" + kDefaultHeaders +
           "Content-Length: 3\r\n\r\nabc"},
      {"caller's host and content-length in lower case", "http://example.com:8080/u",
       HttpMethod::kPost,
       [](HttpRequestImpl& r) {
         // Both spellings count as Host here, unlike accept, which stays a header of its own. One
         // Host line is sent, with the value of the later call, and the URL's port 8080 is not
         // added to it. The lower-case length likewise gives way to the counted 4.
         r.SetHeader("host", "lower.example");
         r.SetHeader("HOST", "upper.example");
         r.SetHeader("content-length", "1");
         r.SetBody("abcd");
       },
       "POST /u HTTP/1.1\r\nHost: upper.example\r\n" + kDefaultHeaders +
           "Content-Length: 4\r\n\r\nabcd"},
      {"empty body with a caller's Content-Length", "http://example.com/u", HttpMethod::kPost,
       [](HttpRequestImpl& r) { r.SetHeader("Content-Length", "12"); },
       "POST /u HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "Content-Length: 0\r\n\r\n"},
      {"two fields and a file", "http://example.com/up", HttpMethod::kPost,
       [](HttpRequestImpl& r) {
         // The length is the sum of the parts: 54 bytes for field a, 55 for b, whose value is one
         // byte longer, 115 for the file part with its file name and content type, and 9 for the
         // closing delimiter line, which makes 233.
         r.AddFormData("xyz", "a", "1");
         r.AddFormData("xyz", "b", "22");
         r.AddFormFile("xyz", "f", "n.txt", "DATA");
       },
       "POST /up HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders +
           "Content-Length: 233\r\n\r\n"
           "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
           "--xyz\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n22\r\n"
           "--xyz\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n.txt\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\nDATA\r\n--xyz--\r\n"},
      {"method outside the table", "http://example.com/", static_cast<HttpMethod>(9), nullptr,
       "GET / HTTP/1.1\r\nHost: example.com\r\n" + kDefaultHeaders + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the request, so that a line written during creation or during serialization is
    // in view.
    hbtest::LogCapture capture;
    std::unique_ptr<HttpRequestImpl> request = MakeRequest(c.url, c.method);
    if (c.configure) c.configure(*request);
    EXPECT_EQ(Message(*request), c.expected);
    // Method values up to 5 count as supported. The case with 9 falls back to GET and must write
    // the line; comparing with EXPECT_EQ also demands that the other cases do not write it.
    bool unsupported = static_cast<int>(c.method) > 5;
    EXPECT_EQ(capture.Contains(1, "Unsupport method!"), unsupported);
  }
}

TEST(HttpRequestTest, RefusedInputLeavesTheMessageAlone) {
  struct Case {
    const char* name;
    // Strings holding a NUL are built with an explicit length, such as 6 for tok, NUL, en; a plain
    // literal would end at the NUL and the setter would get harmless text.
    std::function<void(HttpRequestImpl&)> call;
    std::string line;    // the level-1 line it writes
    std::string secret;  // never logged
  } cases[] = {
      {"CR in value", [](HttpRequestImpl& r) { r.SetHeader("Accept", "a\r\nX-Evil: 1"); },
       "SetHeader refused: Accept", "X-Evil"},
      {"LF in value", [](HttpRequestImpl& r) { r.SetHeader("Cookie", "s=1\nX-Evil: 1"); },
       "SetHeader refused: Cookie", "X-Evil"},
      {"NUL in value",
       [](HttpRequestImpl& r) { r.SetHeader("Authorization", std::string("tok\0en", 6)); },
       "SetHeader refused: Authorization", "tok"},
      {"colon in name", [](HttpRequestImpl& r) { r.SetHeader("X-A: b", "secretvalue"); },
       "SetHeader refused: invalid name", "secretvalue"},
      {"space in name", [](HttpRequestImpl& r) { r.SetHeader("X A", "secretvalue"); },
       "SetHeader refused: invalid name", "secretvalue"},
      {"CR in name", [](HttpRequestImpl& r) { r.SetHeader("X\rA", "secretvalue"); },
       "SetHeader refused: invalid name", "secretvalue"},
      {"empty name", [](HttpRequestImpl& r) { r.SetHeader("", "secretvalue"); },
       "SetHeader refused: invalid name", "secretvalue"},
      {"empty boundary", [](HttpRequestImpl& r) { r.AddFormData("", "k", "secretvalue"); },
       "AddFormData refused: invalid boundary", "secretvalue"},
      {"CR in boundary", [](HttpRequestImpl& r) { r.AddFormData("b\r\nX: 1", "k", "secretvalue"); },
       "AddFormData refused: invalid boundary", "secretvalue"},
      {"LF in file boundary",
       [](HttpRequestImpl& r) { r.AddFormFile("b\n", "k", "f", "secretvalue"); },
       "AddFormFile refused: invalid boundary", "secretvalue"},
      {"NUL in file boundary",
       [](HttpRequestImpl& r) { r.AddFormFile(std::string("b\0", 2), "k", "f", "secretvalue"); },
       "AddFormFile refused: invalid boundary", "secretvalue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HttpRequestImpl> request = MakeRequest("http://example.com/");
    // The request starts with a Cookie and a form part, so a refused call that cleared or
    // overwrote either of them would change the message. The Cookie case needs this: its old value
    // kept must survive.
    request->SetHeader("Cookie", "kept");
    request->AddFormData("b", "k", "v");
    std::string before = Message(*request);
    // Starts after the setup and the snapshot, so the lines examined below belong to the refused
    // call and the serialization that follows it.
    hbtest::LogCapture capture;
    c.call(*request);
    EXPECT_EQ(Message(*request), before);
    EXPECT_TRUE(capture.Contains(1, c.line));
    // Looks through the captured entries of whatever level, since the refused value must not turn
    // up in a more detailed line either.
    for (const base::log::LogInfo& entry : capture.Entries()) {
      EXPECT_EQ(entry.message.find(c.secret), std::string::npos) << entry.message;
    }
  }
}

TEST(HttpRequestTest, FormNamesArePercentEscaped) {
  std::unique_ptr<HttpRequestImpl> request = MakeRequest("http://example.com/");
  // A quote becomes %22, CR %0D and LF %0A. Left as they are, the quote would end the name early
  // and the CRLF in the file name would begin a part header of its own.
  request->AddFormData("b", "a\"b\r\nc", "v");
  request->AddFormFile("b", "\"f\"", "x\".txt\r\nContent-Type: text/html", "C");
  EXPECT_EQ(request->form_body(),
            "--b\r\nContent-Disposition: form-data; name=\"a%22b%0D%0Ac\"\r\n\r\nv\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"%22f%22\"; "
            "filename=\"x%22.txt%0D%0AContent-Type: text/html\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nC\r\n--b--\r\n");
}

TEST(HttpRequestTest, FactoryAndSettings) {
  hbtest::LogCapture capture;
  EXPECT_EQ(CreateHttpRequest("ftp://example.com/", HttpMethod::kGet), nullptr);
  // The scheme is fine here; the space inside the host is what makes the URL invalid.
  EXPECT_EQ(CreateHttpRequest("http://exa mple.com/", HttpMethod::kGet), nullptr);
  EXPECT_TRUE(capture.Contains(1, "Uri is invalid!"));

  std::unique_ptr<HttpRequestImpl> request =
      MakeRequest("https://example.com/a", HttpMethod::kPost);
  EXPECT_EQ(request->connect_timeout_ms(), 30000u);
  EXPECT_EQ(request->response_timeout_ms(), 10000u);
  EXPECT_EQ(request->max_follow_ups(), 20u);
  EXPECT_EQ(request->min_pick_body_len(), 0u);
  EXPECT_TRUE(request->https_only());
  EXPECT_EQ(request->method(), HttpMethod::kPost);
  // Counts the value alone, outer parentheses included, without the header name or CRLF. The at
  // call throws if the default header is missing.
  EXPECT_EQ(request->headers().at("User-Agent").size(), 125u);

  // 2097152 is 2 * 1024 * 1024 and still passes silently. One byte more writes a line, yet the
  // value is stored all the same: the limit warns and does not clamp.
  request->SetMinPickBodyLen(2097152);
  EXPECT_FALSE(capture.Contains(1, "min pick body len is too large:"));
  request->SetMinPickBodyLen(2097153);
  EXPECT_TRUE(capture.Contains(1, "min pick body len is too large:2097153"));
  EXPECT_EQ(request->min_pick_body_len(), 2097153u);

  // Setting keeps the two spellings apart as two entries, while removal ignores case and takes
  // both. The sum of the counts is 0 only if neither is left.
  request->SetHeader("Authorization", "a");
  request->SetHeader("AUTHORIZATION", "b");
  request->RemoveHeaders("authorization");
  EXPECT_EQ(request->headers().count("Authorization") + request->headers().count("AUTHORIZATION"),
            0u);
  // Path, host and port follow the new URL while the method stays POST. Calling rfind with
  // position 0 tests for a prefix: it gives 0 on a match and npos otherwise.
  request->SetUrl(URL::From("http://other.example:8000/z"));
  EXPECT_EQ(Message(*request).rfind("POST /z HTTP/1.1\r\nHost: other.example:8000\r\nAccept: ", 0),
            0u);
}

}  // namespace
}  // namespace base::net
