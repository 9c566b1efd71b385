# cmake -DWHAT=... -P missing.cmake: stands in for a test that cannot run
# for want of WHAT. Outside CI it prints "skipped: ...", which the test's
# SKIP_REGULAR_EXPRESSION turns into a skip; in CI it fails.
if(DEFINED ENV{CI})
  message(FATAL_ERROR "${WHAT} not found")
endif()
message("skipped: ${WHAT} not found")
