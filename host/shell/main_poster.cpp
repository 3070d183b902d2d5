/*
 * Carries each posted function to the main context in a Job on its own one-shot source, whose
 * destroy callback frees the Job whether the function ran or was dropped because of close().
 */
#include "shell/main_poster.h"

namespace qv::shell {

namespace {

struct Job {
    std::shared_ptr<void> keep;  // the poster's state, alive as long as a job is queued
    const std::atomic<bool>* closed;
    std::function<void()> fn;
};

}  // namespace

MainPoster::MainPoster(GMainContext* context) : state_(std::make_shared<State>()) {
    state_->context = context;
}

void MainPoster::post(std::function<void()> fn) const {
    auto* job = new Job{state_, &state_->closed, std::move(fn)};
    GSource* source = g_idle_source_new();
    // Above the idle default, so steady redraws or other idle work can't hold the callbacks back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            if (!j->closed->load()) j->fn();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
    g_source_attach(source, state_->context);
    g_source_unref(source);
}

void MainPoster::close() { state_->closed = true; }

}  // namespace qv::shell
