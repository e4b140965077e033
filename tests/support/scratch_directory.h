// A scratch directory for one test: made and entered by Enter, left and removed by Leave. The
// library writes "Log.txt" into its start directory, and test programs run in parallel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

struct ScratchDirectory {
    void Enter() {
        char name[] = "scratch_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        home = std::filesystem::current_path();
        path = home / name;
        std::filesystem::current_path(path);
    }
    void Leave() {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(path);
    }
    std::filesystem::path home, path;
};
