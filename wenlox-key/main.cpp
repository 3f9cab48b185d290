#include "wenlox-key/key.hpp"

int main(int argc, char** argv) {
    return wenlox_key::main(argc, argv);
}
