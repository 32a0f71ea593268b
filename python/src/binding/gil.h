// Running pure C++ work with the calling thread detached from the
// interpreter (the global interpreter lock released where there is one).
//
// Convert every argument into C++ values first; inside the released region
// touch no Python object and no Python allocator. The thread re-attaches on
// every way out, a C++ exception included, before the entry guard sees it.
#ifndef TAVROLINK_PYTHON_BINDING_GIL_H_
#define TAVROLINK_PYTHON_BINDING_GIL_H_

#include <unistd.h>

#include <exception>
#include <utility>

#include "binding/compat.h"

namespace tavrolink::python {

// Detaches on construction, re-attaches on destruction; attached() lets
// the interpreter run for a moment in between. One thread only.
//
// Re-attaching while the interpreter is finalising ends the thread: CPython
// up to 3.13 calls pthread_exit, whose forced unwind would meet this
// destructor and the entry guard (both noexcept) and abort the process. The
// thread is stopped here for good instead, as newer interpreters do it
// themselves: the frames above must not run, since they would touch Python
// objects without the interpreter, and the process is about to exit.
class InterpreterLockRelease {
 public:
  InterpreterLockRelease() noexcept : state_(PyEval_SaveThread()) {}
  InterpreterLockRelease(const InterpreterLockRelease&) = delete;
  InterpreterLockRelease& operator=(const InterpreterLockRelease&) = delete;
  ~InterpreterLockRelease() { reattach(state_); }

  // Re-attaches, returns `operation()`'s result, and detaches again (on
  // every way out). The operation may run Python code.
  template <typename F>
  decltype(auto) attached(F&& operation) {
    reattach(state_);
    struct DetachAgain {
      PyThreadState** state;
      ~DetachAgain() { *state = PyEval_SaveThread(); }
    } again{&state_};
    return std::forward<F>(operation)();
  }

 private:
  static void reattach(PyThreadState* state) noexcept {
    try {
      PyEval_RestoreThread(state);
    } catch (...) {
      // The forced unwind is a foreign exception: no C++ object, so no
      // handler may bind to it, and current_exception() holds nothing. A
      // C++ exception, which the interpreter's C code never throws, ends
      // the process as it would on leaving this noexcept destructor.
      if (std::current_exception()) std::terminate();
      for (;;) ::pause();  // never returns: the unwind must not finish here
    }
  }

  PyThreadState* state_;
};

// Runs `operation()` detached and returns its result once re-attached.
template <typename F>
decltype(auto) without_interpreter_lock(F&& operation) {
  InterpreterLockRelease released;
  return std::forward<F>(operation)();
}

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_BINDING_GIL_H_
