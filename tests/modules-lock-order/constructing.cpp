// A module whose constructor takes GModule's lock while the loader runs it, as libsoup's does (it asks GModule
// for the program itself), after letting the program's other loading go (modules_lock_order.cpp).
#include <gmodule.h>

extern "C" void wenlox_fixture_constructing();

namespace {

[[gnu::constructor]] void constructing() {
    wenlox_fixture_constructing();
    if (GModule* program = ::g_module_open(nullptr, G_MODULE_BIND_LOCAL)) ::g_module_close(program);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int wenlox_fixture_entry() {
    return 1;
}
