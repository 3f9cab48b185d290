#include "computer/pdf/change.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "computer/pdf/pages.hpp"
#include "mac/pdf_documents.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;
using base::json::at;
using Refusal = std::unexpected<std::string>;

std::string in_quotes(std::string_view text) {
    return fmt::format("\"{}\"", text);
}

std::vector<std::uint64_t> numbers(const Json& list) {
    std::vector<std::uint64_t> out;
    if (list.is_array())
        for (const Json& one : list)
            out.push_back(base::json::as_u64(one).value_or(0));
    return out;
}

std::string pages_text(const std::vector<std::uint64_t>& pages) {
    if (pages.size() == 1) return fmt::format("page {}", pages.front());
    return fmt::format("pages {}", fmt::join(pages, ", "));
}

template <std::size_t N>
bool among(std::string_view word, const std::string_view (&words)[N]) {
    return std::ranges::find(words, word) != std::end(words);
}

// The steps made on one document. Each page as read is named by its number; pages put in get numbers past
// them, and `order_` holds the numbers in the order the document has its pages now.
class Changing {
public:
    explicit Changing(::mac::PdfChange& document) : document_(document) {
        const std::uint32_t count = document.count();
        read_count_ = count;
        for (std::uint32_t i = 0; i < count; ++i)
            order_.push_back(i);
        gone_.assign(count, false);
        next_ = count;
    }

    std::expected<std::vector<std::string>, std::string> run(const Json& steps) {
        std::vector<std::string> applied;
        if (!steps.is_array()) return Refusal("unknown step");
        for (const Json& step : steps) {
            auto done = one(step);
            if (!done) return Refusal(std::move(done.error()));
            applied.push_back(std::move(*done));
        }
        return applied;
    }

    // The bytes of the PDFs pages were put in from.
    std::uintmax_t brought() const { return brought_; }

private:
    std::expected<std::string, std::string> one(const Json& step) {
        const std::string op = base::json::text_at(step, "op");
        if (op == "rotate") return turn(step);
        if (op == "remove") return removal(step);
        if (op == "move") return move(step);
        if (op == "insert") return insertion(step);
        if (op == "field") return field(step);
        return Refusal("unknown step");
    }

    // The index now of the page read as number `n`.
    std::expected<std::uint32_t, std::string> look_up(std::uint64_t n) {
        if (n < 1 || n > read_count_)
            return Refusal(fmt::format(fmt::runtime(kNoSuchPage), n, read_count_, base::text::plural_s(read_count_)));
        if (gone_[n - 1]) return Refusal(fmt::format(fmt::runtime(kGone), n));
        const auto found = std::ranges::find(order_, n - 1);
        return static_cast<std::uint32_t>(found - order_.begin());
    }

    std::expected<std::string, std::string> turn(const Json& step) {
        const std::vector<std::uint64_t> pages = numbers(at(step, "pages"));
        const int by = static_cast<int>(base::json::as_u64(at(step, "by")).value_or(90) % 360);
        for (const std::uint64_t n : pages) {
            auto index = look_up(n);
            if (!index) return Refusal(std::move(index.error()));
            document_.set_rotation(*index, ((document_.rotation(*index) + by) % 360 + 360) % 360);
        }
        return fmt::format(fmt::runtime(kTurned), pages_text(pages), by);
    }

    std::expected<std::string, std::string> removal(const Json& step) {
        if (!document_.assembly()) return Refusal("assembly");
        const std::vector<std::uint64_t> pages = numbers(at(step, "pages"));
        // Every page is looked up before any goes, in order, as though the ones before it were gone; then
        // they go from the back, which costs the document least.
        std::vector<bool> going = gone_;
        std::size_t left = order_.size();
        for (const std::uint64_t n : pages) {
            if (n < 1 || n > read_count_)
                return Refusal(fmt::format(fmt::runtime(kNoSuchPage), n, read_count_, base::text::plural_s(read_count_)));
            if (going[n - 1]) return Refusal(fmt::format(fmt::runtime(kGone), n));
            if (left == 1) return Refusal(fmt::format(fmt::runtime(kLastPage), n));
            going[n - 1] = true;
            --left;
        }
        for (std::size_t index = order_.size(); index-- > 0;) {
            const std::uint64_t id = order_[index];
            if (id >= read_count_ || !going[id] || gone_[id]) continue;
            document_.remove(static_cast<std::uint32_t>(index));
            order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
        }
        gone_ = std::move(going);
        return fmt::format(fmt::runtime(kRemoved), pages_text(pages));
    }

    std::expected<std::string, std::string> move(const Json& step) {
        if (!document_.assembly()) return Refusal("assembly");
        const std::uint64_t page = base::json::as_u64(at(step, "page")).value_or(0);
        auto index = look_up(page);
        if (!index) return Refusal(std::move(index.error()));
        const std::uint64_t id = order_[*index];
        order_.erase(order_.begin() + *index);
        const std::uint64_t place =
            std::clamp<std::uint64_t>(base::json::as_u64(at(step, "to")).value_or(1), 1, order_.size() + 1);
        document_.move(*index, static_cast<std::uint32_t>(place - 1));
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(place - 1), id);
        return fmt::format(fmt::runtime(kMoved), page, place);
    }

    std::expected<std::string, std::string> insertion(const Json& step) {
        if (!document_.assembly()) return Refusal("assembly");
        const std::string name = base::json::text_at(step, "name");
        const std::string from = base::json::text_at(step, "from");
        const auto other = document_.source(from);
        if (!other) return Refusal(fmt::format(fmt::runtime(kOtherUnreadable), name));
        std::error_code unknown;
        if (const auto size = fs::file_size(from, unknown); !unknown) brought_ += size;
        if (other->locked) return Refusal(fmt::format(fmt::runtime(kOtherLocked), name));
        if (other->damaged) return Refusal(fmt::format(fmt::runtime(kOtherDamaged), name));
        std::vector<std::uint64_t> wanted = numbers(at(step, "pages"));
        if (wanted.empty())
            for (std::uint64_t k = 1; k <= other->count; ++k)
                wanted.push_back(k);
        for (const std::uint64_t k : wanted)
            if (k < 1 || k > other->count)
                return Refusal(fmt::format(fmt::runtime(kOtherHasNo), name, k, other->count));
        const std::uint64_t after = base::json::as_u64(at(step, "after")).value_or(0);
        std::uint32_t place = 0;
        if (after != 0) {
            auto index = look_up(after);
            if (!index) return Refusal(std::move(index.error()));
            place = *index + 1;
        }
        for (const std::uint64_t k : wanted) {
            document_.insert(other->id, static_cast<std::uint32_t>(k - 1), place);
            order_.insert(order_.begin() + place, next_++);
            ++place;
        }
        const std::string_view pattern = after == 0 ? kPutFront : kPutAfter;
        return fmt::format(fmt::runtime(pattern), wanted.size(), base::text::plural_s(wanted.size()), name, after);
    }

    std::expected<std::string, std::string> field(const Json& step) {
        if (!document_.forms()) return Refusal("forms");
        const std::string name = base::json::text_at(step, "name");
        const std::string value = base::json::text_at(step, "value");
        const std::string old = base::json::text_at(step, "old");
        const std::string qname = in_quotes(name);
        const Json fields =
            fields_of(document_.count(), [&](std::uint32_t i) { return document_.widgets(i); });
        const Json* found = nullptr;
        for (const Json& one : fields)
            if (base::json::text_at(one, "name") == name) found = &one;
        if (!found) return Refusal(fmt::format(fmt::runtime(kNoField), qname));
        const std::string kind = base::json::text_at(*found, "kind");
        const std::string now = base::json::text_at(*found, "value");
        const std::vector<std::string> options =
            base::json::as_texts(at(*found, "options")).value_or(std::vector<std::string>{});
        if (kind == "signature") return Refusal(fmt::format(fmt::runtime(kSignatureField), qname));
        if (kind == "button") return Refusal(fmt::format(fmt::runtime(kButton), qname));
        if (at(*found, "readonly") == Json(true)) return Refusal(fmt::format(fmt::runtime(kReadOnly), qname));
        if (!old.empty() && old != now)
            return Refusal(fmt::format(fmt::runtime(kNotNow), qname, in_quotes(now), in_quotes(old)));
        const bool listed = std::ranges::find(options, value) != options.end();
        const auto one_of = [&] {
            return Refusal(fmt::format(fmt::runtime(kOneOf), qname, fmt::join(options, ", ")));
        };
        if (kind == "text" || kind == "choice") {
            if (kind == "choice" && !options.empty() && !listed) return one_of();
            document_.set_value(name, value);
        } else if (kind == "checkbox") {
            const std::string word = base::text::lower(value);
            const bool on = among(word, kOnWords) || listed;
            const bool off = among(word, kOffWords);
            if (!on && !off) return Refusal(fmt::format(fmt::runtime(kCheckbox), qname));
            document_.set_state(name, on ? (options.empty() ? std::string("Yes") : options.front()) : "Off");
        } else if (kind == "radio") {
            if (!listed) return one_of();
            document_.set_state(name, value);
        }
        return fmt::format(fmt::runtime(kSet), qname, in_quotes(value));
    }

    ::mac::PdfChange& document_;
    std::uintmax_t brought_ = 0;
    std::uint64_t read_count_ = 0;
    std::vector<std::uint64_t> order_;
    std::vector<bool> gone_;
    std::uint64_t next_ = 0;
};

}  // namespace

Json change_document(const fs::path& path, const Json& steps, const fs::path& out) {
    const auto document = ::mac::pdf_documents().change(path);
    if (!document) return {{"failed", "unreadable"}};
    // A fact of a reader that stopped answers nothing (a document neither locked nor damaged): each is taken
    // only once the reader is seen to have answered it.
    const auto stopped = [&] { return document->stopped(); };
    const bool locked = document->locked();
    if (stopped()) return {{"late", true}};
    if (locked) return {{"refused", "locked"}};
    const bool encrypted = document->encrypted();
    if (stopped()) return {{"late", true}};
    if (encrypted) return {{"refused", "encrypted"}};
    const bool damaged = document->damaged();
    if (stopped()) return {{"late", true}};
    if (damaged) return {{"refused", kDamaged}};
    Changing changing(*document);
    auto applied = changing.run(steps);
    if (stopped()) return {{"late", true}};
    if (!applied) return {{"refused", std::move(applied.error())}};
    const auto left = document->write(out);
    if (stopped()) return {{"late", true}};
    if (!left) return {{"failed", "unwritten"}};
    // Parts read only to be written may have needed repair too; what was written is thrown away.
    const bool repaired = document->damaged();
    const std::uint32_t count = document->count();
    if (stopped()) return {{"late", true}};
    if (repaired) return {{"refused", kDamaged}};
    std::error_code unknown;
    const std::uintmax_t was = fs::file_size(path, unknown);
    const std::uintmax_t written = fs::file_size(out, unknown);
    if (!unknown && written > kMostGrowth * (was + changing.brought()) + kMostAdded)
        return {{"refused", kGrows}};
    for (const auto& name : *left)
        applied->push_back(fmt::format(fmt::runtime(kDrawnByTheApp), in_quotes(name)));
    return {{"applied", std::move(*applied)}, {"count", count}};
}

}  // namespace computer::pdf
