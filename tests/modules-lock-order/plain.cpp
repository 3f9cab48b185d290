// A module with nothing in it but an entry: what another thread loads through GModule meanwhile.
extern "C" [[gnu::visibility("default")]] int wenlox_fixture_plain() {
    return 1;
}
