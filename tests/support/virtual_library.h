// A test fixture that runs the library on the virtual host: every test starts from a stopped
// library with a fresh host, in a scratch directory of its own (the library writes "Log.txt" into
// its start directory, and test programs run in parallel), and the library is shut down and the
// SDL host restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host_virtual.h"
#include "scratch_directory.h"
#include "zqlib.h"

class VirtualLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratchDirectory_.Enter();
        home_ = scratchDirectory_.home;
        scratch_ = scratchDirectory_.path;

        zq::InstallHost(&host);
        ChangeWindowMode(1);
        SetScreenMode(640, 480, 16, 60);
        char title[64];
        Utf8ToShiftJis("テスト", title, sizeof title);
        SetWindowTitle(title);
        SetLogOutputEnabled(1);
        SetWindowScale(1);
        SetFullScreenKey(0);
    }

    void TearDown() override {
        EndLibrary();
        zq::InstallHost(nullptr);
        scratchDirectory_.Leave();
    }

    // Starts the library and checks that it started.
    void Start() { ASSERT_EQ(InitLibrary(), 0); }

    zq::VirtualHost host;
    ScratchDirectory scratchDirectory_;
    std::filesystem::path home_;
    std::filesystem::path scratch_;
};
