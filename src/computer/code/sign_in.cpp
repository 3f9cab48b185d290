#include "computer/code/sign_in.hpp"

#include "base/digest.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/code/told.hpp"
#include "computer/programs/behind.hpp"

namespace computer::code {

using base::Json;

bool signed_in(const std::filesystem::path& claude, base::Duration limit) {
    const auto run =
        base::proc::run({.program = claude, .args = {"auth", "status", "--json"}, .limit = limit});
    // How it exited does not matter, only what it said.
    if (run.end != base::proc::Result::End::exited && run.end != base::proc::Result::End::signalled)
        return false;
    const auto status = base::json::parse(base::text::lossy(run.out));
    if (!status || !status->is_object()) return false;
    const auto logged_in = status->find("loggedIn");
    return logged_in != status->end() && logged_in->is_boolean() && logged_in->get<bool>();
}

Json sign_in(Finder& finder, programs::Jobs& jobs, const SignInLimits& limits) {
    const auto found = finder.agents_here();
    auto agent = usable(found.empty() ? std::nullopt : std::optional<Agent>{found.front()});
    if (!agent) return acts::fail(agent.error());

    if (signed_in(agent->path, limits.status))
        return acts::ok(kSignedIn, acts::record("signed_in", kAgentName, false));

    std::string id = std::string(kSignInJob) + base::uuid4();
    programs::behind(
        id,
        [claude = agent->path, limit = limits.login] {
            // Whatever the member did in the browser, the job ends; the next act finds out.
            (void)base::proc::run({.program = claude, .args = {"auth", "login"}, .limit = limit});
        },
        jobs);
    Json answer = acts::ok(kSigningIn, acts::record("signing_in", kAgentName, false));
    answer["session"] = std::move(id);
    return answer;
}

}  // namespace computer::code
