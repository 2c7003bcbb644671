#pragma once
// Core dumps of this process: a dump taken after an unlock would hold the
// data key, passwords and private keys, so the process allows none.

namespace zevrol {

// Sets the core-file limit to 0 and marks the process not dumpable (which
// also keeps other processes of the user from reading its memory through
// /proc or ptrace). Call first thing, before any secret exists. Gives 0, or
// the errno of the step that failed.
int forbid_core_dumps();

}  // namespace zevrol
