#include "computer/programs/fetch.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <charconv>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/http.hpp"
#include "base/url.hpp"

namespace computer::programs {
namespace {

std::optional<std::uint64_t> announced(const base::http::Response& head) {
    const auto length = head.header("Content-Length");
    if (!length) return std::nullopt;
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bytes);
    if (error != std::errc{} || end != length->data() + length->size()) return std::nullopt;
    return bytes;
}

std::string said(std::string_view text, std::string_view words) {
    return fmt::format(fmt::runtime(text), words);
}

// The host (with the port it names) a redirect leads to, when that is an https address on another server
// than `url` names: one the client did not follow.
std::optional<std::string> led_elsewhere(std::string_view url, const base::http::Response& head) {
    if (head.status < 300 || head.status > 399) return std::nullopt;
    const auto location = head.header("Location");
    const auto here = base::url::parse(url);
    if (!location || !here) return std::nullopt;
    const auto there = base::url::resolve(here->text, *location);
    if (!there || there->scheme != "https" ||
        (there->host == here->host && there->reached_port == here->reached_port))
        return std::nullopt;
    return there->port ? fmt::format("{}:{}", there->host, *there->port) : there->host;
}

}  // namespace

std::expected<void, std::string> fetch(std::string_view url, const std::filesystem::path& file,
                                       const FetchRules& rules, const Progress& progress,
                                       std::stop_token stop, std::string* elsewhere) {
    // What the head announced, what was kept, and the file, which is made only once the head is accepted.
    std::optional<std::uint64_t> size;
    std::uint64_t got = 0;
    base::Fd out;
    bool answered = false;
    std::optional<std::string> refusal;

    auto on_head = [&](const base::http::Response& head) {
        answered = true;
        if (auto host = led_elsewhere(url, head)) {
            refusal = fmt::format(fmt::runtime(kSentElsewhere), url, *host);
            if (elsewhere) *elsewhere = std::move(*host);
            return false;
        }
        if (!head.success()) {
            refusal = fmt::format(fmt::runtime(kAnswered), url, head.status);
            return false;
        }
        size = announced(head);
        // Refused before a file is made: nothing of it is ever on the disk.
        if (size && *size > rules.most) {
            refusal.emplace(kTooLarge);
            return false;
        }
        if (base::has_nul(file.native())) {
            refusal = said(kNotKept, base::error_text(EINVAL));
            return false;
        }
        out = base::Fd{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (!out.open()) {
            refusal = said(kNotKept, base::error_text(errno));
            return false;
        }
        return true;
    };
    auto reader = [&](std::string_view piece) {
        got += piece.size();
        if (got > rules.most) {
            refusal.emplace(kTooLarge);
            return false;
        }
        if (auto wrote = base::write_all(out.get(), piece); !wrote) {
            refusal = said(kNotKept, base::error_text(wrote.error()));
            return false;
        }
        if (progress) progress(size, got);
        return true;
    };

    const base::http::Client client{0ms};
    const auto response = client.send({.url = std::string{url},
                                       .limit = 0ms,
                                       .stop = std::move(stop),
                                       .reader = reader,
                                       .on_head = on_head,
                                       .connect_limit = rules.connect,
                                       .quiet_limit = rules.quiet,
                                       .https_redirects = kMostRedirects,
                                       .same_server = true,
                                       .authorities = rules.authorities});
    if (refusal) return std::unexpected(std::move(*refusal));
    if (!response)
        return std::unexpected(said(answered ? kDownloadStopped : kNotFetched, response.error().why));
    // A response that ended without a head it could be read by.
    if (!out.open()) return std::unexpected(said(kNotFetched, "no answer came"));
    if (::close(out.release()) != 0) return std::unexpected(said(kNotKept, base::error_text(errno)));
    return {};
}

}  // namespace computer::programs
