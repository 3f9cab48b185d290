#include "shell/headless.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(Headless, RunsMainThreadJobsInOrderOnAThreadOfItsOwn) {
    Headless app;
    EXPECT_FALSE(app.on_main_thread());
    std::promise<std::thread::id> first;
    std::promise<bool> second;
    app.run_on_main([&] { first.set_value(std::this_thread::get_id()); });
    app.run_on_main([&] { second.set_value(app.on_main_thread()); });
    auto first_ran = first.get_future();
    auto second_ran = second.get_future();
    ASSERT_EQ(second_ran.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(first_ran.wait_for(0s), std::future_status::ready);
    EXPECT_NE(first_ran.get(), std::this_thread::get_id());
    EXPECT_TRUE(second_ran.get());
}

}  // namespace
}  // namespace shell
