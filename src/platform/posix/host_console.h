// The keyboard of this host's terminal.
#pragma once

namespace defmorph::platform {

// The key wait after a failure report at a terminal (standard input): a
// short pause, waiting keystrokes discarded, one key read without echo (every
// key counts; the keyboard is quiet again afterwards), also when standard
// input was left non-blocking. Keystrokes that follow it are discarded as
// the program ends. Returns at once on end of input, and without reading
// when standard input is not the terminal that controls the job, or the job
// is out of its foreground with no shell to bring it back: the keys typed
// are another program's.
void waitForKey();

}  // namespace defmorph::platform
