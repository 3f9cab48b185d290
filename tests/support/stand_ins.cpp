#include "support/stand_ins.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "test_paths.hpp"

namespace test_support {

std::filesystem::path stand_in(std::string_view name) {
    return std::filesystem::path{WENLOX_STAND_INS} / name;
}

std::filesystem::path tool(std::string_view name) {
    return std::filesystem::path{WENLOX_TOOLS} / name;
}

std::filesystem::path screenshots() {
    const auto folder = std::filesystem::path{WENLOX_TOOLS} / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path test_build(std::string_view name) {
    return std::filesystem::path{WENLOX_TEST_BUILDS} / name;
}

TempDir::TempDir() {
    std::string pattern = "/tmp/wenlox-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken the write bit off a folder inside; give it back so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> split_at_nul(std::string_view bytes) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : bytes) {
        if (c == '\0')
            parts.push_back(std::exchange(part, {}));
        else
            part += c;
    }
    return parts;
}

std::string read_file(const std::filesystem::path& file) {
    // Plain reads: a file stream throws when a read fails, as one of /proc fails for a process that ended
    // between the open and the read.
    const base::Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!in.open()) return {};
    return base::read_up_to(in, std::numeric_limits<std::size_t>::max()).value_or("");
}

std::filesystem::path write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ignored;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream{file, std::ios::binary}.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) before_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (before_)
        setenv(name_.c_str(), before_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

namespace {

// A field of the table as printf's %b reads it back.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\x1f')  // the stand-in's own separator while it reads a row
            out += "\\x1f";
        else
            out += c;
    }
    return out;
}

// A field written as it is: it may hold no TAB, line break or U+001F.
std::string plain(std::string_view text) {
    if (text.find_first_of("\t\n\x1f") != std::string_view::npos)
        throw std::invalid_argument("a stand-in table field holds a TAB, a line break or U+001F");
    return std::string{text};
}

}  // namespace

StandIn::StandIn(const std::vector<std::string>& programs)
    : table_("STAND_IN_TABLE", (temp_.path() / "table").string()),
      log_("STAND_IN_LOG", (temp_.path() / "log").string()) {
    for (const auto& program : programs)
        pointed_.push_back(std::make_unique<base::tools::Pointed>(program, stand_in("record-args")));
}

void StandIn::answer(const std::vector<Answer>& answers) {
    std::string table;
    for (const auto& row : answers) {
        std::string when;
        for (const auto& text : row.when) {
            if (text.empty() || text.find(" && ") != std::string::npos)
                throw std::invalid_argument("a stand-in `when` text is empty or holds \" && \"");
            if (!when.empty()) when += " && ";
            when += plain(text);
        }
        table += when + "\t" +
                 (row.hang   ? std::string{"hang"}
                  : row.gate ? std::string{"gate"}
                             : std::to_string(row.exit)) +
                 "\t" + escaped(row.out) + "\t" + escaped(row.err) + "\t" + plain(row.write) + "\t" +
                 escaped(row.file) + "\t" + plain(row.from) + "\n";
    }
    write_file(temp_.path() / "table", table);
}

void StandIn::open_gate() {
    write_file(temp_.path() / "table.open", "");
}

void StandIn::forget_calls() {
    std::error_code ignored;
    std::filesystem::remove(temp_.path() / "log", ignored);
}

std::vector<std::vector<std::string>> StandIn::calls() const {
    // Read under the lock the stand-in writes its records under, so no record is met half written.
    const base::Fd lock{::open((temp_.path() / "log.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (lock.get() < 0) throw std::system_error(errno, std::generic_category(), "the stand-in's log lock");
    ::flock(lock.get(), LOCK_EX);
    const std::string log = read_file(temp_.path() / "log");
    const auto parts = split_at_nul(log);
    std::vector<std::vector<std::string>> out;
    for (std::size_t at = 0; at < parts.size();) {
        const std::size_t count = std::stoul(parts[at++]);
        if (at + count > parts.size()) throw std::runtime_error("the stand-in's log is cut short");
        out.emplace_back(parts.begin() + static_cast<std::ptrdiff_t>(at),
                         parts.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    }
    return out;
}

}  // namespace test_support
