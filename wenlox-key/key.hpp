// wenlox-key: makes and uses the member's approval key, a P-256 signing key inside the Secure Enclave. The
// desktop program keeps only the key's handle, in a file it names, and starts the tool once per operation:
//
//     wenlox-key status                                    {"enclave":…,"biometry":…}
//     wenlox-key make <key file>                           the public key, base64 of its DER form
//     wenlox-key sign <key file> <reason> <base64 message> the signature, base64 of its DER form
//
// One line on standard output when the exit status is 0, nothing otherwise, nothing ever on standard error.
#pragma once

#include <string>
#include <vector>

#include "mac/enclave.hpp"

namespace wenlox_key {

// The exit status says how the call ended; the desktop program reads nothing else from a failure.
enum Status : int {
    kDone = 0,
    kFailed = 1,
    kStopped = 2,  // the member cancelled the prompt or did not prove presence
    kNoKey = 3,    // the key file could not be read
};

struct Outcome {
    Status status = kFailed;
    std::string said;  // the line printed (without its newline) when the status is kDone
};

// One call: `args` are the words after the program's name.
Outcome run(const std::vector<std::string>& args);

// Whether the error means the member stopped the signing rather than it failing.
bool stopped(const mac::Enclave::Error& error);

// The whole program over the installed enclave; gives the exit status.
int main(int argc, char** argv);

}  // namespace wenlox_key
