// Parse, dump and walk of a 1 MB JSON document through JsonValue beside the
// same work done with jansson directly, in one run.

#include <benchmark/benchmark.h>
#include <jansson.h>

#include <cstdlib>
#include <string>

#include "common/json/json_value.h"

namespace {

// About 1 MB of records mixing strings, integers, reals, booleans, nulls and
// nesting, as a meeting roster or settings document would.
const std::string& Document() {
  static const std::string text = [] {
    std::string out = "{\"version\": 3, \"records\": [";
    for (int i = 0; out.size() < (1u << 20) - 200; ++i) {
      // A comma goes in front of each record except the first, because a trailing comma before the
      // closing bracket would make strict JSON parsers reject the text.
      if (i != 0) out += ", ";
      // The double backslash puts the six characters of a JSON escape into the text, so a parser
      // has to decode it instead of copying bytes. For i = 2 the record has id 15838, score
      // 0.740000, muted false and 2 as its last tag.
      out += "{\"id\": " + std::to_string(i * 7919) + ", \"name\": \"participant " +
             std::to_string(i) + " \\u00e9\", \"score\": " + std::to_string(i * 0.37) +
             ", \"muted\": " + (i % 2 ? "true" : "false") + ", \"avatar\": null" +
             ", \"tags\": [\"a\", \"bb\", " + std::to_string(i % 13) + "]" +
             ", \"media\": {\"audio\": {\"codec\": \"opus\", \"kbps\": 32}, \"video\": " +
             "{\"w\": 1280, \"h\": 720}}}";
    }
    // The size test runs before a record is added, so the text can pass the limit by up to one
    // record, roughly 200 bytes, plus this ending.
    out += "]}";
    return out;
  }();
  return text;
}

void BM_WrapperParse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    // A fresh value per iteration puts the release of the parsed tree inside the timing, matching
    // the json_decref in BM_JanssonParse.
    base::json::JsonValue value;
    benchmark::DoNotOptimize(value.ParseFromJson(text.data(), text.size(), 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapperParse)->Unit(benchmark::kMillisecond);

void BM_JanssonParse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    // json_loads takes a NUL-terminated string and hands back a new reference, so each iteration
    // has to drop it or the trees pile up.
    json_t* value = json_loads(text.c_str(), 0, nullptr);
    benchmark::DoNotOptimize(value);
    json_decref(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JanssonParse)->Unit(benchmark::kMillisecond);

void BM_WrapperDump(benchmark::State& state) {
  base::json::JsonValue value;
  // Parsed once before the loop, so the timing covers the dump alone.
  value.ParseFromJson(Document().data(), Document().size(), 0);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = value.ToStyledString();
    // Adds up the real output lengths, since the dumped text need not be as long as the source
    // document.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WrapperDump)->Unit(benchmark::kMillisecond);

void BM_JanssonDump(benchmark::State& state) {
  json_t* value = json_loads(Document().c_str(), 0, nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    char* text = json_dumps(value, JSON_ENCODE_ANY);
    bytes += std::char_traits<char>::length(text);
    benchmark::DoNotOptimize(text);
    // json_dumps returns a buffer from malloc that belongs to the caller.
    std::free(text);
  }
  json_decref(value);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JanssonDump)->Unit(benchmark::kMillisecond);

// Reads every record's id and codec: handles per lookup against borrowed
// pointers.
void BM_WrapperWalk(benchmark::State& state) {
  base::json::JsonValue value;
  value.ParseFromJson(Document().data(), Document().size(), 0);
  for (auto _ : state) {
    int64_t sum = 0;
    base::json::JsonValue records = value["records"];
    for (uint64_t i = 0; i < records.Size(); ++i) {
      base::json::JsonValue record = records[i];
      // Each record adds its id and the length of its codec name: record 1 gives 7919 + 4 = 7923.
      sum += record["id"].AsInteger();
      sum += static_cast<int64_t>(record["media"]["audio"]["codec"].AsString().size());
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_WrapperWalk)->Unit(benchmark::kMicrosecond);

void BM_JanssonWalk(benchmark::State& state) {
  json_t* value = json_loads(Document().c_str(), 0, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    // json_object_get and json_array_get return borrowed pointers that live as long as the root,
    // so nothing found during the walk is released.
    json_t* records = json_object_get(value, "records");
    for (size_t i = 0; i < json_array_size(records); ++i) {
      json_t* record = json_array_get(records, i);
      sum += json_integer_value(json_object_get(record, "id"));
      json_t* codec =
          json_object_get(json_object_get(json_object_get(record, "media"), "audio"), "codec");
      sum += static_cast<int64_t>(std::string(json_string_value(codec)).size());
    }
    benchmark::DoNotOptimize(sum);
  }
  json_decref(value);
}
BENCHMARK(BM_JanssonWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
