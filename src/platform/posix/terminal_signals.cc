#include "platform/posix/terminal_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <signal.h>

#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_guard.h"

namespace defmorph::platform {
namespace {

// Every catchable signal whose default action ends the process, besides the
// real-time ones.
constexpr int EndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

constexpr int StoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// The stops for the terminal, in the order they are tried.
constexpr int TerminalStops[] = {SIGTTOU, SIGTTIN, SIGTSTP};

// A fault from a run-away stack still finds room for its handler here.
alignas(16) char faultStack[64 * 1024];

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  systemCalls.sigaction(signal, &action, nullptr);
}

extern "C" void endOnSignal(int signal) {
  const int savedErrno = errno;
  restoreTerminalNow(true);
  setAction(signal, SIG_DFL);
  // Held while this handler runs; delivered, and fatal, as it returns. A
  // fault that returns here is raised again by its instruction anyway.
  systemCalls.raise(signal);
  errno = savedErrno;
}

extern "C" void stopOnSignal(int signal) {
  const int savedErrno = errno;
  handTerminalOver();
  setAction(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  systemCalls.sigprocmask(SIG_UNBLOCK, &only, nullptr);
  systemCalls.raise(signal);        // the job stops here ...
  setAction(signal, stopOnSignal);  // ... and carries on here, held signals waiting
  sigset_t pending;
  sigemptyset(&pending);
  systemCalls.sigpending(&pending);
  carryOnAfterStop(sigismember(&pending, SIGCONT) == 1);
  errno = savedErrno;
}

extern "C" void continueOnSignal(int) {
  const int savedErrno = errno;
  continued();
  errno = savedErrno;
}

extern "C" void restoreAtExit() { giveTerminalBackAtEnd(); }

bool isIgnored(int signal) {
  struct sigaction current {};
  return systemCalls.sigaction(signal, nullptr, &current) == 0 &&
         !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

bool stillDefault(int signal) {
  struct sigaction current {};
  return systemCalls.sigaction(signal, nullptr, &current) == 0 &&
         !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
}

void guard(int signal, void (*handler)(int)) {
  if (stillDefault(signal)) setAction(signal, handler);
}

void provideFaultStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t fault{};
  fault.ss_sp = faultStack;
  fault.ss_size = sizeof faultStack;
  sigaltstack(&fault, nullptr);
}

}  // namespace

void installTerminalSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreAtExit);
  provideFaultStack();
  for (const int signal : EndingSignals) guard(signal, endOnSignal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) guard(signal, endOnSignal);
#endif
  for (const int signal : StoppingSignals) guard(signal, stopOnSignal);
  guard(SIGCONT, continueOnSignal);
}

void stopJobForTerminal() {
  // The first stop the job does not ignore stops every process of it, so
  // that its shell sees the job stopped and continues it at fg.
  for (const int signal : TerminalStops) {
    if (!isIgnored(signal)) {
      systemCalls.kill(0, signal);
      return;
    }
  }
  // All three ignored: this process alone stops.
  setAction(SIGTTOU, stopOnSignal);
  systemCalls.kill(0, SIGTTOU);
  setAction(SIGTTOU, SIG_IGN);
}

}  // namespace defmorph::platform
