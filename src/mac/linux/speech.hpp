// This build's speech recognition: PocketSphinx in the media module hears the words
// (mac/linux/media/module.hpp, in the media workers or, where the module's sources are linked in, in this
// process), and ffprobe measures a recording, as AVFoundation does on a Mac. Only the container formats a
// recording comes in are read, and from files alone: a playlist named x.mp3 leads ffprobe nowhere else.
#pragma once

#include <memory>

#include "mac/speech.hpp"

namespace mac {

// The speech recognition that hears through `recogniser` and measures recordings with `ffprobe`.
std::unique_ptr<Speech> speech_over(std::unique_ptr<Speech> recogniser);

}  // namespace mac
