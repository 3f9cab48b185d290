#include "shell/display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace shell {
namespace {

Answer::Deliver nowhere() {
    return [](Reply) {};
}

TEST(PageCall, TakesTheCommandAndItsArgumentsWithTheWebViewsAddress) {
    auto call = page_call(R"({"id":3,"cmd":"computer_status","args":{"a":1},"page":"https://else.example/"})",
                          "main", "https://app.example/desktop", nowhere());
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "computer_status");
    EXPECT_EQ(std::get<base::Json>(call->arguments), base::Json::parse(R"({"a":1})"));
    EXPECT_EQ(call->window, "main");
    EXPECT_EQ(call->webview, "main");
    // The address is the web view's, whatever the message says.
    EXPECT_EQ(call->page, "https://app.example/desktop");
}

TEST(PageCall, MissingArgumentsAreAnEmptyObjectAndAnArrayOfBytesIsBytes) {
    auto bare = page_call(R"({"cmd":"x"})", "main", "p", nowhere());
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(std::get<base::Json>(bare->arguments), base::Json::object());

    auto bytes = page_call(R"({"cmd":"x","args":[0,104,255]})", "main", "p", nowhere());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::get<Bytes>(bytes->arguments).data, std::string("\0h\xff", 3));
}

TEST(PageCall, AMessageThatIsNoCallFails) {
    for (const std::string_view text :
         {"", "not json", "[1,2]", "\"cmd\"", R"({"args":{}})", R"({"cmd":""})", R"({"cmd":5})",
          R"({"cmd":"x","args":"text"})", R"({"cmd":"x","args":[1,256]})", R"({"cmd":"x","args":[-1]})",
          R"({"cmd":"x","args":[1.5]})", R"({"cmd":"x","args":null})", R"({"cmd":"x"} trailing)"}) {
        auto call = page_call(text, "main", "p", nowhere());
        ASSERT_FALSE(call.has_value()) << text;
        EXPECT_EQ(call.error(), kMessageGarbled) << text;
    }
}

TEST(PageCall, AMessageOverTheBoundFailsUnread) {
    std::string text = R"({"cmd":"x","args":{"pad":")";
    text.append(kMessageBound, 'a');
    text += "\"}}";
    auto call = page_call(text, "main", "p", nowhere());
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(), kMessageTooLong);
}

TEST(EventScript, HandsTheEventAsOneJsonStringToTheBridgesWorld) {
    const auto script = event_script("deep-link", base::Json::parse(R"({"url":"wenlox://a\"b</script>"})"));
    EXPECT_EQ(script,
              "window.__wenloxEmit && window.__wenloxEmit("
              R"("{\"event\":\"deep-link\",\"payload\":{\"url\":\"wenlox://a\\\"b</script>\"}}");)");
}

}  // namespace
}  // namespace shell
