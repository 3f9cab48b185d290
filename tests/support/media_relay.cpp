#include "support/media_relay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "mac/pdf_documents.hpp"
#include "support/processes.hpp"

namespace test_support {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

namespace {

// What a sanitized program on a busy machine may take for an act; an answer not in by then is a failure.
constexpr auto kRelayedAnswersWithin = 180s;

// The program laid in a folder of its own, its companions linked beside it as they lie in the build, and
// the relay in its media worker's place.
fs::path laid_beside_relay(const fs::path& folder) {
    const fs::path built = tool("wenlox");
    for (const auto& entry : fs::directory_iterator(built.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name == "resources" || (name.starts_with("wenlox-") && name != "wenlox-media-worker"))
            fs::create_symlink(entry.path(), folder / name);
    }
    fs::create_symlink(stand_in("media-relay"), folder / "wenlox-media-worker");
    // The program finds its companions beside the path it runs as: a link would lead back to the build.
    std::error_code failed;
    fs::create_hard_link(built, folder / "wenlox", failed);
    if (failed) fs::copy_file(built, folder / "wenlox");
    return folder / "wenlox";
}

}  // namespace

bool RelayedProgram::start(std::string_view op, std::string_view what,
                           std::vector<std::pair<std::string, std::string>> env) {
    env.insert(env.end(), {{"MEDIA_RELAY_WORKER", tool("wenlox-media-worker").string()},
                           {"MEDIA_RELAY_LOG", (relay_.path() / "relay.log").string()},
                           {"MEDIA_RELAY_GATE", (relay_.path() / "gate").string()},
                           {"MEDIA_RELAY_AT", std::string(op)},
                           {"MEDIA_RELAY_DO", std::string(what)}});
    return program_.start(std::move(env), laid_beside_relay(bin_.path()));
}

std::string RelayedProgram::hand(std::string_view name, Json arguments) {
    const std::string call = "c-" + std::to_string(handed_++);
    program_.executor().hand_out(Json::array({{{"name", name},
                                               {"call_id", call},
                                               {"nonce", "n-" + call},
                                               {"by", "Ada"},
                                               {"arguments", std::move(arguments)}}}));
    return call;
}

Json RelayedProgram::result_of(const std::string& call) {
    for (const auto until = std::chrono::steady_clock::now() + kRelayedAnswersWithin;
         std::chrono::steady_clock::now() < until && !program_.started().ended();) {
        for (const auto& request : program_.executor().requests())
            if (request.method == "POST" && request.path == "/api/executor/acts/" + call)
                return base::json::parse(request.body).value_or(Json::object())["result"];
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no answer to " << call;
    return nullptr;
}

bool RelayedProgram::logged(std::string_view what, std::size_t count) const {
    return eventually([&] {
        std::size_t found = 0;
        const std::string log = read_file(relay_.path() / "relay.log");
        for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size())
            found += at + what.size() == log.size() || log[at + what.size()] == '\n';
        return found >= count;
    });
}

void RelayedProgram::open_gate() const {
    write_file(relay_.path() / "gate", "");
}

void swap_for_link(const fs::path& name, const fs::path& target) {
    const fs::path link = name.parent_path() / "link-being-made";
    fs::create_symlink(target, link);
    fs::rename(link, name);
}

std::string pdf_words(const fs::path& pdf) {
    const auto document = mac::pdf_documents().open(pdf);
    if (!document) return "(no PDF)";
    std::string words;
    for (std::uint32_t i = 0; i < document->count(); ++i)
        words += document->text(i) + "\n";
    return words;
}

std::int64_t resident_bytes(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    if (at == std::string::npos) return 0;
    return std::stoll(status.substr(at + 6)) * 1024;
}

}  // namespace test_support
