// Feeds any bytes to the streaming XML parser, once whole and once cut into
// chunks chosen by the input's tail, and checks that both deliver the same
// stanzas and the same success (the chunk rules promise this when the text
// holds no "<?"; expat may name a different error code).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/xml/xml_parser.h"

namespace {

struct Collector : base::xml::XmlParser::Handler {
  void OnStanza(std::shared_ptr<base::xml::XmlStanza> stanza) override {
    stanza->Xmlns();
    stanza->Xmlns(std::string());
    stanza->FindChildCData("body");
    base::xml::XmlStanza copy(*stanza);
    xml.push_back(copy.ToXml());
  }
  std::vector<std::string> xml;
};

int Feed(base::xml::XmlParser& parser, const std::string& text, const std::vector<size_t>& cuts) {
  size_t start = 0;
  for (size_t cut : cuts) {
    int rc = parser.Parse(text.data() + start, cut - start, false);
    if (rc != 0) return rc;
    start = cut;
  }
  return parser.Parse(text.data() + start, text.size() - start, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    base::log::SetLogLevel(base::log::kLogFault);
    base::log::SetLogPrintf(false);
    return true;
  }();
  (void)quiet;

  FuzzedDataProvider input(data, size);
  // Integers come from the tail, so the front stays XML-like text.
  const int depth = input.ConsumeIntegralInRange<int>(0, 3);
  const size_t cut_count = input.ConsumeIntegralInRange<size_t>(0, 16);
  std::vector<uint16_t> cut_points;
  for (size_t i = 0; i < cut_count; ++i) cut_points.push_back(input.ConsumeIntegral<uint16_t>());
  const std::string text = input.ConsumeRemainingBytesAsString();

  std::vector<size_t> cuts;
  size_t last = 0;
  for (uint16_t point : cut_points) {
    if (text.empty()) break;
    size_t cut = last + point % (text.size() - last + 1);
    if (cut > last && cut < text.size()) cuts.push_back(cut);
    if (cut > last) last = cut;
  }

  Collector whole;
  base::xml::CreateXmlParser(&whole, depth, nullptr)->Parse(text, true);

  Collector reference;
  int reference_rc = Feed(*base::xml::CreateXmlParser(&reference, depth, nullptr), text, {});
  Collector chunked;
  int chunked_rc = Feed(*base::xml::CreateXmlParser(&chunked, depth, nullptr), text, cuts);
  // expat guesses the encoding from the first bytes (byte-order marks, NULs
  // of UTF-16) and that guess may depend on how the start was cut.
  const bool plain_utf8 = text.find('\0') == std::string::npos &&
                          (text.empty() || static_cast<unsigned char>(text[0]) < 0xEF);
  if (plain_utf8 && text.find("<?") == std::string::npos &&
      ((reference_rc != 0) != (chunked_rc != 0) || reference.xml != chunked.xml)) {
    abort();
  }

  if (auto first = base::xml::ParseXmlContent(text, depth, nullptr)) first->ToXml();
  return 0;
}
