#include "common/json/json_value.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace base::json {
namespace {

JsonValue Parse(const std::string& text) {
  JsonValue value;
  EXPECT_EQ(value.ParseFromJson(text.data(), text.size(), JSON_DECODE_ANY), JsonValue::kParsed)
      << text;
  return value;
}

// Counts jansson's live blocks, so tests can see that every value is freed
// exactly once. Installed before the first jansson allocation of the process
// (each test runs in a process of its own).
struct LiveBlocks {
  static long& Count() {
    static long count = 0;
    return count;
  }
  static void* Allocate(size_t size) {
    ++Count();
    return std::malloc(size);
  }
  static void Free(void* block) {
    if (block != nullptr) --Count();
    std::free(block);
  }
  static void Install() { json_set_alloc_funcs(&Allocate, &Free); }
};

TEST(JsonValueTest, EdgeCases) {
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
  } cases[] = {
      {"length shorter than the text parses the prefix",
       [] {
         JsonValue v;
         const char text[] = "[1,2]garbage";
         std::string result = std::to_string(v.ParseFromJson(text, 5, 0));
         return result + " " + v.ToStyledString();
       },
       "0 [1, 2]"},
      {"length past a NUL parses up to the NUL",
       [] {
         JsonValue v;
         const char text[] = "{\"a\":1}\0{\"b\":2}";
         std::string result = std::to_string(v.ParseFromJson(text, sizeof(text) - 1, 0));
         return result + " " + v.ToStyledString();
       },
       "0 {\"a\": 1}"},
      {"unterminated text fails and empties the handle",
       [] {
         JsonValue v(1);
         const char text[] = {'[', '1'};
         std::string result = std::to_string(v.ParseFromJson(text, sizeof(text), 0));
         return result + std::to_string(static_cast<int>(v.type())) + v.ToStyledString();
       },
       "17"},
      {"null text fails",
       [] {
         JsonValue v;
         return std::to_string(v.ParseFromJson(nullptr, 10, 0));
       },
       "1"},
      {"flags reach jansson",
       [] {
         JsonValue v;
         const char text[] = "[1] [2]";
         std::string result = std::to_string(v.ParseFromJson(text, 7, 0));
         result += std::to_string(v.ParseFromJson(text, 7, JSON_DISABLE_EOF_CHECK));
         return result + v.ToStyledString();
       },
       "10[1]"},
      {"scalars at the top need JSON_DECODE_ANY",
       [] {
         JsonValue v;
         std::string result = std::to_string(v.ParseFromJson("1", 1, 0));
         return result + std::to_string(v.ParseFromJson("1", 1, JSON_DECODE_ANY));
       },
       "10"},
      {"one-key object is one line", [] { return Parse("{ \"a\" :1 }").ToStyledString(); },
       "{\"a\": 1}"},
      {"scalars dump at the top", [] { return JsonValue("x").ToStyledString(); }, "\"x\""},
      {"empty handle dumps empty", [] { return JsonValue().ToStyledString(); }, ""},
      {"AsReal of an integer", [] { return std::to_string(JsonValue(2).AsReal()); }, "0.000000"},
      {"AsInteger of a real", [] { return std::to_string(JsonValue(2.5).AsInteger()); }, "0"},
      {"AsString of a number", [] { return JsonValue(2).AsString(); }, ""},
      {"Size of a three-key object",
       [] { return std::to_string(Parse("{\"a\":1,\"b\":2,\"c\":3}").Size()); }, "0"},
      {"Size of an array", [] { return std::to_string(Parse("[1,[2,3],4]").Size()); }, "3"},
      {"index past the end",
       [] {
         return std::to_string(Parse("[1]")[1].IsNull()) +
                std::to_string(static_cast<int>(Parse("[1]")[1].type()));
       },
       "07"},
      {"key on an array", [] { return Parse("[1]")["a"].ToStyledString(); }, ""},
      {"index on an object", [] { return Parse("{\"0\":1}")[0].ToStyledString(); }, ""},
      {"negative index", [] { return Parse("[1]")[-1].ToStyledString(); }, ""},
      {"type of an empty handle is null",
       [] { return std::to_string(static_cast<int>(JsonValue().type())); }, "7"},
      {"NaN makes an empty handle", [] { return std::to_string(JsonValue(std::nan("")).IsReal()); },
       "0"},
      {"invalid UTF-8 makes an empty handle",
       [] { return std::to_string(static_cast<int>(JsonValue("\xff").IsString())); }, "0"},
      {"null C string is the empty string",
       [] { return JsonValue(static_cast<const char*>(nullptr)).ToStyledString(); }, "\"\""},
      {"string stops at its NUL", [] { return JsonValue(std::string("a\0b", 3)).ToStyledString(); },
       "\"a\""},
      {"int is sign-extended", [] { return JsonValue(-1).ToStyledString(); }, "-1"},
      {"booleans",
       [] {
         return std::to_string(JsonValue(true).AsBoolean()) +
                std::to_string(JsonValue(false).IsBoolean()) +
                std::to_string(Parse("1").AsBoolean());
       },
       "110"},
      {"AddaJsonObject on an empty handle makes a one-element array",
       [] {
         JsonValue v;
         std::string result = std::to_string(v.AddaJsonObject(JsonValue(1)));
         return result + v.ToStyledString();
       },
       "1[1]"},
      {"SetJsonObject on an empty handle makes an object",
       [] {
         JsonValue v;
         std::string result = std::to_string(v.SetJsonObject("k", JsonValue("v")));
         return result + v.ToStyledString();
       },
       "1{\"k\": \"v\"}"},
      {"a handle from operator[] changes the document",
       [] {
         JsonValue doc = Parse("{\"inner\":{}}");
         JsonValue inner = doc["inner"];
         inner.SetJsonObject("k", JsonValue(2));
         return doc.ToStyledString();
       },
       "{\"inner\": {\"k\": 2}}"},
      {"a copied handle shares the value",
       [] {
         JsonValue a(JsonType::kArray);
         JsonValue b = a;
         b.AddaJsonObject(JsonValue(1));
         return a.ToStyledString();
       },
       "[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(JsonValueTest, BuildersAnswerTrueOnlyWhenJanssonAccepts) {
  hbtest::LogCapture capture;
  JsonValue object(JsonType::kObject);
  JsonValue array(JsonType::kArray);
  JsonValue null_value = Parse("null");
  struct Case {
    const char* name;
    std::function<bool()> run;
    bool expected;
  } cases[] = {
      {"append to array", [&] { return array.AddaJsonObject(JsonValue(1)); }, true},
      {"append to object", [&] { return object.AddaJsonObject(JsonValue(1)); }, false},
      {"append to JSON null", [&] { return null_value.AddaJsonObject(JsonValue(1)); }, false},
      {"append an empty handle", [&] { return array.AddaJsonObject(JsonValue()); }, false},
      {"append an array to itself", [&] { return array.AddaJsonObject(array); }, false},
      {"set on object", [&] { return object.SetJsonObject("k", JsonValue(1)); }, true},
      {"set on array", [&] { return array.SetJsonObject("k", JsonValue(1)); }, false},
      {"set on JSON null", [&] { return null_value.SetJsonObject("k", JsonValue(1)); }, false},
      {"set an empty handle", [&] { return object.SetJsonObject("e", JsonValue()); }, false},
      {"set a null key", [&] { return object.SetJsonObject(nullptr, JsonValue(1)); }, false},
      {"set an invalid UTF-8 key", [&] { return object.SetJsonObject("\xff", JsonValue(1)); },
       false},
      {"set an object into itself", [&] { return object.SetJsonObject("me", object); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
  EXPECT_EQ(array.ToStyledString(), "[1]");
  EXPECT_EQ(object.ToStyledString(), "{\"k\": 1}");
  EXPECT_TRUE(null_value.IsNull());

  int array_lines = 0;
  int object_lines = 0;
  for (const auto& entry : capture.Entries()) {
    EXPECT_EQ(entry.level, 1);
    if (entry.message == "value type is not array") {
      ++array_lines;
      EXPECT_EQ(entry.function, "base::json::JsonValue::AddaJsonObject");
    } else if (entry.message == "value type is not object") {
      ++object_lines;
      EXPECT_EQ(entry.function, "base::json::JsonValue::SetJsonObject");
    }
  }
  EXPECT_EQ(array_lines, 1);
  EXPECT_EQ(object_lines, 1);
}

// Containers cannot come to hold themselves through others, and a document
// built in code stays within the depth the parser accepts, so it always
// prints and frees.
TEST(JsonValueTest, AdditionsThatWouldCycleOrNestTooDeepAreRefused) {
  LiveBlocks::Install();
  {
    hbtest::LogCapture capture;
    JsonValue a(JsonType::kArray);
    JsonValue b(JsonType::kObject);
    JsonValue c(JsonType::kArray);
    ASSERT_TRUE(b.SetJsonObject("a", a));
    ASSERT_TRUE(b.SetJsonObject("d", JsonValue(JsonType::kObject)));
    ASSERT_TRUE(c.AddaJsonObject(b));
    EXPECT_FALSE(a.AddaJsonObject(b));           // a in b
    EXPECT_FALSE(a.AddaJsonObject(c));           // a in b in c
    EXPECT_FALSE(b["d"].SetJsonObject("b", b));  // through a handle into b
    ASSERT_TRUE(a.AddaJsonObject(JsonValue(1)));
    EXPECT_EQ(c.ToStyledString(), "[{\"a\": [1], \"d\": {}}]");
    // Sharing is no cycle: the same array twice in one parent.
    JsonValue pair(JsonType::kArray);
    EXPECT_TRUE(pair.AddaJsonObject(a));
    EXPECT_TRUE(pair.AddaJsonObject(a));
    EXPECT_EQ(pair.ToStyledString(), "[[1], [1]]");
    int refusals = 0;
    for (const auto& entry : capture.Entries()) {
      if (entry.message == "item already holds the container") ++refusals;
    }
    EXPECT_EQ(refusals, 3);
  }
  EXPECT_EQ(LiveBlocks::Count(), 0);  // no cycle was left to leak

  // The parser's own limit: 2048 nested arrays parse, 2049 do not.
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  JsonValue parsed;
  ASSERT_EQ(parsed.ParseFromJson(nested(2048).data(), 2048 * 2, 0), JsonValue::kParsed);
  ASSERT_EQ(parsed.ParseFromJson(nested(2049).data(), 2049 * 2, 0), JsonValue::kFailed);

  // Built from the inside out: the addition that would make 2049 is refused.
  JsonValue inner(JsonType::kArray);
  for (size_t depth = 1; depth < 2048; ++depth) {
    JsonValue outer(JsonType::kArray);
    ASSERT_TRUE(outer.AddaJsonObject(inner)) << depth;
    inner = std::move(outer);
  }
  EXPECT_EQ(inner.ToStyledString().size(), 2048u * 2);
  JsonValue too_deep(JsonType::kObject);
  EXPECT_FALSE(too_deep.SetJsonObject("deep", inner));
  JsonValue too_deep_array(JsonType::kArray);
  EXPECT_FALSE(too_deep_array.AddaJsonObject(inner));

  // Built from the outside in, the depth below a container cannot be seen
  // at the addition; printing refuses instead of recursing without end.
  hbtest::LogCapture capture;
  JsonValue root(JsonType::kArray);
  JsonValue tip = root;
  for (size_t depth = 1; depth <= 3000; ++depth) {
    JsonValue next(JsonType::kArray);
    ASSERT_TRUE(tip.AddaJsonObject(next));
    tip = std::move(next);
  }
  EXPECT_EQ(root.ToStyledString(), "");
  EXPECT_TRUE(capture.Contains("value nested too deep to print"));
}

TEST(JsonValueTest, TypeConstructorLogsForScalars) {
  hbtest::LogCapture capture;
  JsonValue from_string_type(JsonType::kString);
  EXPECT_FALSE(from_string_type.IsString());
  EXPECT_EQ(from_string_type.ToStyledString(), "");
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].message, "unexpected jansson type");
  EXPECT_EQ(entries[0].function, "base::json::JsonValue::JsonValue");
  EXPECT_TRUE(JsonValue(JsonType::kObject).IsObject());
  EXPECT_TRUE(JsonValue(JsonType::kArray).IsArray());
}

TEST(JsonValueTest, TypeTests) {
  struct Case {
    const char* text;
    JsonType type;
    bool object, array, string, integer, real, number, boolean, is_true, is_false, null;
  } cases[] = {
      {"{}", JsonType::kObject, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"[]", JsonType::kArray, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"\"s\"", JsonType::kString, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {"1", JsonType::kInteger, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0},
      {"1.5", JsonType::kReal, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
      {"true", JsonType::kTrue, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
      {"false", JsonType::kFalse, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
      {"null", JsonType::kNull, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    JsonValue v = Parse(c.text);
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(v.IsObject(), c.object) << c.text;
    EXPECT_EQ(v.IsArray(), c.array) << c.text;
    EXPECT_EQ(v.IsString(), c.string) << c.text;
    EXPECT_EQ(v.IsInteger(), c.integer) << c.text;
    EXPECT_EQ(v.IsReal(), c.real) << c.text;
    EXPECT_EQ(v.IsNumber(), c.number) << c.text;
    EXPECT_EQ(v.IsBoolean(), c.boolean) << c.text;
    EXPECT_EQ(v.IsTrue(), c.is_true) << c.text;
    EXPECT_EQ(static_cast<bool>(v), c.is_true) << c.text;
    EXPECT_EQ(v.IsFalse(), c.is_false) << c.text;
    EXPECT_EQ(v.IsNull(), c.null) << c.text;
  }
  JsonValue empty;
  EXPECT_FALSE(empty.IsObject() || empty.IsArray() || empty.IsString() || empty.IsNumber() ||
               empty.IsBoolean() || empty.IsNull());
}

TEST(JsonValueTest, ReadsValues) {
  JsonValue doc = Parse(R"({"n": -9007199254740993, "r": 0.25, "s": "h\u00e9", "a": [true]})");
  EXPECT_EQ(doc["n"].AsInteger(), -9007199254740993LL);
  EXPECT_EQ(static_cast<int64_t>(doc["n"]), -9007199254740993LL);
  EXPECT_EQ(doc["r"].AsReal(), 0.25);
  EXPECT_EQ(static_cast<double>(doc["r"]), 0.25);
  EXPECT_EQ(doc[std::string("s")].AsString(), "h\xc3\xa9");
  EXPECT_TRUE(doc["a"][size_t{0}].AsBoolean());
  EXPECT_TRUE(doc["a"][0u].IsTrue());
  EXPECT_EQ(doc["missing"].ToStyledString(), "");
  EXPECT_EQ(doc[static_cast<const char*>(nullptr)].ToStyledString(), "");
  EXPECT_EQ(JsonValue(int64_t{1} << 40).AsInteger(), int64_t{1} << 40);
}

TEST(JsonValueTest, IteratesInInsertionOrder) {
  const std::vector<std::string> keys = {"zeta", "alpha", "mu", "beta", "omega", "a", "z"};
  JsonValue built;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(built.SetJsonObject(keys[i].c_str(), JsonValue(static_cast<int64_t>(i))));
  }
  JsonValue parsed = Parse(built.ToStyledString());
  for (const JsonValue* doc : {&built, &parsed}) {
    std::vector<std::string> seen;
    int64_t expected_value = 0;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
      seen.push_back(it.first());
      EXPECT_EQ(it.second().AsInteger(), expected_value++);
    }
    EXPECT_EQ(seen, keys);
  }

  int visited = 0;
  for (const auto& entry : built) {
    EXPECT_NE(entry.first(), nullptr);
    ++visited;
  }
  EXPECT_EQ(visited, static_cast<int>(keys.size()));

  // Changing a value through the iterator's handle changes the document.
  JsonValue nested = Parse(R"({"k": []})");
  nested.begin().second().AddaJsonObject(JsonValue(1));
  EXPECT_EQ(nested.ToStyledString(), "{\"k\": [1]}");

  for (const JsonValue& not_object : {JsonValue(), Parse("[1,2]"), JsonValue(3)}) {
    EXPECT_FALSE(not_object.begin() != not_object.end());
  }
  JsonValue::iterator end = built.end();
  EXPECT_EQ(end.first(), nullptr);
  EXPECT_TRUE(end.second().ToStyledString().empty());
  ++end;
  EXPECT_TRUE(end == built.end());
}

// Every order of copying, assigning and dropping handles to one value must
// free it exactly once: the counter sees leaks, AddressSanitizer double frees.
TEST(JsonValueTest, ReferenceCountingFreesExactlyOnce) {
  LiveBlocks::Install();
  ASSERT_EQ(LiveBlocks::Count(), 0);
  std::array<int, 4> order = {0, 1, 2, 3};
  int runs = 0;
  do {
    {
      std::array<JsonValue, 4> handles;
      handles[0] = Parse(R"({"a": [1, "two", {"b": null}]})");
      handles[1] = handles[0];                // copy assignment
      JsonValue copy(handles[1]);             // copy construction
      handles[2] = std::move(copy);           // move assignment
      handles[3] = handles[0]["a"];           // a handle into the document
      handles[order[0]] = handles[order[0]];  // self-assignment
      EXPECT_GT(LiveBlocks::Count(), 0);
      for (int index : order) {
        handles[index] = JsonValue();  // drop in this order
      }
      EXPECT_EQ(LiveBlocks::Count(), 0) << "all dropped, run " << runs;
    }
    ++runs;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(runs, 24);

  {
    JsonValue parent(JsonType::kObject);
    JsonValue child(JsonType::kArray);
    parent.SetJsonObject("child", child);
    parent.SetJsonObject("again", child);
    child.AddaJsonObject(JsonValue("x"));
    JsonValue replaced = parent;
    replaced.ParseFromJson("[]", 2, 0);  // replaces only this handle's value
    EXPECT_EQ(parent.ToStyledString(), "{\"child\": [\"x\"], \"again\": [\"x\"]}");
    parent = JsonValue();
    EXPECT_EQ(child.ToStyledString(), "[\"x\"]");
  }
  EXPECT_EQ(LiveBlocks::Count(), 0);
}

}  // namespace
}  // namespace base::json
