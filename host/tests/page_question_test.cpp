// The confirm and page-leave dialogs read a question's own title and labels from its marked text,
// and show anything else as the plain message it is.
#include <gtest/gtest.h>

#include "core/page_question.h"

namespace {

std::string marked(const std::string& json) { return std::string(qv::kPageQuestionMark) + json; }

TEST(PageQuestion, ReadsMarkedQuestionsAndLeavesPlainTextAlone) {
    struct Case {
        std::string text;
        qv::PageQuestion expected;
    };
    const Case cases[] = {
        {"Delete the pack?", {"", "Delete the pack?", "OK", "Cancel"}},
        {marked(
             R"({"title":"End the quiz?","message":"Sure?","confirmText":"End quiz","cancelText":"Keep playing"})"),
         {"End the quiz?", "Sure?", "End quiz", "Keep playing"}},
        // Missing, empty or non-text labels take the dialog's own.
        {marked(R"({"message":"Sure?","confirmText":"","cancelText":7})"), {"", "Sure?", "OK", "Cancel"}},
        // A broken mark is shown as the text after it, never as JSON parts.
        {marked("{not json"), {"", "{not json", "OK", "Cancel"}},
        {marked(R"(["a"])"), {"", R"(["a"])", "OK", "Cancel"}},
    };
    for (const auto& c : cases) {
        qv::PageQuestion q = qv::readPageQuestion(c.text, "OK", "Cancel");
        EXPECT_EQ(q.title, c.expected.title) << c.text;
        EXPECT_EQ(q.message, c.expected.message) << c.text;
        EXPECT_EQ(q.confirm, c.expected.confirm) << c.text;
        EXPECT_EQ(q.cancel, c.expected.cancel) << c.text;
    }
}

}  // namespace
