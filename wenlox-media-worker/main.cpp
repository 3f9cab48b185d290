// The media worker: reads and draws documents and pictures for the program that started it, under the
// bounds it was given (mac/linux/media_worker.hpp).
#include "mac/linux/media_worker.hpp"

int main(int argc, char** argv) {
    return mac::media::worker_main(argc, argv);
}
