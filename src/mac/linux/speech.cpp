// Linux has no speech recogniser of the Mac's kind, so this build answers as a Mac whose speech classes are
// missing: the permission counts as restricted, no language is heard and nothing opens as a recording.
#include <memory>

#include "mac/speech.hpp"

namespace mac {
namespace {

class NoSpeech final : public Speech {
public:
    void loaded() override {}
    bool recogniser() override { return false; }
    int status() override { return kRestricted; }
    void ask(std::function<void(int)>) override {}
    std::expected<std::string, NoLanguage> language() override {
        return std::unexpected(NoLanguage{.why = Unheard::no_recognition});
    }
    Length length(const std::filesystem::path&) override { return {}; }
    std::expected<std::unique_ptr<Hearing>, NotStarted> hear(const std::filesystem::path&, Heard) override {
        return std::unexpected(NotStarted::unmade);
    }
};

}  // namespace

template <>
std::unique_ptr<Speech> built_in<Speech>() {
    return std::make_unique<NoSpeech>();
}

}  // namespace mac
