# The test that stands for a suite this machine cannot run: it fails, saying
# why. Run with `cmake -DREASON=<why> -P`.
message(FATAL_ERROR "${REASON}")
