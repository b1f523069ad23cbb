// Test builds only: prints the main window's visible text once its view has rendered, so a desktop
// test can read what the user would see; or runs a test's own script there and prints its answer.
#pragma once

#include <filesystem>
#include <memory>

namespace brindlet::host {

class GtkWindows;

void dump_main_text_once_rendered(std::shared_ptr<GtkWindows> windows);

// The file holds the body of an async function run in the main view; its string answer is
// printed. False when the file cannot be read.
bool run_page_script_once_rendered(std::shared_ptr<GtkWindows> windows,
                                   const std::filesystem::path& file);

} // namespace brindlet::host
