#include "wenlox-share/front.hpp"

int main(int argc, char** argv) {
    return wenlox_share::main(argc, argv);
}
