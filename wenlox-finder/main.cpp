#include "wenlox-finder/finder.hpp"

int main(int argc, char** argv) {
    return wenlox_finder::main(argc, argv);
}
