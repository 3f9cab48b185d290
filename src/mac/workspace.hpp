// The running applications and the workspace: which apps run, which app opens a kind of file or a link, and
// asking an app to quit. Facts as the system gives them; the agent names and orders them itself
// (computer::platform).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// One running application.
struct RunningApp {
    std::optional<std::filesystem::path> bundle;      // the app bundle; none for a bare program
    std::optional<std::filesystem::path> executable;  // none when the system gives none
    std::string bundle_id;                            // empty when it has none
    std::string shown;                                // its localized name; empty when it gives none
    std::string category;  // the bundle's declared app category; empty when absent or not a text
    std::int64_t pid = 0;
    bool active = false;      // the frontmost app
    bool regular = false;     // it has a Dock presence: no accessory or background process
    bool terminated = false;  // it has ended, though the system still lists it
};

// One document kind an app's bundle declares it opens.
struct DocumentType {
    std::vector<std::string> content_types;  // type identifiers, as written
    std::vector<std::string> extensions;     // as written, without the dot
    std::optional<std::string> role;         // "Editor", "Viewer", …; none when it declares none
};

struct Workspace {
    virtual ~Workspace() = default;
    // The running applications the window server shows, in the system's order.
    virtual std::vector<RunningApp> running() = 0;
    // The applications that run where the window server does not see them, in the system's order (they may
    // include some it does see); none where it sees every app, as on a Mac. The agent lists both, each app
    // once (computer::platform).
    virtual std::vector<RunningApp> running_elsewhere() = 0;
    // Asks the app with that process id to quit through its own Quit; false when no app has it or the system
    // refused.
    virtual bool terminate(std::int64_t pid) = 0;

    // The type identifier the system gives a file extension; nothing when it knows none.
    virtual std::optional<std::string> type_of_extension(std::string_view extension) = 0;
    // Whether a type conforms to another; false when either is unknown.
    virtual bool conforms(std::string_view type, std::string_view to) = 0;
    // The app that opens a type by default, and every app that opens it, as bundle paths.
    virtual std::optional<std::filesystem::path> default_app_for_type(std::string_view type) = 0;
    virtual std::vector<std::filesystem::path> apps_for_type(std::string_view type) = 0;
    // The document kinds an app bundle declares, in its own order.
    virtual std::vector<DocumentType> document_types(const std::filesystem::path& app) = 0;

    // The app that opens this file by default.
    virtual std::optional<std::filesystem::path> default_app_for_file(const std::filesystem::path& file) = 0;
    // The name the system shows for an app (a bundle's display name, a desktop entry's Name in the member's
    // language); none where it gives none, and the caller names the app by its file.
    virtual std::optional<std::string> app_name(const std::filesystem::path& app) {
        (void)app;
        return std::nullopt;
    }
    // The apps that open a link, in the system's order.
    virtual std::vector<std::filesystem::path> apps_for_url(std::string_view url) = 0;
};

template <>
std::unique_ptr<Workspace> built_in<Workspace>();

inline Workspace& workspace() {
    return Slot<Workspace>::get();
}

}  // namespace mac
