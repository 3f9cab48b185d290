// wenlox-key over the enclave in software.
#include <memory>

#include "test-builds/soft_enclave.hpp"
#include "wenlox-key/key.hpp"

int main(int argc, char** argv) {
    mac::Installed<mac::Enclave> enclave{std::make_unique<test_builds::SoftEnclave>()};
    return wenlox_key::main(argc, argv);
}
