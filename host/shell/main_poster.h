#pragma once
// Hands work from the library worker and the task pool to the GTK main thread.
//
// g_main_context_invoke is not used: when no loop owns the context (after g_application_run has
// returned) it runs the callback at once on the calling thread, so a worker's reply would touch
// WebKit from the worker. Here a callback only ever runs when the main thread iterates the
// context, and not at all once close() has been called.
#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qv::shell {

class MainPoster {
public:
    explicit MainPoster(GMainContext* context = nullptr);
    // Any thread.
    void post(std::function<void()> fn) const;
    // Main thread, once the main loop has ended: callbacks still queued are never run.
    void close();

private:
    struct State {
        std::atomic<bool> closed{false};
        GMainContext* context = nullptr;
    };
    std::shared_ptr<State> state_;
};

}  // namespace qv::shell
