#pragma once
// A question the page asks through its confirm or page-leave dialog, with its own title and button
// labels. The host's bridge script writes it into the dialog's message behind a marker (those
// dialogs carry one text and nothing else); a message without the marker is a plain question.
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kPageQuestionMark = "\x01quorvane-question\x01";

struct PageQuestion {
    std::string title;  // empty: the dialog shows the message alone
    std::string message;
    std::string confirm;  // the label of the button that answers yes
    std::string cancel;   // the label of the button that answers no (the default answer)
};

// Reads a dialog's message. A marked message names its texts in a JSON object (`title`, `message`,
// `confirmText`, `cancelText`); a text that is missing, or not a string, takes its fallback.
// Anything else is the message itself.
PageQuestion readPageQuestion(std::string_view text, std::string_view fallbackConfirm,
                              std::string_view fallbackCancel);

}  // namespace qv
