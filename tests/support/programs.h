// The programs that the black-box tests run: by default the ones this build
// made; with DCM_TEST_PROGRAMS naming another build folder, that folder's
// (expander/atrexpand and converter/PARTCONV), so that one build of the
// tests runs against the plain and the sanitized programs alike.
#pragma once

namespace testsupport {

// The programs' paths, fixed at the first call. A folder named by
// DCM_TEST_PROGRAMS that lacks a program ends the test process with a
// message rather than letting every test fail on its own.
const char* atrexpand_path();
const char* partconv_path();

// Whether the programs carry AddressSanitizer, as their files show (its
// runtime's entry point among their symbols): their memory figures are far
// larger, their runs slower, and they keep some signals to themselves.
bool programs_sanitized();

}  // namespace testsupport

#define ATREXPAND_PATH (::testsupport::atrexpand_path())
#define PARTCONV_PATH (::testsupport::partconv_path())
