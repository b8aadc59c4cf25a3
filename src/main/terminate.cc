// The handler an exception that nothing catches ends the program with. The
// C++ library's own names the exception's type in words before it aborts,
// and brings with it a whole demangler: 50 KB of code, and tables whose 220
// addresses a program loaded at a random address fixes up at every start,
// over a page of their own. A run catches every failure it raises, so only
// a fault of the program itself gets here; it ends the process as the
// library's handler does once its message is out, with SIGABRT.
#include <cstdlib>
#include <exception>

// Defined in the program, this is the handler the C++ library starts with:
// its own definition, and the handler that definition names, are then
// never linked in.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;
}  // namespace __cxxabiv1
