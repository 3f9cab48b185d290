#include "base/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace base::json {
namespace {

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParse, ReadsOneValueWithWhiteSpaceAround) {
    struct Case {
        std::string text;
        std::string compacted;
    };
    const std::vector<Case> cases = {
        {"1", "1"},
        {" \t\r\n{\"b\": 1, \"a\": [true, null]}\n ", "{\"b\":1,\"a\":[true,null]}"},
        {"\"x\"", "\"x\""},
        {"[]", "[]"},
        // The same key in two different objects is no repetition.
        {"{\"a\":{\"a\":1},\"b\":[{\"a\":2},{\"a\":3}]}", "{\"a\":{\"a\":1},\"b\":[{\"a\":2},{\"a\":3}]}"},
        {"\"\\u00e9\\ud83d\\ude00\\u0000\"", "\"é😀\\u0000\""},
        {nested_arrays(512), nested_arrays(512)},
    };
    for (const auto& c : cases) {
        const auto read = parse(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
        EXPECT_EQ(compact(*read), c.compacted) << c.text;
    }
}

TEST(JsonParse, RefusesWithASentence) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string not_json = "The text is not JSON: ";
    const std::vector<Case> cases = {
        {"", "The text is empty."},
        {" \n\t ", "The text is empty."},
        {"1 2",
         "The text is not JSON: parse error at line 1, column 3: syntax error while parsing value - "
         "unexpected "
         "number literal; expected end of input."},
        {"{} x", not_json},
        {"{}{}", not_json},
        {"[1]\n// note", not_json},
        {"/* note */ 1", not_json},
        {"[1, // note\n 2]", not_json},
        {"[1,]", not_json},
        {"{'a': 1}", not_json},
        {"\"a\nb\"", not_json},
        {"\"\xFF\"", not_json},
        {"\"\xC0\xAF\"", not_json},      // overlong '/'
        {"\"\xED\xA0\x80\"", not_json},  // a surrogate written in UTF-8
        {"\"\\ud800\"", not_json},       // a lone surrogate escaped
        {"1e400", not_json},             // too big even for floating point
        {"\xA0"
         "1",
         not_json},  // NBSP is not JSON white space
        // The library would stop reading at a raw NUL and take what came before it for the whole text.
        {std::string("{}\0x", 4), "The text is not JSON: a raw NUL byte at offset 2."},
        {std::string("{\"a\": \"b\0c\"}", 12), not_json},
        {std::string("\0", 1), not_json},
        {"\xEF\xBB\xBF{}", "The text starts with a byte order mark."},
        {"{\"a\":1,\"a\":2}", "The key \"a\" is given twice."},
        {"{\"a\":1,\"b\":{\"k\":1,\"c\":2,\"k\":1}}", "The key \"k\" is given twice."},
        {"[{\"a\":1},{\"a\":1,\"a\":1}]", "The key \"a\" is given twice."},
        {"{\"q\\\"\":1,\"q\\\"\":2}", "The key \"q\\\"\" is given twice."},
        {nested_arrays(513), "The text nests deeper than 512 levels."},
    };
    for (const auto& c : cases) {
        const auto read = parse(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        if (c.error == not_json) {
            EXPECT_TRUE(read.error().starts_with(not_json)) << c.text << ": " << read.error();
            EXPECT_TRUE(read.error().ends_with(".")) << read.error();
        } else {
            EXPECT_EQ(read.error(), c.error) << c.text;
        }
        // The sentence travels to the page and the log, so it must be UTF-8 even when the text was not.
        EXPECT_TRUE(text::valid(read.error())) << read.error();
    }
}

TEST(JsonTypedReads, NumbersTellUnsignedIntegersFromTheRest) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> u64;
        std::optional<std::uint32_t> u32;
    };
    const std::vector<Case> cases = {
        {"0", 0, 0},
        {"-0", 0, 0},  // read by nlohmann as the signed integer 0: still zero
        {"42", 42, 42},
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", 4294967296u, std::nullopt},
        {"18446744073709551615", 18446744073709551615u, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},  // too big: nlohmann keeps it as floating point
        {"-1", std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = parse(c.text);
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(as_u64(*read), c.u64) << c.text;
        EXPECT_EQ(as_u32(*read), c.u32) << c.text;
    }
}

TEST(JsonTypedReads, ValuesBuiltInCodeFromSignedIntegersCount) {
    EXPECT_EQ(as_u64(Json(5)), 5u);
    EXPECT_EQ(as_u32(Json(5)), 5u);
    EXPECT_EQ(as_u64(Json(-5)), std::nullopt);
    EXPECT_EQ(as_u64(Json(5.0)), std::nullopt);
}

TEST(JsonTypedReads, OtherTypesGiveNothingWhenTheTypeDiffers) {
    const Json values = *parse(R"([true, false, "yes", 1, null, [], ["a", "b"], ["a", 1], {}])");
    EXPECT_EQ(as_bool(values[0]), true);
    EXPECT_EQ(as_bool(values[1]), false);
    EXPECT_EQ(as_bool(values[2]), std::nullopt);
    EXPECT_EQ(as_bool(values[3]), std::nullopt);

    EXPECT_EQ(as_text(values[2]), "yes");
    EXPECT_EQ(as_text(values[3]), std::nullopt);
    EXPECT_EQ(as_text(values[4]), std::nullopt);

    EXPECT_EQ(as_texts(values[5]), std::vector<std::string>{});
    EXPECT_EQ(as_texts(values[6]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(as_texts(values[7]), std::nullopt);
    EXPECT_EQ(as_texts(values[2]), std::nullopt);
    EXPECT_EQ(as_texts(values[8]), std::nullopt);
}

TEST(JsonTypedReads, TextAtGivesTheEmptyTextUnlessAKeyHoldsAText) {
    const Json object = *parse(R"({"path": "/tmp/a", "count": 3, "none": null})");
    EXPECT_EQ(text_at(object, "path"), "/tmp/a");
    EXPECT_EQ(text_at(object, "count"), "");
    EXPECT_EQ(text_at(object, "none"), "");
    EXPECT_EQ(text_at(object, "missing"), "");
    EXPECT_EQ(text_at(Json::array({"path"}), "path"), "");
    EXPECT_EQ(text_at(Json("path"), "path"), "");
}

TEST(JsonTypedReads, MemberGivesTheValueAtAKeyOfAnObject) {
    const Json object = *parse(R"({"list": [1], "none": null})");
    ASSERT_NE(member(object, "list"), nullptr);
    EXPECT_EQ(*member(object, "list"), Json::array({1}));
    EXPECT_EQ(*member(object, "none"), nullptr);
    EXPECT_EQ(member(object, "missing"), nullptr);
    EXPECT_EQ(member(Json::array({"list"}), "list"), nullptr);
}

TEST(JsonWrite, CompactEscapesOnlyQuotesBackslashesAndControls) {
    Json value = Json::object();
    value["z"] = "a/b é\x1F\"\\\n\b\f\r\t\x01\x7F";
    value["a"] = Json::array({1, nullptr, false});
    const std::string expected =
        "{\"z\":\"a/b é\\u001f\\\"\\\\\\n\\b\\f\\r\\t\\u0001\x7F\",\"a\":[1,null,false]}";
    EXPECT_EQ(compact(value), expected);
    EXPECT_EQ(card(value), expected);
}

TEST(JsonWrite, InvalidUtf8IsWrittenAsReplacementCharacters) {
    Json value = Json::object();
    value["k\xFF"] = std::string(
        "a\xE1\x80"
        "A\xC0\xAF");
    const std::string expected =
        "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD"
        "A\xEF\xBF\xBD\xEF\xBF\xBD\"}";
    EXPECT_EQ(compact(value), expected);
    // Strings are mended the same way as any other bytes that may not be UTF-8.
    EXPECT_EQ(compact(Json(std::string("a\xE1\x80"
                                       "A\xC0\xAF"))),
              "\"" +
                  text::lossy("a\xE1\x80"
                              "A\xC0\xAF") +
                  "\"");
}

TEST(JsonWrite, PrettyLaysOneMemberPerLineInTheOrderGiven) {
    Json value = Json::object();
    value["zeta"] = Json::array();
    value["alpha"] = Json::array({1, "two/é"});
    value["none"] = nullptr;
    value["inner"] = Json::object({{"k", "v"}, {"empty", Json::object()}});
    const std::string expected =
        "{\n"
        "  \"zeta\": [],\n"
        "  \"alpha\": [\n"
        "    1,\n"
        "    \"two/é\"\n"
        "  ],\n"
        "  \"none\": null,\n"
        "  \"inner\": {\n"
        "    \"k\": \"v\",\n"
        "    \"empty\": {}\n"
        "  }\n"
        "}";
    EXPECT_EQ(pretty(value), expected);
    EXPECT_EQ(pretty(Json::object()), "{}");
    EXPECT_EQ(pretty(Json("a\nb")), "\"a\\nb\"");
}

}  // namespace
}  // namespace base::json
