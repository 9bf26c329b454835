// The least a program must do to see a state's frames: load a libretro core
// and a game, then time retro_unserialize + N x retro_run on one state, ROUNDS
// times, with callbacks that do nothing. bench/core_host.sh compares the core
// host against it. Prints "MEDIAN_MS PEAK_KIB" (its own peak resident
// memory, from /proc).
// Usage: minimal_core_host CORE GAME STATE FRAMES ROUNDS
#include <libretro.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "platform/shared_library.h"

namespace {

// Core option values by key. The core's declarations fill it, and RETRO_ENVIRONMENT_GET_VARIABLE
// reads it back. A later declaration of the same key overwrites the earlier value.
std::map<std::string, std::string> options;

// Walks the definitions up to the first one with a null key. For each it stores the default value,
// or the first listed value when there is no default.
void Defaults(const retro_core_option_v2_definition* d) {
  for (; d != nullptr && d->key != nullptr; ++d) options[d->key] = d->default_value ? d->default_value : d->values[0].value;
}

// Answers only the commands a core needs to load a game and run frames. Every other command
// returns false, which tells the core the command is not supported.
bool RETRO_CALLCONV Environment(unsigned command, void* data) {
  static const char* folder = "/tmp";
  switch (command) {
    // The pixel format is accepted but not recorded, since Video drops every frame. GET_CAN_DUPE
    // answers true, so the core may repeat a frame instead of sending it again.
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      if (command == RETRO_ENVIRONMENT_GET_CAN_DUPE) *static_cast<bool*>(data) = true;
      return true;
    // Both the system and the save directory point at /tmp.
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *static_cast<const char**>(data) = folder;
      return true;
    // Reporting version 2 lets the core declare its options through SET_CORE_OPTIONS_V2 or its
    // _INTL form.
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 2;
      return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      // Each value reads "Description; first|second|...". The part after ';' is cut at the first
      // '|' once leading blanks are dropped, so "Speed; fast|slow" stores "fast".
      for (auto* v = static_cast<const retro_variable*>(data); v->key != nullptr; ++v) {
        std::string value = std::strchr(v->value, ';') ? std::strchr(v->value, ';') + 1 : "";
        value.erase(0, value.find_first_not_of(' '));
        options[v->key] = value.substr(0, value.find('|'));
      }
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
      Defaults(static_cast<const retro_core_options_v2*>(data)->definitions);
      return true;
    // Only the US-English definitions are read for defaults.
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL:
      Defaults(static_cast<const retro_core_options_v2_intl*>(data)->us->definitions);
      return true;
    // The value handed back points into the map's string, so it lasts until that key is stored
    // again. An unknown key gets a null value and false.
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* variable = static_cast<retro_variable*>(data);
      const auto found = options.find(variable->key);
      variable->value = found == options.end() ? nullptr : found->second.c_str();
      return found != options.end();
    }
    default:
      return false;
  }
}

void RETRO_CALLCONV Video(const void*, unsigned, unsigned, size_t) {}
void RETRO_CALLCONV Sample(int16_t, int16_t) {}
// Returning `frames` tells the core that every audio frame was taken.
size_t RETRO_CALLCONV Samples(const int16_t*, size_t frames) { return frames; }
void RETRO_CALLCONV Poll() {}
int16_t RETRO_CALLCONV Input(unsigned, unsigned, unsigned, unsigned) { return 0; }

// Peak resident memory (VmHWM) in KiB. atol skips the blanks after the label and stops at " kB".
// Returns -1 when no such line is found.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: minimal_core_host CORE GAME STATE FRAMES ROUNDS\n");
    return 64;
  }
  std::string why;
  auto library = vivedezov::SharedLibrary::Load(argv[1], why);
  if (!library) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
// Each FIND declares a local pointer with the libretro function's own name and type, looked up in
// the library under that name, so the calls below read as direct calls into the core.
#define FIND(name) auto name = reinterpret_cast<decltype(&::name)>(library->Find(#name));
  FIND(retro_set_environment) FIND(retro_set_video_refresh) FIND(retro_set_audio_sample)
  FIND(retro_set_audio_sample_batch) FIND(retro_set_input_poll) FIND(retro_set_input_state) FIND(retro_init)
  FIND(retro_get_system_info) FIND(retro_load_game) FIND(retro_unserialize) FIND(retro_run)
#undef FIND
  retro_set_environment(Environment);
  retro_set_video_refresh(Video);
  retro_set_audio_sample(Sample);
  retro_set_audio_sample_batch(Samples);
  retro_set_input_poll(Poll);
  retro_set_input_state(Input);
  // retro_init runs only after every callback is set, so the environment callback is in place when
  // the core first asks.
  retro_init();
  retro_system_info system{};
  retro_get_system_info(&system);
  std::ifstream gameFile(argv[2], std::ios::binary);
  std::vector<char> game((std::istreambuf_iterator<char>(gameFile)), {});
  // A core that needs the full path gets only the path and no data. Any other core gets the whole
  // file's bytes, read above, along with the path.
  retro_game_info info{argv[2], system.need_fullpath ? nullptr : game.data(), system.need_fullpath ? 0 : game.size(), nullptr};
  if (!retro_load_game(&info)) {
    std::fprintf(stderr, "the core did not load the game\n");
    return 2;
  }
  auto read = vivedezov::core::ReadCoreBytesOfFile(argv[3]);
  // Any result other than the bytes ends the run with status 2 and no message.
  if (!std::holds_alternative<vivedezov::core::CoreBytes>(read)) return 2;
  const auto& state = std::get<vivedezov::core::CoreBytes>(read).bytes;
  const int frames = std::atoi(argv[4]);
  const int rounds = std::atoi(argv[5]);
  std::vector<double> times;
  // Each round restores the same state, so every round runs the same frames. The time covers the
  // unserialize and all FRAMES calls to retro_run.
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!retro_unserialize(state.data(), state.size())) return 2;
    for (int frame = 0; frame < frames; ++frame) retro_run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // Prints the median round time in ms, then peak memory. With an even count, the upper of the two
  // middle times is taken.
  std::printf("%.2f %ld\n", times[times.size() / 2], PeakKib());
  return 0;
}
