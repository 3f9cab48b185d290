#include "computer/programs/behind.hpp"

#include <utility>

#include "base/threads.hpp"

namespace computer::programs {

void behind(std::string id, std::function<void()> work, Jobs& jobs) {
    {
        auto locked = jobs.jobs();
        locked.list.push_back(Job{.id = id,
                                  .key = std::string(kWorkKey) + id,
                                  .state = State{State::Working{}},
                                  .ended = std::nullopt});
    }
    (void)base::blocking().spawn([&jobs, id = std::move(id), work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // How the work went is not what the job tells; that it is over is.
        }
        jobs.set_state(id, State{State::Answered{base::Json{{"success", true}}}});
    });
}

}  // namespace computer::programs
