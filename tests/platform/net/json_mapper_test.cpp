// JSON mapper: exact names, ignored and absent keys, wrong types, nested records and lists, failures.
#include <gtest/gtest.h>

#include "platform/net/json_mapper.h"

namespace brawl {
namespace {

struct Inner {
  int id = 0;
  std::string label;
  BRAWL_JSON_FIELDS(Inner, id, label)
};

// A record that says how many of it a list can hold.
struct Slot {
  int id = 0;
  static constexpr std::size_t kMaxListItems = 6;
  BRAWL_JSON_FIELDS(Slot, id)
};
struct Slots {
  std::vector<Slot> Items;
  BRAWL_JSON_FIELDS(Slots, Items)
};

struct Outer {
  int id = 0;
  std::string name;
  int ResourceName = 0;  // mixed case on purpose: names match exactly
  double ratio = 0;
  bool flag = false;
  Inner inner;
  std::vector<Inner> items;
  std::vector<int> numbers;
  BRAWL_JSON_FIELDS(Outer, id, name, ResourceName, ratio, flag, inner, items, numbers)
};

TEST(JsonMapperTest, FillsFieldsByExactNameAndIgnoresTheRest) {
  auto o = FromJson<Outer>(R"({"id": 42, "name": "Budi \u00e9", "resourcename": 9, "ResourceName": 3,
      "ratio": 0.5, "flag": true, "extra": {"deep": [1,2]},
      "inner": {"id": 7, "label": "x", "more": 1}, "items": [{"id": 1}, {"label": "b"}], "numbers": [4, 5]})");
  EXPECT_EQ(o.id, 42);
  EXPECT_EQ(o.name, "Budi \xC3\xA9");
  EXPECT_EQ(o.ResourceName, 3);
  EXPECT_DOUBLE_EQ(o.ratio, 0.5);
  EXPECT_TRUE(o.flag);
  EXPECT_EQ(o.inner.id, 7);
  EXPECT_EQ(o.inner.label, "x");
  ASSERT_EQ(o.items.size(), 2u);
  EXPECT_EQ(o.items[0].id, 1);
  EXPECT_EQ(o.items[1].label, "b");
  EXPECT_EQ(o.numbers, (std::vector<int>{4, 5}));
}

TEST(JsonMapperTest, AbsentAndWrongTypedFieldsKeepZeroValues) {
  struct Case {
    const char* json;
    int id;
    std::string name;
  };
  const Case cases[] = {
      {R"({})", 0, ""},
      {R"({"id": "42", "name": "a"})", 0, "a"},        // string for an int
      {R"({"id": 4.5, "name": 7})", 0, ""},            // fraction for an int, number for a string
      {R"({"id": 4294967296, "name": null})", 0, ""},  // beyond 32 bits, null
      {R"({"id": -2147483648})", -2147483648, ""},     // the lowest 32-bit value fits
      {R"({"id": true, "name": ["x"]})", 0, ""},
  };
  for (const auto& c : cases) {
    auto o = FromJson<Outer>(c.json);
    EXPECT_EQ(o.id, c.id) << c.json;
    EXPECT_EQ(o.name, c.name) << c.json;
  }
  auto o = FromJson<Outer>(R"({"inner": 5, "items": {"id": 1}, "numbers": [1, "two", 3]})");
  EXPECT_EQ(o.inner.id, 0);
  EXPECT_TRUE(o.items.empty());
  EXPECT_EQ(o.numbers, (std::vector<int>{1, 0, 3}));  // a wrong-typed element is a zero element
}

TEST(JsonMapperTest, TextThatIsNotAnObjectFailsTheMapping) {
  for (const char* body : {"", "not json", "[]", R"([{"id":1}])", "42", "\"text\"", "null", "{\"id\": 1"}) {
    EXPECT_THROW(FromJson<Inner>(body), JsonMappingError) << body;
    EXPECT_FALSE(TryFromJson<Inner>(body).has_value()) << body;
  }
  EXPECT_TRUE(TryFromJson<Inner>("{}").has_value());
}

TEST(JsonMapperTest, NestingBeyondTheBoundIsRefusedBeforeParsing) {
  auto nested = [](std::size_t depth) {
    return "{\"numbers\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  struct Case {
    std::string text;
    bool maps;
  };
  const Case cases[] = {
      {nested(json::kMaxDepth), true},
      {nested(json::kMaxDepth + 1), false},
      {std::string(16u << 20, '['), false},  // the whole body cap of nothing but openings
      // brackets inside strings, escaped quotes included, are text, not nesting
      {"{\"name\":\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"}", true},
  };
  for (const Case& c : cases) {
    if (c.maps) {
      EXPECT_NO_THROW(FromJson<Outer>(c.text)) << c.text.substr(0, 80);
    } else {
      try {
        FromJson<Outer>(c.text);
        ADD_FAILURE() << "mapped " << c.text.substr(0, 80);
      } catch (const JsonMappingError& e) {
        EXPECT_NE(std::string(e.what()).find("nests deeper than 64"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(JsonMapperTest, ListsAreBoundedByWhatTheyCanHold) {
  auto list = [](std::size_t n, const std::string& item) {
    std::string out = "{\"Items\":[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out + "]}";
  };
  // A record's own bound: the first ones are kept, the rest ignored.
  auto slots = FromJson<Slots>(list(7, R"({"id":1})"));
  EXPECT_EQ(slots.Items.size(), 6u);
  EXPECT_EQ(FromJson<Slots>(list(3, R"({"id":1})")).Items.size(), 3u);
  // Any list or object wider than any answer's is refused before it is parsed, whatever it holds.
  struct Case {
    std::string text;
    bool maps;
  };
  const Case cases[] = {
      {list(json::kMaxItems, "1"), true},
      {list(json::kMaxItems + 1, "1"), false},
      {list(789000, R"({"id":1,"name":"Bima","defaultMaxHealth":100})"), false},  // a 15 MB catalog
      {"{\"inner\":{\"id\":1,\"label\":\"" + std::string(5000, ',') + "\"}," + list(2, "[]").substr(1), true},
      {"{" + std::string("\"k\":1,") +
           [] {
             std::string keys;
             for (int i = 0; i < 1200; ++i) keys += "\"k" + std::to_string(i) + "\":1,";
             return keys;
           }() +
           "\"id\":2}",
       false},  // an object of more members than the bound
  };
  for (const Case& c : cases) {
    if (c.maps) {
      EXPECT_NO_THROW(FromJson<Outer>(c.text)) << c.text.substr(0, 80);
      continue;
    }
    try {
      FromJson<Outer>(c.text);
      ADD_FAILURE() << "mapped " << c.text.substr(0, 80);
    } catch (const JsonMappingError& e) {
      EXPECT_NE(std::string(e.what()).find("holds a list of more than 1000 items"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace brawl
