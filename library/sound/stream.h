// Streamed sounds as the sound handles see them: the calls that switch to streaming for a handle of
// kind 1, and the start of the list of streamed sounds. The stream's own record stays in stream.cpp.
#pragma once

#include "sound/sound.h"

namespace zq {

// Sound start-up: an empty list of streamed sounds.
void InitStreams();

// LoadSoundFile and CreateSoundFromMemory with a sound data type other than 0: a new streamed
// handle of the file or image, prepared to play, or -1 (nothing left behind).
int LoadStreamSoundFile(const char *path, int dataType, int bufferOwner);
int CreateStreamSoundFromMemory(const void *image, int size, int dataType, int bufferOwner);

// The playback calls for a handle of kind 1.
int StartStreamSound(int handle, int playType, int top);
int StopStreamSound(int handle);
int IsStreamSoundPlaying(int handle);
int SetStreamSoundVolume(int handle, int attenuation);
int StreamPositionMs(int handle);
// Ends the stream and releases the handle, or keeps it as delete-pending while others share its ring.
int DeleteStreamSound(int handle);

// A deleted handle kept only because others still share its ring: invalid to the program.
bool IsStreamDeletePending(const SoundRecord *record);

}  // namespace zq
