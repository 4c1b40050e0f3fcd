// Crash handler: fatal signals and uncaught exceptions end in a report on standard error with a
// symbolised stack trace, and the process ends with status 6 (_exit: no exit handlers run).
//
// Source lines come from running /usr/bin/addr2line (without a shell) on the executable or, for
// addresses it does not know (position-independent executables, shared objects), on the mapped
// file from /proc/self/maps at the address relative to that file's load address. Frames of this
// module are left out of the trace. Build with debug info, or every frame reads "??".
#pragma once

// Installs the handlers for SIGSEGV, SIGABRT, SIGFPE and SIGILL and the terminate handler.
void register_handler();

// Signal handler: "\nCaught signal:(<thread id>) <signal text>\n", the trace, _exit(6).
void __handler_signal(int sig);
// Terminate handler: the exception's type and what() (or "unknown"), the trace, _exit(6).
void __exception_handling();
// Writes "\nStacktrace:\n" and one line per frame, innermost first.
void __trace();
// Resolves one address in one file: 0 on success, 1 when addr2line cannot be run, 2 when it
// does not know the address. Outputs are cut to the given lengths.
int __get_source_line(unsigned long address, char const* file, char* fileOut, unsigned long fileLen,
                      char* functionOut, unsigned long functionLen, int* lineOut);
// Finds the mapped file holding the address and resolves the address within it.
void __get_address_map(unsigned long address, char* fileOut, unsigned long fileLen, char* functionOut,
                       unsigned long functionLen, int* lineOut);

namespace stacktrace {
// Kernel id of the calling thread.
long gettid();
// A function run by the handlers before the report (e.g. restoring terminal settings); null
// for none. Must be safe to call from a signal handler.
void setCrashCleanup(void (*cleanup)());
// Runs that function (if any); for other ways out that end the process at once.
void runCrashCleanup();
}  // namespace stacktrace
