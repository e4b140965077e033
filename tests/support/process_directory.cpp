// Every test program runs in a directory of its own, made under the directory CTest starts it in
// and removed at the end. CTest runs the cases of one program as separate processes side by side,
// all started in the same directory: files a case writes by a fixed name ("Log.txt", a sound it
// streams while playing) would otherwise be rewritten under another case's feet.
#include <gtest/gtest.h>

#include "scratch_directory.h"

namespace {

class ProcessDirectory : public ::testing::Environment {
public:
    void SetUp() override { directory_.Enter(); }
    void TearDown() override {
        if (!directory_.path.empty()) directory_.Leave();
    }

private:
    ScratchDirectory directory_;
};

[[maybe_unused]] ::testing::Environment *const registered = ::testing::AddGlobalTestEnvironment(new ProcessDirectory);

}  // namespace
