#include "base/tools.hpp"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "base/executable.hpp"

namespace base::tools {
namespace {

struct Entry {
    std::string_view name;
    std::string_view path;
};

// The program's own companions, which lie beside its executable wherever the program was put.
constexpr std::array<std::string_view, 5> kBeside = {"wenlox-finder", "wenlox-files", "wenlox-key",
                                                     "wenlox-share", "wenlox-media-worker"};

// Where this build finds each program. The Mac's own programs have no path here: Linux has none of them,
// and a Linux program that happens to share a name (Debian's `open`) does something else entirely. Any name
// not listed is unknown too.
constexpr std::array kTable = {
    // The same program on both systems.
    Entry{"kill", "/bin/kill"},
    Entry{"lp", "/usr/bin/lp"},
    Entry{"lpstat", "/usr/bin/lpstat"},
    Entry{"tar", "/usr/bin/tar"},
    // What says how much the system needs each of its packages (Debian's package database) on this build.
    Entry{"dpkg-query", "/usr/bin/dpkg-query"},
    // What unmounts a location's FUSE file system on this build.
    Entry{"fusermount3", "/usr/bin/fusermount3"},
    // The drawing app of Word, Excel, PowerPoint, Pages, Numbers and Keynote documents on this build (and the
    // reader of the last three), and what runs it with a network of its own.
    Entry{"soffice", "/usr/bin/soffice"},
    Entry{"unshare", "/usr/bin/unshare"},
    // The Python LibreOffice's UNO bridge is built for (python3-uno), which speaks to it over its pipe.
    Entry{"uno-python", "/usr/bin/python3"},
    // What gives the web pages' processes WebKit's sandbox on this build (a user namespace each).
    Entry{"bwrap", "/usr/bin/bwrap"},
    // What indexes the types desktop entries take, which the desktop's handler lookups read.
    Entry{"update-desktop-database", "/usr/bin/update-desktop-database"},
    // What indexes the member's MIME database from its packages.
    Entry{"update-mime-database", "/usr/bin/update-mime-database"},
    // What takes a piece out of a recording, as the Mac's avconvert does, and measures one, as AVFoundation
    // does, on this build.
    Entry{"ffmpeg", "/usr/bin/ffmpeg"},
    Entry{"ffprobe", "/usr/bin/ffprobe"},
    // Claude Code where an Intel Mac's Homebrew (or the member, by hand) puts it; the same path here.
    Entry{"claude-local", "/usr/local/bin/claude"},
    // The Mac's own.
    Entry{"avconvert", ""},
    // Homebrew where it lives on Apple silicon, and where it lives on an Intel Mac.
    Entry{"brew", ""},
    Entry{"brew-local", ""},
    // Claude Code where Homebrew on Apple silicon puts it.
    Entry{"claude-homebrew", ""},
    Entry{"codesign", ""},
    Entry{"ditto", ""},
    Entry{"hdiutil", ""},
    Entry{"mdfind", ""},
    Entry{"mdls", ""},
    Entry{"open", ""},
    Entry{"osascript", ""},
    Entry{"plutil", ""},
    Entry{"qlmanage", ""},
    Entry{"screencapture", ""},
    Entry{"scutil", ""},
    Entry{"sips", ""},
    Entry{"spctl", ""},
    Entry{"sw_vers", ""},
};

struct Pointers {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path, std::less<>> by_name;
};

Pointers& pointers() {
    static Pointers instance;
    return instance;
}

}  // namespace

std::filesystem::path path(std::string_view name) {
    {
        auto& pointed = pointers();
        std::lock_guard hold{pointed.mutex};
        if (auto found = pointed.by_name.find(name); found != pointed.by_name.end()) return found->second;
    }
    for (const auto& entry : kTable)
        if (entry.name == name) return entry.path;
    for (const auto companion : kBeside) {
        if (companion != name) continue;
        const auto executable = base::executable();
        return executable ? executable->parent_path() / companion : std::filesystem::path{};
    }
    return {};
}

Pointed::Pointed(std::string name, std::filesystem::path program) : name_(std::move(name)) {
    auto& pointed = pointers();
    std::lock_guard hold{pointed.mutex};
    auto [at, fresh] = pointed.by_name.try_emplace(name_, program);
    if (!fresh) before_ = std::exchange(at->second, std::move(program));
}

Pointed::~Pointed() {
    auto& pointed = pointers();
    std::lock_guard hold{pointed.mutex};
    if (before_)
        pointed.by_name.insert_or_assign(name_, std::move(*before_));
    else
        pointed.by_name.erase(name_);
}

}  // namespace base::tools
