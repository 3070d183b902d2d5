// Replies reach the main thread only while its loop runs, and never run on a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/main_poster.h"

namespace {

TEST(MainPoster, RunsOnlyOnTheIteratingThreadAndNotAfterClose) {
    GMainContext* context = g_main_context_new();
    qv::shell::MainPoster poster(context);
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    // No loop owns the context: the worker must not run the callback itself.
    std::thread worker([&] {
        poster.post([&] {
            ++ran;
            ranOn = std::this_thread::get_id();
        });
    });
    worker.join();
    EXPECT_EQ(ran.load(), 0);
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    poster.close();
    std::thread late([&] { poster.post([&] { ++ran; }); });
    late.join();
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_EQ(ran.load(), 1);
    g_main_context_unref(context);
}

}  // namespace
