// Every test program runs in a directory of its own, made under the directory CTest starts it in
// and removed at the end. CTest runs the cases of one program as separate processes side by side,
// all started in the same directory: files a case writes by a fixed name ("Log.txt", a sound it
// streams while playing) would otherwise be rewritten under another case's feet.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class ProcessDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        std::string name = "run_" + std::to_string(getpid()) + "_XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        home_ = std::filesystem::current_path();
        path_ = home_ / name;
        std::filesystem::current_path(path_);
    }
    void TearDown() override {
        if (path_.empty()) return;
        std::filesystem::current_path(home_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path home_, path_;
};

[[maybe_unused]] ::testing::Environment *const registered = ::testing::AddGlobalTestEnvironment(new ProcessDirectory);

}  // namespace
