// A libretro core written for the tests: a few hundred bytes of RAM, a
// picture drawn from them every frame, and bytes that make a frame crash or
// hang, so the core host's pictures, memories and failures are tested without
// any real core. Built twice: as it is, and with VIVEDEZOV_TEST_CORE_FULLPATH
// as a core that reads its game from the path itself (need_fullpath).
#include <libretro.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/tests/test_core/test_core_layout.h"

using namespace vivedezov::test_core;

namespace {

retro_environment_t environment;
retro_video_refresh_t videoRefresh;
retro_log_printf_t logPrintf;

std::uint8_t ram[kRamSize];
std::uint8_t saveRam[kSaveRamSize];
std::uint8_t videoRam[kVideoRamSize];
std::uint8_t frameBuffer[kHeight * (kWidth * 4 + 32)];

enum class Format { Rgb1555, Rgb565, Xrgb8888, Unset } format = Format::Xrgb8888;
bool light = false;

int* volatile nowhere = nullptr;

void Log(retro_log_level level, const char* text) {
  if (logPrintf != nullptr) logPrintf(level, "%s\n", text);
}

unsigned BytesPerPixel() { return format == Format::Xrgb8888 || format == Format::Unset ? 4 : 2; }
std::size_t Pitch() { return kWidth * BytesPerPixel() + (format == Format::Unset ? 0 : 16); }

void Put(unsigned x, unsigned y, std::uint32_t colour) {
  std::uint8_t* at = frameBuffer + y * Pitch() + x * BytesPerPixel();
  const std::uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  std::uint32_t pixel = colour;
  if (format == Format::Rgb565) pixel = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  if (format == Format::Rgb1555) pixel = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
  std::memcpy(at, &pixel, BytesPerPixel());
}

void Square(unsigned left, unsigned top, std::uint32_t colour) {
  for (unsigned y = top; y < top + kSquareSide; ++y) {
    for (unsigned x = left; x < left + kSquareSide; ++x) Put(x, y, colour);
  }
}

void Draw() {
  std::uint32_t background = std::uint32_t{ram[kRed]} << 16 | std::uint32_t{ram[kGreen]} << 8 | ram[kBlue];
  if (light) background |= 0x808080;
  for (unsigned y = 0; y < kRamRowsY; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) Put(x, y, background);
  }
  if (ram[kSquareFirst] == kSquareFirstOn && ram[kSquareSecond] == kSquareSecondOn) {
    Square(kSquareX, kSquareY, kSquareColour);
  }
  if (ram[kFlicker] == kFlickerOn && ram[kFrameCounter] % 2 == 1) Square(kFlickerX, kFlickerY, kFlickerColour);
  for (unsigned i = 0; i < kRamSize; ++i) {
    const std::uint32_t grey = ram[i];
    for (unsigned dx = 0; dx < 4; ++dx) Put(i % 16 * 4 + dx, kRamRowsY + i / 16, grey << 16 | grey << 8 | grey);
  }
}

bool Setting(const std::string& game, const std::string& line) {
  return game.find("\n" + line + "\n") != std::string::npos;
}

std::string ReadGame(const retro_game_info* game) {
#ifdef VIVEDEZOV_TEST_CORE_FULLPATH
  std::string text;
  if (game->path == nullptr) return text;
  if (std::FILE* file = std::fopen(game->path, "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
#else
  if (game->data == nullptr) return {};
  return std::string(static_cast<const char*>(game->data), game->size);
#endif
}

}  // namespace

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t callback) {
  environment = callback;
  retro_log_callback log{};
  if (environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log)) logPrintf = log.log;
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t callback) { videoRefresh = callback; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t) {}
RETRO_API void retro_set_input_poll(retro_input_poll_t) {}
RETRO_API void retro_set_input_state(retro_input_state_t) {}
RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_init(void) {}
RETRO_API void retro_deinit(void) {}

RETRO_API void retro_get_system_info(retro_system_info* info) {
  std::memset(info, 0, sizeof *info);
  info->library_name = "Vivedezov test core";
  info->library_version = "1";
  info->valid_extensions = "vtc";
#ifdef VIVEDEZOV_TEST_CORE_FULLPATH
  info->need_fullpath = true;
#endif
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  std::memset(info, 0, sizeof *info);
  info->geometry = {kWidth, kHeight, kWidth, kHeight, 4.0f / 3.0f};
  info->timing.fps = 60.0;
  info->timing.sample_rate = 44100.0;
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
  if (game == nullptr) return false;
  const std::string text = "\n" + ReadGame(game) + "\n";
  if (text.compare(1, std::strlen(kGameMagic), kGameMagic) != 0) {
    Log(RETRO_LOG_ERROR, "this is not a game of the test core");
    return false;
  }
  if (Setting(text, "opengl=1")) {
    retro_hw_render_callback render{};
    render.context_type = RETRO_HW_CONTEXT_OPENGL;
    if (!environment(RETRO_ENVIRONMENT_SET_HW_RENDER, &render)) {
      Log(RETRO_LOG_ERROR, "no OpenGL");
      return false;
    }
  }
  format = Setting(text, "format=1555")  ? Format::Rgb1555
           : Setting(text, "format=565") ? Format::Rgb565
           : Setting(text, "format=unset") ? Format::Unset
                                           : Format::Xrgb8888;
  if (format != Format::Unset) {
    const retro_pixel_format asked = format == Format::Rgb1555  ? RETRO_PIXEL_FORMAT_0RGB1555
                                     : format == Format::Rgb565 ? RETRO_PIXEL_FORMAT_RGB565
                                                                : RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, const_cast<retro_pixel_format*>(&asked))) return false;
  }

  // The option vtc_shade, declared as the game asks; a frontend that does
  // not give its default makes the load fail.
  if (Setting(text, "options=v2")) {
    static retro_core_option_v2_definition definitions[2] = {};
    definitions[0].key = "vtc_shade";
    definitions[0].desc = "Shade";
    definitions[0].values[0] = {"light", nullptr};
    definitions[0].values[1] = {"dark", nullptr};
    definitions[0].default_value = "dark";
    static retro_core_options_v2 options{nullptr, definitions};
    environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options);
  } else {
    static retro_variable variables[] = {{"vtc_shade", "Shade; dark|light"}, {nullptr, nullptr}};
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
  }
  retro_variable shade{"vtc_shade", nullptr};
  if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE, &shade) || shade.value == nullptr) {
    Log(RETRO_LOG_ERROR, "the frontend gave no value for vtc_shade");
    return false;
  }
  light = std::strcmp(shade.value, "light") == 0;

  if (Setting(text, "maps=1")) {
    static retro_memory_descriptor descriptors[2] = {};
    descriptors[0].flags = RETRO_MEMDESC_SYSTEM_RAM;
    descriptors[0].ptr = ram;
    descriptors[0].start = kRamAddress;
    descriptors[0].len = kRamSize;
    descriptors[1].flags = RETRO_MEMDESC_SAVE_RAM;
    descriptors[1].ptr = saveRam;
    descriptors[1].start = kSaveRamAddress;
    descriptors[1].len = kSaveRamSize;
    descriptors[1].addrspace = "SRAM";
    retro_memory_map map{descriptors, 2};
    environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
  }

  // A core may keep its saves in the frontend's save folder.
  const char* saves = nullptr;
  if (environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &saves) && saves != nullptr) {
    if (std::FILE* file = std::fopen((std::string(saves) + "/test-core.srm").c_str(), "wb")) {
      std::fwrite(saveRam, 1, sizeof saveRam, file);
      std::fclose(file);
    }
  }
  Log(RETRO_LOG_INFO, "test core loaded");
  return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) {}
RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
RETRO_API void retro_reset(void) { std::memset(ram, 0, sizeof ram); }

RETRO_API void retro_run(void) {
  if (ram[kCrash] == kCrashOn) *nowhere = 1;
  if (ram[kHang] == kHangOn) {
    volatile unsigned spin = 0;
    while (true) spin = 1 + spin;
  }
  ++ram[kFrameCounter];
  for (unsigned i = 0; i < kVideoRamSize; ++i) videoRam[i] = static_cast<std::uint8_t>(ram[i] ^ 0xFF);
  Draw();
  videoRefresh(frameBuffer, kWidth, kHeight, Pitch());
}

RETRO_API size_t retro_serialize_size(void) { return kStateSize; }

RETRO_API bool retro_serialize(void* data, size_t size) {
  if (size < kStateSize) return false;
  auto* out = static_cast<std::uint8_t*>(data);
  std::memcpy(out, kStateMagic, 4);
  std::memcpy(out + 4, ram, kRamSize);
  std::memcpy(out + 4 + kRamSize, saveRam, kSaveRamSize);
  return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (size < kStateSize || std::memcmp(in, kStateMagic, 4) != 0) {
    Log(RETRO_LOG_ERROR, "this is not a state of the test core");
    return false;
  }
  std::memcpy(ram, in + 4, kRamSize);
  std::memcpy(saveRam, in + 4 + kRamSize, kSaveRamSize);
  return true;
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API void* retro_get_memory_data(unsigned id) {
  switch (id) {
    case RETRO_MEMORY_SYSTEM_RAM: return ram;
    case RETRO_MEMORY_SAVE_RAM: return saveRam;
    case RETRO_MEMORY_VIDEO_RAM: return videoRam;
    default: return nullptr;
  }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  switch (id) {
    case RETRO_MEMORY_SYSTEM_RAM: return kRamSize;
    case RETRO_MEMORY_SAVE_RAM: return kSaveRamSize;
    case RETRO_MEMORY_VIDEO_RAM: return kVideoRamSize;
    default: return 0;
  }
}
