#include <cstdio>

int main() {
    std::fprintf(stderr, "[wenlox] %s\n", WENLOX_VERSION);
    return 0;
}
