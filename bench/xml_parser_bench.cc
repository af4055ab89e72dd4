// Parse throughput of the streaming XML parser on a stream of XMPP-like
// stanzas, beside raw expat with empty callbacks on the same bytes. The
// argument is the chunk size fed per call (0: the whole stream at once).

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/log/log.h"
#include "common/xml/xml_parser.h"

namespace {

// Built on the first call and then shared, so both benchmarks parse the same bytes. Both fetch it
// before their timed loop, which keeps the building out of the figures. The root element is opened
// but not closed.
const std::string& Stream() {
  static const std::string stream = [] {
    std::string s =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' from='example.com' id='s1' "
        "version='1.0'>";
    // The size is tested before each round of three stanzas, so the stream ends on a whole stanza,
    // a little past 4 MiB (4 << 20 = 4194304 bytes).
    for (int i = 0; s.size() < (4u << 20); ++i) {
      std::string n = std::to_string(i);
      s += "<message from='alice@example.com/desk' to='bob@example.com' type='chat' id='m" + n +
           "'><body>Hello Bob, this is message " + n +
           " &amp; it carries some &lt;text&gt;.</body><thread>th-42</thread>"
           "<active xmlns='http://jabber.org/protocol/chatstates'/></message>";
      s += "<presence from='carol@example.com/phone' id='p" + n +
           "'><show>away</show><status>In a meeting</status><priority>5</priority>"
           "<x xmlns='vcard-temp:x:update'><photo>3f2a9c0d1e</photo></x></presence>";
      s += "<iq type='result' id='i" + n +
           "' to='alice@example.com/desk'><query xmlns='jabber:iq:roster'>"
           "<item jid='bob@example.com' name='Bob' subscription='both'><group>Friends</group>"
           "</item></query></iq>";
    }
    return s;
  }();
  return stream;
}

size_t ChunkSize(const benchmark::State& state) {
  size_t chunk = static_cast<size_t>(state.range(0));
  // A chunk as long as the stream makes the callers' inner loops run once.
  return chunk == 0 ? Stream().size() : chunk;
}

void BM_RawExpat(benchmark::State& state) {
  const std::string& stream = Stream();
  const size_t chunk = ChunkSize(state);
  for (auto _ : state) {
    // One parser per iteration, because the XML declaration and the root tag may occur only once
    // in a document. Its creation and release are part of the measured time.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    for (size_t at = 0; at < stream.size(); at += chunk) {
      // The last chunk is cut to what is left: 10000 bytes in chunks of 4096 would go in as 4096,
      // 4096 and 1808.
      int length = static_cast<int>(std::min(chunk, stream.size() - at));
      // Not marked final, as expat would then report the open root as an error.
      if (XML_Parse(parser, stream.data() + at, length, XML_FALSE) != XML_STATUS_OK) {
        state.SkipWithError("expat failed");
        break;
      }
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The count runs on across iterations, to match the total time that the rate divides it by.
struct CountingHandler : base::xml::XmlParser::Handler {
  void OnStanza(std::shared_ptr<base::xml::XmlStanza> stanza) override {
    ++stanzas;
    benchmark::DoNotOptimize(stanza.get());
  }
  int64_t stanzas = 0;
};

void BM_XmlParser(benchmark::State& state) {
  base::log::SetLogLevel(base::log::kLogFault);
  const std::string& stream = Stream();
  const size_t chunk = ChunkSize(state);
  CountingHandler handler;
  for (auto _ : state) {
    // The handler is passed by address and declared outside the loop, so it outlives each parser.
    auto parser = base::xml::CreateXmlParser(&handler, 1, base::xml::XmlStanza::MakeDefaultStanza);
    for (size_t at = 0; at < stream.size(); at += chunk) {
      // Zero is success here, while expat's XML_STATUS_OK is 1.
      if (parser->Parse(stream.data() + at, std::min(chunk, stream.size() - at), false) != 0) {
        state.SkipWithError("parser failed");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["stanzas/s"] =
      benchmark::Counter(static_cast<double>(handler.stanzas), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RawExpat)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParser)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
