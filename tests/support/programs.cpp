#include "support/programs.hpp"

#include <chrono>
#include <thread>
#include <variant>

namespace computer::programs {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

void PrintTo(const Source& source, std::ostream* out) {
    std::visit(
        Overloaded{[&](const Source::Download& d) { *out << "Download{" << d.url << "}"; },
                   [&](const Source::File& f) { *out << "File{" << f.path << "}"; },
                   [&](const Source::Brew& b) { *out << "Brew{" << b.name << ", cask " << b.cask << "}"; }},
        source.from);
}

void PrintTo(const Staged& staged, std::ostream* out) {
    std::visit(Overloaded{[&](const Staged::App& a) { *out << "App{" << a.path << "}"; },
                          [&](const Staged::Installer& i) { *out << "Installer{" << i.path << "}"; },
                          [&](const Staged::ProgramFile& p) { *out << "ProgramFile{" << p.path << "}"; },
                          [&](const Staged::Brew& b) {
                              *out << "Brew{" << b.name << ", " << b.version << ", " << b.desc << ", "
                                   << b.homepage << ", cask " << b.cask << "}";
                          }},
               staged.item);
}

void PrintTo(const Ready& ready, std::ostream* out) {
    *out << "Ready{file " << ready.file << ", doc " << ready.doc << ", from " << ready.from << ", site "
         << ready.site << ", dir " << ready.dir << ", ";
    PrintTo(ready.staged, out);
    *out << "}";
}

void PrintTo(const State& state, std::ostream* out) {
    std::visit(Overloaded{[&](const State::Fetching& f) {
                              *out << "Fetching{" << (f.size ? std::to_string(*f.size) : "none") << ", "
                                   << f.got << "}";
                          },
                          [&](const Ready& r) { PrintTo(r, out); },
                          [&](const State::Failed& f) { *out << "Failed{" << f.text << "}"; },
                          [&](const State::Working&) { *out << "Working{}"; },
                          [&](const State::Answered& a) { *out << "Answered{" << a.answer.dump() << "}"; }},
               state.is);
}

void PrintTo(const signoffs::Facts& facts, std::ostream* out) {
    *out << "Facts{" << facts.program << ", " << facts.developer << ", " << facts.version << ", "
         << facts.form << "}";
}

}  // namespace computer::programs

namespace test_support {

std::optional<computer::programs::State> settled(const computer::programs::Jobs& jobs,
                                                 const std::string& id) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        auto state = jobs.state_of(id);
        if (!state || state->ended()) return state;
        std::this_thread::sleep_for(5ms);
    }
    return jobs.state_of(id);
}

std::string job_of(computer::programs::Jobs& jobs, std::string_view key) {
    auto locked = jobs.jobs();
    for (const auto& job : locked.list)
        if (job.key == key) return job.id;
    return {};
}

std::string compact(const base::Json& answer) {
    return base::json::compact(answer).value_or("");
}

base::Json signed_off(const base::Json& held, std::string id) {
    return {{"hash", held["held"]["hash"]}, {"doc", held["held"]["doc"]}, {"id", std::move(id)}};
}

}  // namespace test_support
