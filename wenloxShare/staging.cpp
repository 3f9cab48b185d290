#include "wenloxShare/staging.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <variant>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "mac/main_queue.hpp"
#include "mac/reencoder.hpp"
#include "mac/security_scope.hpp"
#include "wenloxShare/inbox.hpp"

namespace wenloxShare {

namespace fs = std::filesystem;

namespace {

Taken nothing() {
    return {Taken::Kind::nothing, {}};
}

// The text after a name's last ".", when that dot is not its first character.
std::string extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

// A URL's text parses when it is not empty and holds no white space or control character.
bool parses(std::string_view text) {
    return !text.empty() &&
           std::ranges::none_of(text, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// The loaded item as a URL's absolute text: a URL as it is, bytes as the URL they represent, a text parsed.
std::optional<std::string> url_of(const mac::Loaded& item) {
    if (const auto* url = std::get_if<mac::LoadedUrl>(&item)) return url->absolute;
    const std::string* text = nullptr;
    if (const auto* bytes = std::get_if<mac::LoadedBytes>(&item)) text = &bytes->bytes;
    if (const auto* string = std::get_if<mac::LoadedText>(&item)) text = &string->text;
    if (!text || !parses(*text)) return std::nullopt;
    return *text;
}

// The path of a file URL ("file:" with no host, or "localhost"); nothing for any other URL.
std::optional<fs::path> file_path(std::string_view url) {
    if (url.size() < 5 || !base::text::ascii_iequal(url.substr(0, 5), "file:")) return std::nullopt;
    std::string_view rest = url.substr(5);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !base::text::ascii_iequal(host, "localhost")) return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path = base::url::unpercent(rest);
    if (base::has_nul(path)) return std::nullopt;
    return fs::path(std::move(path));
}

Taken words_from(const mac::Loaded& item) {
    if (const auto* text = std::get_if<mac::LoadedText>(&item)) return {Taken::Kind::words, text->text};
    if (const auto* text = std::get_if<mac::LoadedAttributed>(&item))
        return {Taken::Kind::words, text->plain};
    if (const auto* bytes = std::get_if<mac::LoadedBytes>(&item); bytes && base::text::valid(bytes->bytes))
        return {Taken::Kind::words, bytes->bytes};
    return nothing();
}

}  // namespace

std::vector<std::string> Staging::names() const {
    std::lock_guard hold{lock_};
    return taken_;
}

std::string Staging::claim(std::string_view name) {
    std::lock_guard hold{lock_};
    // The share's own record lies in the folder too: a file of that name would be written over by it.
    std::set<std::string, std::less<>> among{taken_.begin(), taken_.end()};
    among.insert(std::string(kRecord));
    std::string claimed = unique(leaf(name), among);
    taken_.push_back(claimed);
    return claimed;
}

void Staging::release(const std::string& name) {
    std::lock_guard hold{lock_};
    std::erase(taken_, name);
}

Taken Staging::copy(const fs::path& file, const std::optional<std::string>& named) {
    struct stat info;
    if (base::has_nul(file.native()) || ::stat(file.c_str(), &info) != 0) return nothing();
    if (S_ISDIR(info.st_mode)) return {Taken::Kind::folder, {}};

    const std::string own = file.filename().string();
    std::string name = named.value_or(own);
    if (named && extension_of(*named).empty() && !extension_of(own).empty()) name += "." + extension_of(own);

    // A link is followed: the file it leads to is what is staged.
    auto source = base::open_regular(file);
    if (!source) return nothing();
    if (source->info.st_size > mostBytes) return {Taken::Kind::tooLarge, leaf(name)};

    std::string claimed = claim(name);
    if (!base::copy_new(*source, dir_ / claimed)) {
        release(claimed);
        return nothing();
    }
    return {Taken::Kind::file, std::move(claimed)};
}

Taken Staging::write(std::string_view data, std::string_view named) {
    std::string claimed = claim(named);
    if (!base::replace_file(dir_ / claimed, data)) {
        release(claimed);
        return nothing();
    }
    return {Taken::Kind::file, std::move(claimed)};
}

std::string leaf(std::string_view name, base::WallTime at) {
    std::string_view last = name;
    while (last.size() > 1 && last.ends_with('/'))
        last.remove_suffix(1);
    if (last.size() > 1) last = last.substr(last.rfind('/') + 1);
    std::string cleaned(last);
    for (char& c : cleaned)
        if (c == '/' || c == ':' || c == '\\') c = '-';
    std::string_view trimmed = base::text::trim(cleaned);
    while (trimmed.starts_with('.'))
        trimmed.remove_prefix(1);
    if (trimmed.empty()) return "Shared " + stamp(at);
    return std::string(trimmed);
}

std::string unique(std::string_view name, const std::set<std::string, std::less<>>& among) {
    if (!among.contains(name)) return std::string(name);
    const std::string extension = extension_of(name);
    const std::string_view stem =
        extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    for (unsigned n = 2;; ++n) {
        std::string candidate =
            extension.empty() ? fmt::format("{} {}", stem, n) : fmt::format("{} {}.{}", stem, n, extension);
        if (!among.contains(candidate)) return candidate;
    }
}

std::string stamp(base::WallTime at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H%M%S", &local);
    return std::string(text, length);
}

std::string photoName(base::WallTime at) {
    return "Photo " + stamp(at) + ".jpg";
}

std::optional<std::pair<std::string, std::string>> note(const std::vector<std::string>& items,
                                                        base::WallTime at) {
    std::string content;
    for (const std::string& item : items) {
        const std::string_view trimmed = base::text::trim(item);
        if (trimmed.empty()) continue;
        if (!content.empty()) content += "\n\n";
        content += trimmed;
    }
    if (content.empty()) return std::nullopt;
    return std::pair{"Shared " + stamp(at) + ".md", std::move(content)};
}

std::optional<std::string> photoJPEG(std::string_view data, std::uint32_t longest) {
    if (data.empty()) return std::nullopt;
    return mac::reencoder().jpeg(data, longest, kQuality);
}

void take(const std::shared_ptr<mac::ItemProvider>& provider, const std::shared_ptr<Staging>& staging,
          std::function<void(Taken)> done) {
    if (provider->conforms(kFileUrl)) {
        provider->load_item(kFileUrl, [staging, done](mac::Loaded item) {
            const auto url = url_of(item);
            const auto file = url ? file_path(*url) : std::nullopt;
            if (!file) return done(nothing());
            const bool scoped = mac::security_scope().start(*file);
            done(staging->copy(*file, std::nullopt));
            if (scoped) mac::security_scope().stop(*file);
        });
        return;
    }
    if (provider->conforms(kUrl)) {
        provider->load_item(kUrl, [done](mac::Loaded item) {
            const auto url = url_of(item);
            done(url ? Taken{Taken::Kind::words, *url} : nothing());
        });
        return;
    }
    if (provider->conforms(kPlainText)) {
        provider->load_item(kPlainText, [done](mac::Loaded item) { done(words_from(item)); });
        return;
    }
    if (provider->conforms(kImage)) {
        provider->load_data(kImage, [staging, done](std::optional<std::string> data) {
            const auto jpeg = data ? photoJPEG(*data) : std::nullopt;
            if (!jpeg) return done(nothing());
            done(staging->write(*jpeg, photoName(std::chrono::system_clock::now())));
        });
        return;
    }
    const auto types = provider->registered();
    if (types.empty()) return done(nothing());
    provider->load_file(types.front(),
                        [staging, done, named = provider->suggested_name()](std::optional<fs::path> file) {
                            // The system's file is gone once this returns: it is copied here.
                            done(file ? staging->copy(*file, named) : nothing());
                        });
}

void intake(mac::ExtensionContext& context, const std::shared_ptr<Staging>& staging,
            std::function<void(const Taken&)> record, std::function<void()> finished) {
    // The group: counted on the main queue only, where every outcome is recorded before it leaves.
    struct Group {
        std::size_t pending = 0;
        bool armed = false;
        std::function<void(const Taken&)> record;
        std::function<void()> finished;
    };
    auto group = std::make_shared<Group>(Group{.record = std::move(record), .finished = std::move(finished)});
    const auto inputs = context.inputs();
    for (const mac::ExtensionItem& input : inputs.value_or(std::vector<mac::ExtensionItem>{})) {
        for (const auto& attachment : input.attachments) {
            ++group->pending;
            take(attachment, staging, [group](Taken taken) {
                mac::main_queue().post([group, taken = std::move(taken)] {
                    group->record(taken);
                    if (--group->pending == 0 && group->armed) group->finished();
                });
            });
        }
    }
    group->armed = true;
    if (group->pending == 0) mac::main_queue().post([group] { group->finished(); });
}

}  // namespace wenloxShare
