// Two loadings that meet at the worst moment, made to meet there every time: thread A opens a module beside the
// program as the program opens its modules (mac::modules), and that module's constructor, which runs while A
// is inside the loader, takes GModule's lock, as libsoup's does; thread B meanwhile opens another module
// through GModule, as GIO and libvips load their plug-ins. The constructor lets B go and holds on until B
// sleeps on a lock, then takes GModule's lock itself. Were the modules opened with the loader alone, A would
// hold the loader's lock and want GModule's while B held GModule's and wanted the loader's: the program would
// never end, which the test that runs it reads as a hang. It ends with 0 once both modules are open.
#include <fcntl.h>
#include <gmodule.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "base/executable.hpp"
#include "mac/linux/modules.hpp"

namespace {

// Beside this program (modules-lock-order/).
constexpr const char* kConstructing = "wenlox-fixture-constructing.so";
constexpr const char* kPlain = "wenlox-fixture-plain.so";

int wake[2];
pid_t other = 0;

// Whether the thread `tid` of this process is asleep waiting on a lock (a futex), read from what the system
// says it is in the middle of: plain system calls, so that the reading takes no lock of its own.
bool asleep_on_a_lock(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    char said[64] = {};
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    const ssize_t got = ::read(file, said, sizeof said - 1);
    ::close(file);
    return got > 0 && std::atoi(said) == SYS_futex;
}

}  // namespace

// Called by the constructing fixture's constructor, on thread A inside the loader: B is let go, and A holds on
// until B sleeps on whichever lock A holds that B needs (the loader's or GModule's). The fixture then takes
// GModule's lock.
extern "C" void wenlox_fixture_constructing() {
    if (::write(wake[1], "", 1) != 1) std::abort();
    while (!asleep_on_a_lock(other)) std::this_thread::yield();
}

int main() {
    if (::pipe2(wake, O_CLOEXEC) != 0) return 2;
    const auto executable = base::executable();
    if (!executable) return 2;
    const std::string plain = (executable->parent_path() / kPlain).string();

    std::promise<pid_t> ready;
    std::string failed_a, failed_b;
    std::jthread b{[&] {
        ready.set_value(static_cast<pid_t>(::gettid()));
        char go = 0;
        if (::read(wake[0], &go, 1) != 1) std::abort();
        if (!::g_module_open(plain.c_str(), G_MODULE_BIND_LOCAL)) {
            const char* said = ::g_module_error();
            failed_b = std::string(kPlain) + ": " + (said ? said : "not opened") + "\n";
        }
    }};
    other = ready.get_future().get();
    std::jthread a{[&] {
        if (const auto entry = mac::modules::entry(kConstructing, "wenlox_fixture_entry"); !entry)
            failed_a = std::string(kConstructing) + ": " + entry.error() + "\n";
    }};
    a.join();
    b.join();
    std::fputs((failed_a + failed_b).c_str(), stderr);
    return failed_a.empty() && failed_b.empty() ? 0 : 1;
}
