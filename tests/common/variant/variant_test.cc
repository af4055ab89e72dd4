// test-label: threading
#include "common/variant/variant.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace base::variant {
namespace {

// Renders a value as text that can be compared exactly. The header carries an address that changes
// from run to run, and the first closing bracket with a colon marks its end.
std::string Dump(const Variant& value, const std::set<std::string>& masked = {}) {
  std::string text = VariantToStringWithout(&value, masked);
  // Drop the "Variant[address, tag]:" header; its own test checks it.
  return text.substr(text.find("]:") + 2);
}

// The first Add turns the null value into an array. The result is 0, 10, 20, 30, so index 3 holds
// 30.
Variant Array4() {
  Variant v;
  for (int i = 0; i < 4; ++i) v.Add(i * 10);
  return v;
}

TEST(VariantTest, ConstructorsMakeTheirTags) {
  int object = 0;
  struct Case {
    const char* name;
    Variant value;
    VariantType type;
  } cases[] = {
      {"default", Variant(), VariantType::kNull},
      {"bool", Variant(true), VariantType::kBoolean},
      {"int", Variant(-5), VariantType::kInteger},
      {"unsigned", Variant(5u), VariantType::kInteger},
      {"int64", Variant(int64_t{5}), VariantType::kInteger},
      {"uint64", Variant(uint64_t{5}), VariantType::kInteger},
      {"double", Variant(1.5), VariantType::kDouble},
      {"void*", Variant(static_cast<void*>(&object)), VariantType::kPtr},
      {"const void*", Variant(static_cast<const void*>(&object)), VariantType::kPtr},
      {"C string", Variant("abc"), VariantType::kString},
      {"null C string", Variant(static_cast<const char*>(nullptr)), VariantType::kString},
      {"string", Variant(std::string("abc")), VariantType::kString},
      {"wide C string", Variant(L"abc"), VariantType::kWString},
      {"null wide C string", Variant(static_cast<const wchar_t*>(nullptr)), VariantType::kWString},
      {"wstring", Variant(std::wstring(L"abc")), VariantType::kWString},
      {"vector", Variant(Variant::Array{1, 2}), VariantType::kArray},
      {"map", Variant(Variant::Map{{"a", 1}}), VariantType::kMap},
      {"type int32", Variant(VariantType::kInt32), VariantType::kInt32},
      {"type uint32", Variant(VariantType::kUint32), VariantType::kUint32},
      {"type uint64", Variant(VariantType::kUint64), VariantType::kUint64},
      {"type string", Variant(VariantType::kString), VariantType::kString},
      {"type array", Variant(VariantType::kArray), VariantType::kArray},
      {"type map", Variant(VariantType::kMap), VariantType::kMap},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.type(), c.type) << c.name;

  // As 64 bits, -5 is 2^64 - 5, which equals UINT64_MAX - 4. Zero extension would give 4294967291
  // instead.
  EXPECT_EQ(Variant(-5).AsUint64(), UINT64_MAX - 4) << "int is sign-extended";
  EXPECT_EQ(Variant(0xffffffffu).AsInteger(), 0xffffffffLL) << "unsigned is zero-extended";
  // Null C strings are stored as empty ones, so callers get a valid pointer back.
  EXPECT_STREQ(Variant(static_cast<const char*>(nullptr)).AsCStr(), "");
  EXPECT_STREQ(Variant(static_cast<const wchar_t*>(nullptr)).AsCWStr(), L"");
  // Constructing from a bare tag gives the zero or empty value of that type.
  EXPECT_EQ(Variant(VariantType::kString).AsStr(), "");
  EXPECT_EQ(Variant(VariantType::kInt32).AsInteger(), 0);
  EXPECT_TRUE(Variant(VariantType::kArray).AsArray().empty());
  EXPECT_TRUE(Variant(VariantType::kMap).AsMap().empty());
  EXPECT_EQ(Variant("a\0b").AsStr(), "a") << "a C string ends at its NUL";
  // Pins the object size, so an added field fails at compile time. String and container contents
  // live outside the object.
  static_assert(sizeof(Variant) == 16);
}

TEST(VariantTest, IntegerWidthsAreOneTypeAndEqual) {
  const Variant values[] = {Variant(5), Variant(5u), Variant(int64_t{5}), Variant(uint64_t{5})};
  for (const Variant& left : values) {
    // The integer constructors all store kInteger. The kInt32 tag comes from constructing with
    // that tag, so IsInt32 is no test for a value that fits 32 bits.
    EXPECT_FALSE(left.IsInt32());
    EXPECT_TRUE(left.IsInteger());
    for (const Variant& right : values) EXPECT_TRUE(left == right);
  }
  EXPECT_NE(Variant(5), Variant(VariantType::kInt32)) << "tags 4 and 6 differ";
}

// Tags must match before values count, so true differs from 1. Doubles compare with a small
// tolerance: 0.1 + 0.2 exceeds 0.3 by about 5.6e-17 and passes as equal, while a gap of about
// 1.1e-15 does not.
TEST(VariantTest, EqualityByTag) {
  int a = 0;
  int b = 0;
  struct Case {
    const char* name;
    Variant left;
    Variant right;
    bool equal;
  } cases[] = {
      {"0.1 + 0.2 vs 0.3", Variant(0.1 + 0.2), Variant(0.3), true},
      {"1.0 vs 1.0 + 1e-15", Variant(1.0), Variant(1.0 + 1e-15), false},
      {"null", Variant(), Variant(), true},
      {"bools", Variant(true), Variant(true), true},
      {"bool vs int", Variant(true), Variant(1), false},
      {"strings", Variant("x"), Variant(std::string("x")), true},
      {"different strings", Variant("x"), Variant("y"), false},
      {"wide strings", Variant(L"x"), Variant(L"x"), true},
      {"pointers", Variant(static_cast<void*>(&a)), Variant(static_cast<void*>(&a)), true},
      {"other pointers", Variant(static_cast<void*>(&a)), Variant(static_cast<void*>(&b)), false},
      {"arrays", Variant(Variant::Array{1, "x"}), Variant(Variant::Array{1, "x"}), true},
      {"array lengths", Variant(Variant::Array{1}), Variant(Variant::Array{1, 1}), false},
      {"maps", Variant(Variant::Map{{"a", 1}, {"b", 2}}), Variant(Variant::Map{{"b", 2}, {"a", 1}}),
       true},
      {"map values", Variant(Variant::Map{{"a", 1}}), Variant(Variant::Map{{"a", 2}}), false},
      {"map keys", Variant(Variant::Map{{"a", 1}}), Variant(Variant::Map{{"b", 1}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.name;
    EXPECT_EQ(c.left != c.right, !c.equal) << c.name;
  }
}

TEST(VariantTest, ScalarAccessorsReadThePayloadBits) {
  // Scalar accessors do not convert. The integer 5 read as a double is the tiny number whose bit
  // pattern is 5.
  EXPECT_EQ(std::bit_cast<uint64_t>(Variant(5).AsDouble()), 5u) << "not 5.0";
  EXPECT_EQ(Variant(2.5).AsInteger(), std::bit_cast<int64_t>(2.5));
  // Only the low 32 bits survive, so 0x100000007 reads as 7.
  EXPECT_EQ(Variant(int64_t{0x1'0000'0007}).AsInt32(), 7);
  EXPECT_EQ(static_cast<int>(Variant(int64_t{-1})), -1);
  EXPECT_TRUE(Variant(int64_t{0x101}).AsBoolean()) << "lowest byte";
  // A nonzero integer can read as false: 0x100 has a zero lowest byte.
  EXPECT_FALSE(Variant(int64_t{0x100}).AsBoolean()) << "lowest byte";
  // Pointer, string and container accessors look at the tag instead of the bits, and answer null
  // or empty on a mismatch.
  EXPECT_EQ(Variant(5).AsPtr(), nullptr);
  EXPECT_STREQ(Variant(5).AsCStr(), "");
  EXPECT_STREQ(Variant("x").AsCWStr(), L"");
  EXPECT_EQ(Variant(L"x").AsStr(), "");
  EXPECT_EQ(Variant("x").AsWStr(), L"");
  EXPECT_TRUE(Variant(1).AsArray().empty());
  // The cast selects the const overload, which needs its own check.
  EXPECT_TRUE(static_cast<const Variant&>(Variant(1)).AsMap().empty());
}

TEST(VariantTest, KeysAndIndexes) {
  Variant v;
  // Lookup through a non-const value writes: the null value becomes a map and gains a null entry
  // for the key. Read through a const reference to avoid this.
  EXPECT_TRUE(v["k"].IsNull());
  ASSERT_TRUE(v.IsMap());
  EXPECT_EQ(v.AsMap().size(), 1u);

  // Constant lookups answer null for an index past the end, a negative index or a key on an array,
  // and change nothing.
  const Variant array = Array4();
  EXPECT_EQ(array[3], Variant(30)) << "int indexes";
  EXPECT_EQ(array[3u], Variant(30)) << "unsigned indexes";
  EXPECT_TRUE(array[int64_t{3}].IsNull()) << "64-bit is a key, never an index";
  EXPECT_TRUE(array[4].IsNull());
  EXPECT_TRUE(array[-1].IsNull());
  EXPECT_TRUE(array["0"].IsNull());

  Variant numbers;
  // A negative index makes a null value a map, with the number's decimal text as the key, so -7
  // and the string "-7" name the same entry.
  numbers[-7] = "minus";
  numbers[uint64_t{7}] = "plus";
  EXPECT_EQ(numbers.GetString("-7"), "minus");
  EXPECT_EQ(numbers.GetString(int64_t{7}), "plus");
  EXPECT_TRUE(numbers.Has(-7));
  numbers.Remove(-7);
  EXPECT_FALSE(numbers.Has("-7"));
  // Removing an absent key does nothing, and the entry for 7 stays.
  numbers.Remove("absent");
  EXPECT_EQ(numbers.AsMap().size(), 1u);

  Variant mutable_array = Array4();
  // In range, both lookup forms return the element itself, so assignment changes the array.
  mutable_array[1] = "one";
  mutable_array.Get(2u) = "two";
  EXPECT_EQ(mutable_array[1].AsStr(), "one");
  EXPECT_EQ(mutable_array[2u].AsStr(), "two");
  EXPECT_FALSE(Variant(true).Has("x"));
  EXPECT_FALSE(array.Has("0"));
}

TEST(VariantTest, AddAndAddFront) {
  Variant boolean(true);
  // Add and AddFront act on null and array values and leave other kinds as they were.
  boolean.Add(1);
  boolean.AddFront(1);
  EXPECT_EQ(boolean, Variant(true));

  Variant map(Variant::Map{{"a", 1}});
  map.Add(1);
  EXPECT_EQ(map.AsMap().size(), 1u);

  Variant v;
  // Adding to null creates the array with this value as its one element, with no leading null.
  v.Add("b");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.AsArray().size(), 1u);
  v.AddFront("a");
  const Variant c("c");
  v.Add(c);
  EXPECT_EQ(v, Variant(Variant::Array{"a", "b", "c"}));
}

// Wrong-kind mutable access must never write into the shared answers of
// constant lookups.
TEST(VariantTest, WrongKindWritesReachNoSharedValue) {
  // Constant lookups on this value give the shared null. Had a write below reached it, the later
  // checks would see "leak".
  const Variant nothing;
  Variant boolean(true);
  // The boolean cannot hold keys, so the reference returned here is to a scratch value and the
  // assignment is lost.
  boolean["k"] = "leak";
  boolean.Get("k") = "leak";
  boolean.Set("k", Variant("leak"));
  boolean.Get(0u) = "leak";
  Variant array = Array4();
  // Writing one past the end does not grow the array. Use Add for that.
  array[4] = "leak";
  array[-1] = "leak";
  array.Get(9u) = "leak";
  // A 64-bit number is a key, so this write goes to the scratch and element 1 keeps its 10.
  array[int64_t{1}] = "leak";
  array.AsMap()["k"] = "leak";
  boolean.AsArray().push_back("leak");

  EXPECT_EQ(boolean, Variant(true));
  EXPECT_EQ(array, Array4());
  EXPECT_TRUE(nothing["k"].IsNull());
  EXPECT_TRUE(nothing.Get("k").IsNull());
  EXPECT_TRUE(array[4].IsNull());
  EXPECT_EQ(nothing.GetString("k"), "");
  EXPECT_EQ(Variant(1).AsStr(), "");
  EXPECT_TRUE(Variant(1).AsArray().empty()) << "the scratch is emptied on each hand-out";
  EXPECT_TRUE(Variant(1).AsMap().empty());
  // The scratch held "leak" a moment ago, so it has to be emptied before it is handed out again.
  EXPECT_TRUE(Variant(1)["k"].IsNull());
}

TEST(VariantTest, ScratchIsPerThread) {
  Variant boolean(true);
  // This reference stays meaningful until the next mismatched access on the same thread, which
  // empties the scratch under it.
  Variant& mine = boolean["k"];
  mine = "main";
  // The other thread makes the same kind of stray write. With one scratch for the process it would
  // overwrite "main".
  std::thread([] {
    Variant other(false);
    other["k"] = "other";
  }).join();
  EXPECT_EQ(mine.AsStr(), "main");
}

TEST(VariantTest, StringsAreSharedAndContainersCopied) {
  Variant text("shared");
  Variant text_copy(text);
  Variant text_assigned;
  text_assigned = text;
  // Comparing addresses proves that the string is shared, which equal text would not.
  EXPECT_EQ(&text.AsStr(), &text_copy.AsStr());
  EXPECT_EQ(&text.AsStr(), &text_assigned.AsStr());
  text.Reset();
  EXPECT_EQ(text_copy.AsStr(), "shared") << "each copy holds its own share";

  Variant array(Variant::Array{"x"});
  Variant array_copy(array);
  // Copying a container duplicates its elements, so its cost grows with its size, though strings
  // inside are still shared.
  EXPECT_NE(&array.AsArray(), &array_copy.AsArray());
  EXPECT_EQ(&array[0].AsStr(), &array_copy[0].AsStr()) << "strings inside stay shared";
  array_copy.Add(2);
  // Assignment replaces the copy's element and leaves the shared string alone, so the original
  // still reads "x".
  array_copy[0] = "changed";
  EXPECT_EQ(array, Variant(Variant::Array{"x"}));

  Variant map(Variant::Map{{"k", Variant::Map{{"deep", 1}}}});
  Variant map_copy = map;
  // The inner map was copied along with the outer one, so this write stays in map_copy.
  map_copy["k"]["deep"] = 2;
  // as_const picks the lookup that cannot insert a key.
  EXPECT_EQ(std::as_const(map)["k"].GetInteger("deep"), 1);
}

TEST(VariantTest, MovesLeaveNull) {
  Variant source(Variant::Map{{"a", "b"}});
  // The map's address is kept to show that both moves below hand over the same storage.
  const void* map = &source.AsMap();
  Variant moved(std::move(source));
  EXPECT_TRUE(source.IsNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(&moved.AsMap(), map) << "no allocation on move";

  Variant target("old");
  // The target already owns a string, which move assignment has to give up before it takes the
  // map.
  target = std::move(moved);
  EXPECT_TRUE(moved.IsNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(&target.AsMap(), map);
}

// Run under AddressSanitizer: every case must neither leak nor touch freed
// memory.
TEST(VariantTest, SelfReferenceIsSound) {
  Variant v(Variant::Map{{"a", Variant::Array{1, "x"}}});
  // An independent copy, since v is changed in place from here on.
  const Variant before = v;

  Variant& self = v;
  v = self;
  EXPECT_EQ(v, before);
  // Moving a value onto itself must keep it, although a move normally leaves its source null.
  v = std::move(self);
  EXPECT_EQ(v, before);

  // The argument refers to the very entry being replaced, so its value has to be secured before
  // the old entry is released.
  v.Set("a", v["a"]);
  EXPECT_EQ(v, before) << "an element set to itself";
  v.Set("a", std::move(v["a"]));
  EXPECT_EQ(v, before);

  // Lookups through this const view cannot add keys, so the checks do not alter the value they
  // inspect.
  const Variant& view = v;
  // The value is copied in full before insertion. Otherwise the new entry would have to contain
  // itself.
  v.Set("self", v);
  EXPECT_EQ(view["self"]["a"], before["a"]);
  EXPECT_FALSE(view["self"].Has("self")) << "the copy was taken before the key was added";

  v.Set("moved", std::move(v));
  EXPECT_TRUE(v.IsMap()) << "moving a value into its own entry copies it";
  EXPECT_TRUE(view["moved"].Has("self"));

  // The right side lives inside the map that this assignment releases, so it must be taken out
  // first.
  v = v["a"];  // a value replaced by its own child
  EXPECT_EQ(v, before["a"]);
  // At this point v is the array 1, "x", and its first element replaces the whole array.
  v = std::move(v[0]);
  EXPECT_EQ(v, Variant(1));

  Variant array(Variant::Array{"x", "y"});
  // The array grows to "x", "y" and a copy of those two, then to four elements with another "x" in
  // front. Moving it into itself appends a copy of the four, and the last Add appends "x", which
  // makes six.
  array.Add(array);
  array.AddFront(array[0]);
  array.Add(std::move(array));
  // The argument refers to an element of the array being extended, so growth must not invalidate
  // it before it is copied.
  array.Add(array[1]);
  EXPECT_EQ(array.AsArray().size(), 6u);
  EXPECT_EQ(array[0].AsStr(), "x");
  EXPECT_EQ(array[3].AsArray().size(), 2u);
  EXPECT_EQ(array[4].AsArray().size(), 4u);
  EXPECT_EQ(array[5].AsStr(), "x");
}

// On a constant array, Get throws past the end, where the index operator quietly answers null.
TEST(VariantTest, ConstantGetByIndexThrows) {
  const Variant array(Variant::Array{1, 2});
  EXPECT_EQ(array.Get(1u), Variant(2));
  try {
    array.Get(2u);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
  const Variant map(Variant::Map{{"2", 1}});
  // Get with an unsigned number is a pure index. It does not become the key "2", so even this map
  // answers null.
  EXPECT_NO_THROW(EXPECT_TRUE(map.Get(2u).IsNull()));
  EXPECT_NO_THROW(EXPECT_TRUE(Variant().Get(0u).IsNull()));
}

TEST(VariantTest, TypedGetters) {
  int object = 0;
  const Variant v(Variant::Map{{"b", true},
                               {"i", int64_t{-2}},
                               {"big", int64_t{0x1'0000'0003}},
                               {"d", 2.5},
                               {"p", static_cast<void*>(&object)},
                               {"s", "text"},
                               {"w", L"wide"},
                               {"7", 70}});
  EXPECT_TRUE(v.GetBoolean("b"));
  EXPECT_EQ(v.GetInt32("i"), -2);
  // The 32-bit getters cut the value: 0x100000003 keeps its low half, 3.
  EXPECT_EQ(v.GetUint32("big"), 3u);
  EXPECT_EQ(v.GetInteger("big"), 0x1'0000'0003);
  // The stored -2 comes back as 2^64 - 2, which is UINT64_MAX - 1.
  EXPECT_EQ(v.GetUint64("i"), UINT64_MAX - 1);
  EXPECT_EQ(v.GetDouble("d"), 2.5);
  EXPECT_EQ(v.GetPtr("p"), &object);
  EXPECT_STREQ(v.GetCStr("s"), "text");
  EXPECT_STREQ(v.GetWString("w"), L"wide");
  // A 64-bit number is looked up by its decimal text, here "7".
  EXPECT_EQ(v.GetInteger(int64_t{7}), 70);

  // Without a default, any tag goes through the accessor; missing is zero.
  EXPECT_EQ(v.GetInteger("d"), std::bit_cast<int64_t>(2.5));
  EXPECT_STREQ(v.GetCStr("i"), "");
  EXPECT_EQ(v.GetInteger("missing"), 0);
  EXPECT_EQ(v.GetDouble("missing"), 0.0);
  EXPECT_STREQ(v.GetCStr("missing"), "");
  EXPECT_EQ(Variant(1).GetInteger("i"), 0) << "not a map";

  // With a default, the tag must match too.
  EXPECT_EQ(v.GetInteger("d", 9), 9);
  EXPECT_EQ(v.GetInteger("i", 9), -2);
  // An integer entry is not converted to double, so the default wins.
  EXPECT_EQ(v.GetDouble("i", 9.5), 9.5);
  EXPECT_EQ(v.GetBoolean("i", true), true);
  EXPECT_STREQ(v.GetCStr("w", "dflt"), "dflt");
  EXPECT_STREQ(v.GetWString("s", L"dflt"), L"dflt");
  EXPECT_EQ(v.GetPtr("s", &object), &object);
  EXPECT_EQ(v.GetInt32(int64_t{8}, 5), 5);
}

TEST(VariantTest, GetStringForms) {
  const Variant v(Variant::Map{{"s", "text"}, {"n", 5}, {"3", "three"}});
  const std::string fallback = "dflt";
  EXPECT_EQ(v.GetString("s", std::string("x")), "text");
  EXPECT_EQ(v.GetString("n", std::string("x")), "x") << "a non-string counts as missing";
  EXPECT_EQ(v.GetString(int64_t{3}, std::string("x")), "three");
  // With a named fallback the result is a reference, either to the stored string or to the
  // fallback itself, so both must outlive its use.
  EXPECT_EQ(&v.GetString("s", fallback), &v["s"].AsStr());
  EXPECT_EQ(&v.GetString("n", fallback), &fallback);
  EXPECT_EQ(&v.GetString(int64_t{9}, fallback), &fallback);
  // Both calls return the same empty string, which does not belong to the temporary Variant.
  EXPECT_EQ(&v.GetString("missing"), &Variant(1).AsStr()) << "the shared empty string";
  EXPECT_EQ(v.GetString(int64_t{3}), "three");
  EXPECT_EQ(v.GetString("n"), "");
}

TEST(VariantTest, ToStdMap) {
  // Entries that are not strings keep their key with an empty text, and strings are cut at the
  // first NUL, so "y\0z" becomes "y".
  const Variant v(Variant::Map{{"b", "x"}, {"a", 5}, {"c", std::string("y\0z", 3)}});
  std::map<std::string, std::string> expected{{"a", ""}, {"b", "x"}, {"c", "y"}};
  EXPECT_EQ(VariantToStdMap(v), expected);
  EXPECT_TRUE(VariantToStdMap(Variant("x")).empty());
}

TEST(VariantDumpTest, OneKeyMaps) {
  int object = 0;
  char pointer_text[32];
  // Pointers print as 16 upper-case hex digits. The address is known only at run time, so the
  // expected text is built here.
  std::snprintf(pointer_text, sizeof(pointer_text), "0x%016llX\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
  // Password values become one star per character. Token values keep their ends around three
  // stars: ten characters show three on each side, seven show two, and two show just the last.
  // Naming a key in masked turns the partial mask into a full one. Arrays inherit the mask of
  // their key, while a nested map judges its own keys.
  struct Case {
    const char* name;
    Variant value;
    std::set<std::string> masked;
    std::string expected;
  } cases[] = {
      {"token",
       Variant::Map{{"token", "0123456789"}},
       {},
       "map.size:1 => {\n 'token': \"012***789\"\n}\n"},
      {"auth_token",
       Variant::Map{{"auth_token", "12"}},
       {},
       "map.size:1 => {\n 'auth_token': \"***2\"\n}\n"},
      {"password fully masked",
       Variant::Map{{"password", "0123456789"}},
       {},
       "map.size:1 => {\n 'password': \"**********\"\n}\n"},
      {"passwd fully masked",
       Variant::Map{{"passwd", "abc"}},
       {},
       "map.size:1 => {\n 'passwd': \"***\"\n}\n"},
      {"caller's key",
       Variant::Map{{"token", "0123456789"}},
       {"token"},
       "map.size:1 => {\n 'token': \"**********\"\n}\n"},
      {"plain key",
       Variant::Map{{"name", "0123456789"}},
       {},
       "map.size:1 => {\n 'name': \"0123456789\"\n}\n"},
      {"array under token",
       Variant::Map{{"token", Variant::Array{"0123456"}}},
       {},
       "map.size:1 => {\n 'token': array.len:1 => [\n  0: \"01***56\"\n]\n}\n"},
      {"map under token decides afresh",
       Variant::Map{{"token", Variant::Map{{"x", "0123"}}}},
       {},
       "map.size:1 => {\n 'token': map.size:1 => {\n  'x': \"0123\"\n}\n}\n"},
      {"null", Variant::Map{{"k", Variant()}}, {}, "map.size:1 => {\n 'k': null}\n"},
      {"wide string", Variant::Map{{"k", L"x"}}, {}, "map.size:1 => {\n 'k': }\n"},
      {"bool", Variant::Map{{"k", false}}, {}, "map.size:1 => {\n 'k': false\n}\n"},
      {"integer", Variant::Map{{"k", -5}}, {}, "map.size:1 => {\n 'k': -5ll\n}\n"},
      {"uint32 tag",
       Variant::Map{{"k", Variant(VariantType::kUint32)}},
       {},
       "map.size:1 => {\n 'k': 0ll\n}\n"},
      {"double", Variant::Map{{"k", 1.0 / 3}}, {}, "map.size:1 => {\n 'k': 0.333333d\n}\n"},
      {"large double",
       Variant::Map{{"k", 1234567.0}},
       {},
       "map.size:1 => {\n 'k': 1.23457e+06d\n}\n"},
      {"pointer",
       Variant::Map{{"k", static_cast<void*>(&object)}},
       {},
       std::string("map.size:1 => {\n 'k': ") + pointer_text + "}\n"},
      {"string stops at NUL",
       Variant::Map{{"k", std::string("a\0b", 3)}},
       {},
       "map.size:1 => {\n 'k': \"a\"\n}\n"},
      {"top-level string never masked", Variant("0123456789"), {"token"}, "\"0123456789\"\n"},
  };
  // Null and wide-string entries end without a line break, and a wide string prints no value at
  // all. Integers carry the suffix ll, and doubles print six significant digits before a d.
  for (const Case& c : cases) EXPECT_EQ(Dump(c.value, c.masked), c.expected) << c.name;
}

TEST(VariantDumpTest, NullEntryRunsIntoTheNext) {
  const Variant v(Variant::Map{{"a", Variant()}, {"b", 1}});
  std::string text = Dump(v);
  // The order of map entries is not assumed, so either order passes. Null writes no line break, so
  // when it comes first the next entry follows on the same line.
  bool a_first = text.find("'a'") < text.find("'b'");
  EXPECT_EQ(text, a_first ? "map.size:2 => {\n 'a': null 'b': 1ll\n}\n"
                          : "map.size:2 => {\n 'b': 1ll\n 'a': null}\n");
}

TEST(VariantDumpTest, HeadersAndStdout) {
  const Variant array(Variant::Array{1});
  char address[32];
  // Headers print the address in lower-case hex without prefix or padding, unlike pointer values.
  // The tag after it is hex too: a for an array, b for a map.
  std::snprintf(address, sizeof(address), "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&array)));
  EXPECT_EQ(VariantToString(&array),
            std::string("Variant[") + address + ", a]:array.len:1 => [\n 0: 1ll\n]\n");
  EXPECT_EQ(VariantToString(nullptr), "null");
  const Variant map(VariantType::kMap);
  EXPECT_NE(VariantToString(&map).find(", b]:map.size:0 => {\n}\n"), std::string::npos);

  testing::internal::CaptureStdout();
  DumpVariant(array);
  // DumpVariant writes a header of its own, without the tag but with a line break after it, and
  // ends with an extra empty line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("DumpVaraint[") + address + "]:\narray.len:1 => [\n 0: 1ll\n]\n\n");
}

TEST(VariantDumpTest, FirstDumpsOnManyThreads) {
  const Variant v(Variant::Map{{"token", "0123456789"}});
  // Sized before the threads start, so the references they capture stay valid. Each thread writes
  // its own element, and no lock is needed.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&v, &result] { result = Dump(v); });
  // Joining makes the results visible to this thread, and a std::thread destroyed while still
  // joinable would end the process.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results)
    EXPECT_EQ(result, "map.size:1 => {\n 'token': \"012***789\"\n}\n");
}

}  // namespace
}  // namespace base::variant
