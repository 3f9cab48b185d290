// One act performed by the act table (acts.hpp): the act read once, its way picked, the switch checked where
// the way says so, the window the act works in held for its turn, the step before, then the entry. Its
// refusal becomes a failure answer. Synchronous: the caller puts it where the way runs.
#pragma once

#include "base/json.hpp"
#include "computer/agent/acts.hpp"

namespace computer {
class Computer;
}

namespace computer::agent {

struct Task;

// The act's answer, performed right here whatever the way's `runs`; never fails. Without a task, the entries
// that need one answer their acts as acts this computer does not perform.
base::Json perform(Computer& computer, const base::Json& act, Task* task = nullptr);

// The same for an act already read: `call` made from it with `config`, `way` picked for it.
base::Json perform(const Way& way, Call& call);

// The act read once: its name, `path`, the kind of the trimmed path, `offset`.
Call read_call(Task* task, Computer& computer, const Config& config, const base::Json& act,
               const base::Json& arguments);

}  // namespace computer::agent
