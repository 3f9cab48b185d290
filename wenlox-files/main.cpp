#include "wenlox-files/host.hpp"

int main(int argc, char** argv) {
    return wenlox_files::main(argc, argv);
}
