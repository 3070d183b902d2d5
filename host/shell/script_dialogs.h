#pragma once
#include <string>

#include <webkit2/webkit2.h>

namespace qv {

// Answers the view's alert, confirm, prompt and page-leave dialogs with a dialog of the app
// titled `title`, modal over the view's window.
void attachScriptDialogs(WebKitWebView* view, const std::string& title);

}  // namespace qv
