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
      {R"({"id": "42", "name": "a"})", 0, "a"},       // string for an int
      {R"({"id": 4.5, "name": 7})", 0, ""},           // fraction for an int, number for a string
      {R"({"id": 4294967296, "name": null})", 0, ""}, // beyond 32 bits, null
      {R"({"id": -2147483648})", -2147483648, ""},    // the lowest 32-bit value fits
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

}  // namespace
}  // namespace brawl
