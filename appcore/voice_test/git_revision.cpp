#include "appcore/voice_test/test_flow.h"

// The one unit that sees the revision: a new commit recompiles only this file.
#include "git_revision.h"

namespace dovrin::appcore::voice_test {

std::string git_hash() { return DOVRIN_GIT_HASH; }

}  // namespace dovrin::appcore::voice_test
