// Drives the GTK main loop from a test until a condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace brindlet::desktop_test {

// Iterates the loop until done() or the limit; true when done() held. The limit is generous:
// the first page of a cold web process can take long on a loaded machine.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// The one web context the tests' windows share, serving the embedded front end.
WebKitWebContext* shared_web_context();

// Runs an async function body in the page's main world and waits for its value as text.
std::optional<std::string> page_eval(WebKitWebView* view, const std::string& body);

} // namespace brindlet::desktop_test
