// The docstrings' parameters that every computation shares: the two that
// never change a result. A macro, so that the docstrings concatenate it
// into their literals.
#pragma once

#define DODUDOV_THREADS_AND_TARGET_DOC                                    \
  "threads : int, keyword-only, default 0\n"                              \
  "    Worker threads, 0 for every core this process may run on.\n"       \
  "target : str or None, keyword-only, default None\n"                    \
  "    An engine target from targets(), None for the best one. Neither\n" \
  "    changes the result; neither is read from the environment."
