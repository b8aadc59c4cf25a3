// The keyboard of this host's terminal.
#pragma once

namespace defmorph::platform {

// The key wait after a failure report at a terminal (standard input): a
// short pause, waiting keystrokes discarded, one key read without echo (every
// key counts; the keyboard is quiet again afterwards), also when standard
// input was left non-blocking. Keystrokes that follow it are discarded as
// the program ends. Returns at once on end of input.
void waitForKey();

}  // namespace defmorph::platform
