#include "computer/signoffs/facts.hpp"

#include <fmt/format.h>

namespace computer::signoffs {
namespace {

constexpr std::uint64_t kMegabyte = 1'000'000;
constexpr std::uint64_t kThousandMegabytes = 1'000 * kMegabyte;

}  // namespace

std::string size_words(std::uint64_t bytes) {
    if (bytes < kThousandMegabytes) return fmt::format("{} MB", (bytes + kMegabyte - 1) / kMegabyte);
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kThousandMegabytes));
}

}  // namespace computer::signoffs
