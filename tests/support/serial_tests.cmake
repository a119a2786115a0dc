# Read by CTest after the discovered command-line tests: those that must
# have the machine to themselves. A signal queued at the system call just
# before pnpm starts has, with the end-to-end tests' Node.js processes
# running beside it on two cores, come only after the first command (about
# one run in three, not understood yet); alone it lands where it is aimed.
set_tests_properties(SignalTest.ASignalWhilePnpmIsStartedEndsIt PROPERTIES RUN_SERIAL TRUE)
