// The answer a test run gives about one candidate.
#pragma once

namespace vivedezov {

// One answer to "is the effect present?". Unknown means the test could not
// tell (the emulator could not load the candidate): nothing is concluded
// from it.
enum class EffectAnswer { Present, Absent, Unknown };

}  // namespace vivedezov
