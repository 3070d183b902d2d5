#include "core/page_question.h"

#include "core/json_io.h"

namespace qv {

namespace {

std::string textOr(const Json& object, const char* key, std::string_view fallback) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        return std::string(fallback);
    return it->get<std::string>();
}

}  // namespace

PageQuestion readPageQuestion(std::string_view text, std::string_view fallbackConfirm,
                              std::string_view fallbackCancel) {
    PageQuestion plain{"", std::string(text), std::string(fallbackConfirm), std::string(fallbackCancel)};
    if (text.substr(0, kPageQuestionMark.size()) != kPageQuestionMark) return plain;
    Json object = Json::parse(text.substr(kPageQuestionMark.size()), nullptr, false);
    if (!object.is_object()) {
        plain.message.erase(0, kPageQuestionMark.size());
        return plain;
    }
    return PageQuestion{textOr(object, "title", ""), textOr(object, "message", ""),
                        textOr(object, "confirmText", fallbackConfirm),
                        textOr(object, "cancelText", fallbackCancel)};
}

}  // namespace qv
