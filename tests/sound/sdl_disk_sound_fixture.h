// A fixture for sound tests through the real SDL host on SDL's "disk" driver: sound is started on
// a device that writes the mixed output to a file of this test's own, at a real device's pace.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host_sdl.h"
#include "sound/sound.h"
#include "zqlib.h"

class SdlDiskSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("zq_disk_sound_" + std::to_string(getpid()) + ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        SetLogOutputEnabled(0);
        zq::InstallHost(&host_);
        ASSERT_EQ(zq::InitSound(), 0) << host_.LastError();
    }
    void TearDown() override {
        zq::EndSound();
        zq::InstallHost(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        SetLogOutputEnabled(1);
        std::filesystem::remove(path_);
    }

    // Frames the driver has written so far.
    size_t Written() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(path_, error);
        return error ? 0 : size / 4;
    }

    zq::HostSdl host_;
    std::string path_;
};
