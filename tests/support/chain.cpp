#include "support/chain.hpp"

#include <utility>

#include "computer/agent/perform_one.hpp"
#include "computer/core/executor.hpp"

namespace test_support {

Chain::Chain(const std::filesystem::path& folder)
    : computer_(folder / "computer.json", computer::Config{}),
      pairing_{.token = "tok", .api = executor_.api(), .user = "member"} {}

base::Json Chain::answered(base::Json act) {
    computer::agent::Task task{app_,     computer_, computer::executor_client(),
                               pairing_, "1.2.3",   std::move(act)};
    return computer::agent::answer(task);
}

}  // namespace test_support
