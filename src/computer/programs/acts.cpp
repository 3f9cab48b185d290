#include "computer/programs/acts.hpp"

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/programs/install.hpp"
#include "computer/programs/read.hpp"
#include "computer/programs/remove.hpp"

namespace computer::programs {

std::string program_argument(const base::Json& act) {
    const base::Json* arguments = base::json::member(act, "arguments");
    if (!arguments) return {};
    return std::string{base::text::trim(base::json::text_at(*arguments, "program"))};
}

base::Json perform_install(Computer& computer, const base::Json& act, const Means& means) {
    if (!computer.enabled()) return acts::switched_off();
    return install(computer, act, means);
}

base::Json perform_remove(Computer& computer, const base::Json& act, const Means& means) {
    if (!computer.enabled()) return acts::switched_off();
    return remove(act, means);
}

base::Json perform_read(Computer& computer, const base::Json& act) {
    if (!computer.enabled()) return acts::switched_off();
    const base::Json* given = base::json::member(act, "arguments");
    auto outcome =
        base::blocking().run([arguments = given ? *given : base::Json::object()] { return read(arguments); });
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

}  // namespace computer::programs
