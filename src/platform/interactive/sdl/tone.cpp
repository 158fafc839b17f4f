// The beep through SDL2 audio: a square wave like the PC speaker's, kBeepHz for
// kBeepSeconds (eight clock ticks).
#include <SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/interactive/display_parts.h"

namespace platform {
namespace {

constexpr int kRate = 44100;

class SdlTone final : public Tone {
public:
    SdlTone() {
        const int count = static_cast<int>(kRate * kBeepSeconds);
        const int ramp = kRate / 500;  // 2 ms in and out, so the tone starts without a click
        samples_.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            double phase = std::fmod(i * kBeepHz / kRate, 1.0);
            double level = phase < 0.5 ? 0.25 : -0.25;
            int edge = i < count - i ? i : count - i;
            if (edge < ramp) level *= static_cast<double>(edge) / ramp;
            samples_[static_cast<size_t>(i)] = static_cast<int16_t>(level * 32767.0);
        }
    }
    // SDL's audio keeps a thread that looks for new devices ten times a second: the audio
    // side is opened for each tone and closed after it, so nothing runs between beeps.
    bool play() override {
        if (failed_) return false;
        {
            QuietStderr quiet;
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                failed_ = true;
                return false;
            }
        }
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        SDL_AudioDeviceID device = 0;
        {
            QuietStderr quiet;
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        if (device == 0) {
            failed_ = true;  // no sound card: the machine rings the bell from now on
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_QueueAudio(device, samples_.data(),
                       static_cast<Uint32>(samples_.size() * sizeof(int16_t)));
        SDL_PauseAudioDevice(device, 0);
        // The queue empties into the device's buffer, which then still has to play out.
        const Uint32 start = SDL_GetTicks();
        const Uint32 limit = static_cast<Uint32>(kBeepSeconds * 1000) + 500;
        while (SDL_GetQueuedAudioSize(device) > 0 && SDL_GetTicks() - start < limit) SDL_Delay(5);
        SDL_Delay(static_cast<Uint32>(1000 * have.samples / (have.freq > 0 ? have.freq : kRate)));
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    }

private:
    std::vector<int16_t> samples_;
    bool failed_ = false;
};

bool silent_driver(const char* name) {
    return name == nullptr || std::strcmp(name, "dummy") == 0 || std::strcmp(name, "disk") == 0;
}

}  // namespace

std::unique_ptr<Tone> make_tone() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    const bool silent = silent_driver(SDL_GetCurrentAudioDriver());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (silent) return nullptr;
    return std::make_unique<SdlTone>();
}

}  // namespace platform
