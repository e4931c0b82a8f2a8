# The slowest unit-test cases (about 9 s or more each on a busy machine),
# labelled `slow` beside the fuzz tests, so that `ctest -LE slow` makes a
# quick run. One entry per test program: NAME=GoogleTest filter of its
# slow cases (patterns joined by ':').
set(VELMOR_SLOW_TESTS
  "vantor_x86_64_incremental_test=X86_64Incremental.UpdateOfAFiftyObjectProgram:X86_64Incremental.LocalSymbolsWithExtendedSectionIndexes:X86_64Incremental.DebugSectionsThatGrow:X86_64Incremental.FreedGotAndPltEntriesAreReused:X86_64Incremental.ArchiveMemberPulledInByAnUpdate:X86_64Incremental.ChainOfUpdatesKeepsTheInformationInPlace"
  "frent_test=Frent.EveryTargetHeaderAloneAsTheCompilerProperTakesIt"
  "quillet_table_test=QuilletTable.EveryRowDecodesAndAssemblesBack"
  "vantor_mips_link_test=ByteOrders/MipsMultiGot.LibraryOverOneGotRuns/*"
  "runtime_test=runtime_helpers.every_helper_on_the_target"
  "vantor_arm_far_test=ArmFar.ProgramLargerThanBranchReachRuns"
  "kesh_arm_test=KeshArm.CompilerOutputMatchesCompilerObjects:KeshArm.NeonAndArmv8OutputMatchesCompilerObjects"
  "prav_test=PravLibraryWalk.EveryMemberOfTheCLibraries"
  "compiler_alone_test=compiler_alone.every_header_has_the_same_verdict")
