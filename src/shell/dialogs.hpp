// What the system's dialogs are given: a question with two buttons, a message with one, and the file
// chooser's starting folder and filter. The application handle shows them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// A message dialog with two buttons.
struct Question {
    std::string title;
    std::string message;
    std::string yes;  // the accepting button's label
    std::string no;   // the declining button's label
};

// A message dialog with the system's one acknowledging button, whose answer nobody waits for.
struct Message {
    enum class Kind { info, warning, error };
    std::string title;
    std::string message;
    Kind kind = Kind::info;
};

// The files a chooser offers: those with one of the extensions (without the dot), under a name of its own.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileChoice {
    std::optional<std::string> title = std::nullopt;
    std::optional<std::filesystem::path> start = std::nullopt;  // the folder it opens in
    std::optional<FileFilter> filter = std::nullopt;
};

}  // namespace shell
