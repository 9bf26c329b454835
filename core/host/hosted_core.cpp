/*
 * Hosts one libretro core inside this process. LoadCore finds the core's functions in a shared
 * library, hands it the callbacks below and loads the game; RunCore then restores a serialized
 * state, steps frames and gathers pictures and memory. All state lives in the single file-level
 * Host, because the callbacks are plain functions with no context pointer. Environment,
 * VideoRefresh and Log write into Host while the core runs, and Capture and ReadMemory read it
 * afterwards. RunCore refuses until a LoadCore has succeeded, and LoadCore refuses once one has.
 */
#include "core/host/hosted_core.h"

#include <libretro.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/file_access.h"
#include "platform/shared_library.h"

namespace vivedezov::core {
namespace {

// The core's functions, found by name.
struct CoreFunctions {
// The list of required entry points, expanded twice: once into the pointer fields below and once
// into the lookups in LoadCore. A name added here becomes both a field and a function the core
// must export.
#define VIVEDEZOV_CORE_FUNCTIONS(X)                                                                              \
  X(retro_api_version) X(retro_init) X(retro_set_environment) X(retro_set_video_refresh)                         \
  X(retro_set_audio_sample) X(retro_set_audio_sample_batch) X(retro_set_input_poll) X(retro_set_input_state)     \
  X(retro_get_system_info) X(retro_get_system_av_info) X(retro_load_game) X(retro_run) X(retro_serialize_size)    \
  X(retro_unserialize) X(retro_get_memory_data) X(retro_get_memory_size)
// Each pointer takes its type from the libretro header's declaration, so calls through it are
// checked against the header's signature.
#define VIVEDEZOV_POINTER(name) decltype(&::name) name = nullptr;
  VIVEDEZOV_CORE_FUNCTIONS(VIVEDEZOV_POINTER)
#undef VIVEDEZOV_POINTER
  decltype(&::retro_set_controller_port_device) retro_set_controller_port_device = nullptr;  // optional
};

// A frame as it arrived, rows packed without the pitch's padding.
struct RawFrame {
  // Exactly width * bytesPerPixel bytes per row, height rows, with no padding between rows.
  std::vector<std::uint8_t> bytes;
  unsigned width = 0, height = 0;
  // 4 for XRGB8888 and 2 for the two 16-bit formats; Capture picks its conversion by this value
  // first.
  unsigned bytesPerPixel = 0;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
};

// The single host's state, shared by the callbacks, LoadCore and RunCore.
struct Host {
  // Set by LoadCore and left in place even when a later loading step fails.
  std::optional<SharedLibrary> library;
  CoreFunctions core;
  // Becomes true only after retro_load_game succeeds; both entry points check it first.
  bool loaded = false;
  std::string corePath, systemFolder, saveFolder;
  // Empty until the core asks for one of the three formats Environment accepts; VideoRefresh
  // guesses while it is empty, and LoadCore reports a format only when one is set.
  std::optional<retro_pixel_format> format;
  // Option keys and their values (the defaults, or what the core set);
  // std::map keeps each value where GET_VARIABLE handed it out.
  std::map<std::string, std::string, std::less<>> options;
  // The core's memory map, replaced whole by each SET_MEMORY_MAPS.
  std::vector<retro_memory_descriptor> descriptors;
  // Owned copies of each descriptor's addrspace, in the same order, so entry i belongs to
  // descriptors[i]; a null addrspace becomes an empty string.
  std::vector<std::string> addressSpaces;
  // Set when the core asks for hardware rendering, which Environment refuses; LoadCore then turns
  // a failed load into the kHardwareRendering refusal.
  bool wantsHardwareRendering = false;
  // Set when a frame arrives as RETRO_HW_FRAME_BUFFER_VALID; RunCore stops at the first such
  // frame.
  bool drewWithHardware = false;
  bool supportsNoGame = false;
  // Zeroed, so the callback stays null until the core registers one.
  retro_frame_time_callback frameTime{};
  // Together with the last frame's size, these bound the reply size RunCore checks before running.
  unsigned baseWidth = 0, baseHeight = 0, maxWidth = 0, maxHeight = 0;
  double framesPerSecond = 0;
  RawFrame frame;
  // Cleared at the start of each run so frames captured before the core's first draw come back
  // without a picture.
  bool drew = false;
  std::string lastComplaint;  // the core's last warning or error in its log
  // The game's bytes are held here because the retro_game_info handed to the core points into this
  // vector.
  std::vector<std::uint8_t> game;
};

// The only Host; the callbacks reach it by name.
Host host;

// The largest frame taken in: beyond any console, and small enough that a
// frame's size cannot overflow.
constexpr unsigned kLargestSide = 8192;

// Writes each core log line to stderr with a "core: " prefix. The text is formatted into a
// 1024-byte buffer, and vsnprintf cuts a longer line short. Trailing newlines and carriage returns
// are stripped so each line ends exactly once.
void RETRO_CALLCONV Log(retro_log_level level, const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::fprintf(stderr, "core: %s\n", text.c_str());
  // Only warnings and errors with text are kept, each replacing the previous one; RunCore clears
  // it before unserializing, so a refusal quotes what the core said during that run.
  if (level >= RETRO_LOG_WARN && !text.empty()) host.lastComplaint = text;
}

// Microseconds on the steady clock, which never runs backwards; the clock's epoch is whatever the
// library chose.
retro_time_t RETRO_CALLCONV TimeInMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// The perf counter ticks in the same microseconds.
retro_perf_tick_t RETRO_CALLCONV PerfCounter() { return static_cast<retro_perf_tick_t>(TimeInMicroseconds()); }
// Reports no CPU features at all.
uint64_t RETRO_CALLCONV CpuFeatures() { return 0; }
void RETRO_CALLCONV PerfLog() {}
// The perf counters add up elapsed microseconds between PerfStart and PerfStop and count the
// calls.
void RETRO_CALLCONV PerfRegister(retro_perf_counter* counter) { counter->registered = true; }
void RETRO_CALLCONV PerfStart(retro_perf_counter* counter) { counter->start = PerfCounter(); }
void RETRO_CALLCONV PerfStop(retro_perf_counter* counter) {
  counter->total += PerfCounter() - counter->start;
  ++counter->call_cnt;
}

// An option's default: the first value after "; " in "Description; a|b|c".
void AddVariables(const retro_variable* variables) {
  // Walks the array up to the entry with a null key. For "Region; Auto|NTSC|PAL" the text after
  // ';' is " Auto|NTSC|PAL", then "Auto|NTSC|PAL" once the leading spaces go, and finally "Auto"
  // when it is cut at the first '|'.
  for (; variables != nullptr && variables->key != nullptr; ++variables) {
    std::string value = variables->value != nullptr ? variables->value : "";
    const std::size_t semicolon = value.find(';');
    // A value with no ';' gives an empty default.
    value = semicolon == std::string::npos ? std::string() : value.substr(semicolon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    value = value.substr(0, value.find('|'));
    // A later declaration replaces any earlier value for the key, including one the core set.
    host.options.insert_or_assign(variables->key, value);
  }
}

// Serves both the v1 and the v2 definition arrays, since each has key, default_value and values.
// When no default is given, the first listed value is used, or an empty string when that is null
// too.
template <typename Definition>
void AddDefinitions(const Definition* definitions) {
  for (; definitions != nullptr && definitions->key != nullptr; ++definitions) {
    const char* value = definitions->default_value != nullptr ? definitions->default_value : definitions->values[0].value;
    host.options.insert_or_assign(definitions->key, value != nullptr ? value : "");
  }
}

// The base size is always replaced. A zero maximum keeps the previous one, so a later geometry
// without maxima does not lose the bound RunCore relies on.
void Geometry(const retro_game_geometry& geometry) {
  host.baseWidth = geometry.base_width;
  host.baseHeight = geometry.base_height;
  if (geometry.max_width > 0) host.maxWidth = geometry.max_width;
  if (geometry.max_height > 0) host.maxHeight = geometry.max_height;
}

// Answers the core's environment calls. It returns true for each command handled here and false
// for any other, which the core sees as unsupported.
bool RETRO_CALLCONV Environment(unsigned command, void* data) {
  switch (command) {
    // Duplicate frames are allowed: the core may pass null data to VideoRefresh, which then keeps
    // the last copied frame.
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = true;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
      const auto format = *static_cast<const retro_pixel_format*>(data);
      // Only the three libretro software formats are accepted; anything else is refused and
      // host.format keeps its previous value.
      if (format != RETRO_PIXEL_FORMAT_0RGB1555 && format != RETRO_PIXEL_FORMAT_XRGB8888 &&
          format != RETRO_PIXEL_FORMAT_RGB565) {
        return false;
      }
      host.format = format;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* variable = static_cast<retro_variable*>(data);
      const auto found = variable->key != nullptr ? host.options.find(variable->key) : host.options.end();
      // A missing key, or a null key, gives a null value and false.
      variable->value = found != host.options.end() ? found->second.c_str() : nullptr;
      return found != host.options.end();
    }
    case RETRO_ENVIRONMENT_SET_VARIABLE: {
      const auto* variable = static_cast<const retro_variable*>(data);
      if (variable == nullptr) return true;  // asks whether setting is supported
      if (variable->key == nullptr || variable->value == nullptr) return false;
      host.options.insert_or_assign(variable->key, variable->value);
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      AddVariables(static_cast<const retro_variable*>(data));
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 2;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
      AddDefinitions(static_cast<const retro_core_option_definition*>(data));
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL:
      // Only the US English table is read from the international form.
      AddDefinitions(static_cast<const retro_core_options_intl*>(data)->us);
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL: {
      // Both V2 commands lead to the same definitions array; the international one is reached
      // through its us member.
      const retro_core_options_v2* options =
          command == RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2 ? static_cast<const retro_core_options_v2*>(data)
                                                           : static_cast<const retro_core_options_v2_intl*>(data)->us;
      if (options != nullptr) AddDefinitions(options->definitions);
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = false;
      return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = Log;
      return true;
    case RETRO_ENVIRONMENT_GET_PERF_INTERFACE:
      *static_cast<retro_perf_callback*>(data) = {TimeInMicroseconds, CpuFeatures, PerfCounter, PerfRegister,
                                                  PerfStart, PerfStop, PerfLog};
      return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      *static_cast<const char**>(data) = host.systemFolder.empty() ? host.saveFolder.c_str() : host.systemFolder.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
    // The core's assets folder is also the save folder.
    case RETRO_ENVIRONMENT_GET_CORE_ASSETS_DIRECTORY:
      *static_cast<const char**>(data) = host.saveFolder.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_LIBRETRO_PATH:
      *static_cast<const char**>(data) = host.corePath.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
      const auto* map = static_cast<const retro_memory_map*>(data);
      // Copies the whole map, replacing any earlier one, and rebuilds addressSpaces in step with
      // it.
      host.descriptors.assign(map->descriptors, map->descriptors + map->num_descriptors);
      host.addressSpaces.clear();
      for (const retro_memory_descriptor& descriptor : host.descriptors) {
        host.addressSpaces.emplace_back(descriptor.addrspace != nullptr ? descriptor.addrspace : "");
      }
      return true;
    }
    case RETRO_ENVIRONMENT_SET_HW_RENDER:
      host.wantsHardwareRendering = true;
      // Recorded, then refused, so that a failed load can be explained by the hardware request.
      return false;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
      host.supportsNoGame = *static_cast<const bool*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_FRAME_TIME_CALLBACK:
      // Keeps the callback together with its reference frame time; RunCore calls the callback
      // before each frame.
      host.frameTime = *static_cast<const retro_frame_time_callback*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
      Geometry(*static_cast<const retro_game_geometry*>(data));
      return true;
    // Updates the geometry and the frame rate together.
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO: {
      const auto* info = static_cast<const retro_system_av_info*>(data);
      Geometry(info->geometry);
      host.framesPerSecond = info->timing.fps;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_INPUT_DEVICE_CAPABILITIES:
      *static_cast<uint64_t*>(data) = 1u << RETRO_DEVICE_JOYPAD;
      return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
      *static_cast<unsigned*>(data) = RETRO_LANGUAGE_ENGLISH;
      return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
      *static_cast<int*>(data) = 1 | 2;  // video and audio, as a frontend that shows and plays
      return true;
    case RETRO_ENVIRONMENT_GET_FASTFORWARDING:
      *static_cast<bool*>(data) = false;
      return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
      *static_cast<unsigned*>(data) = 0;
      return true;
    // Accepted and not needed without a window, sound or player.
    case RETRO_ENVIRONMENT_SET_ROTATION:
    case RETRO_ENVIRONMENT_SET_MESSAGE:
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
    case RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO:
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE:
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE:
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY:
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_UPDATE_DISPLAY_CALLBACK:
    case RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS:
    case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS:
    case RETRO_ENVIRONMENT_SET_CONTENT_INFO_OVERRIDE:
    case RETRO_ENVIRONMENT_SET_MINIMUM_AUDIO_LATENCY:
    case RETRO_ENVIRONMENT_SET_FASTFORWARDING_OVERRIDE:
    case RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK:
    case RETRO_ENVIRONMENT_SET_PROC_ADDRESS_CALLBACK:
      return true;
    default:
      // Any other command is unsupported.
      return false;
  }
}

// Keeps the latest software frame in host.frame, packed without the pitch's padding. A hardware
// frame only sets drewWithHardware, and a null frame keeps the previous copy. A frame with a zero
// side or a side above kLargestSide is dropped, leaving host.frame and host.drew as they were.
void RETRO_CALLCONV VideoRefresh(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (data == RETRO_HW_FRAME_BUFFER_VALID) {
    host.drewWithHardware = true;
    return;
  }
  if (data == nullptr) return;  // the same frame again
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return;
  // bsnes-mercury draws XRGB8888 without ever saying so: a row that holds
  // four bytes a pixel is taken as XRGB8888 while the core set no format.
  const retro_pixel_format format =
      host.format.value_or(pitch >= std::size_t{width} * 4 ? RETRO_PIXEL_FORMAT_XRGB8888 : RETRO_PIXEL_FORMAT_0RGB1555);
  const unsigned bytesPerPixel = format == RETRO_PIXEL_FORMAT_XRGB8888 ? 4 : 2;
  const std::size_t row = std::size_t{width} * bytesPerPixel;
  // A pitch shorter than a packed row cannot hold the row, so the frame is dropped.
  if (pitch < row) return;
  RawFrame& frame = host.frame;
  // At most 8192 * 4 * 8192 = 268,435,456 bytes, which cannot overflow a size_t.
  frame.bytes.resize(row * height);
  const auto* from = static_cast<const std::uint8_t*>(data);
  // Copies one row at a time, reading at the core's pitch and writing at the packed row length.
  for (unsigned y = 0; y < height; ++y) std::memcpy(frame.bytes.data() + y * row, from + y * pitch, row);
  frame.width = width;
  frame.height = height;
  frame.bytesPerPixel = bytesPerPixel;
  frame.format = format;
  host.drew = true;
}

// Sound is dropped; the batch callback reports every frame as consumed. Input is never polled, and
// every button reads as released.
void RETRO_CALLCONV AudioSample(int16_t, int16_t) {}
size_t RETRO_CALLCONV AudioSampleBatch(const int16_t*, size_t frames) { return frames; }
void RETRO_CALLCONV InputPoll() {}
int16_t RETRO_CALLCONV InputState(unsigned, unsigned, unsigned, unsigned) { return 0; }

// Five or six bits of a colour spread over eight.
std::uint32_t Widen5(std::uint32_t value) { return (value << 3) | (value >> 2); }
// Copies the top bits into the low ones so full scale stays full: Widen6(63) = 252 | 3 = 255 and
// Widen6(0) = 0; Widen5(31) = 248 | 7 = 255.
std::uint32_t Widen6(std::uint32_t value) { return (value << 2) | (value >> 4); }

// Turns host.frame into an XRGB8888 picture, cropped to the watched rectangle when one is given.
// Before the core has drawn in this run, the frame carries only its number and zero sizes.
Frame Capture(std::uint32_t number, const std::optional<Rectangle>& watch) {
  const RawFrame& raw = host.frame;
  Frame frame;
  frame.number = number;
  if (!host.drew) return frame;
  frame.fullWidth = raw.width;
  frame.fullHeight = raw.height;
  Rectangle area{0, 0, raw.width, raw.height};
  if (watch) {
    // The watch is clamped to the frame. On a 256x224 frame, a watch {200, 0, 100, 50} becomes
    // width min(100, 56) = 56; a watch starting at x = 300 gets x = 256 and width 0, giving an
    // empty picture.
    area.x = std::min(watch->x, raw.width);
    area.y = std::min(watch->y, raw.height);
    area.width = std::min(watch->width, raw.width - area.x);
    area.height = std::min(watch->height, raw.height - area.y);
  }
  frame.x = area.x;
  frame.y = area.y;
  frame.picture.width = area.width;
  frame.picture.height = area.height;
  frame.picture.pixels.resize(std::size_t{area.width} * area.height);
  std::uint32_t* out = frame.picture.pixels.data();
  for (std::uint32_t y = area.y; y < area.y + area.height; ++y) {
    // Start of the watched part of row y in the packed bytes.
    const std::uint8_t* row = raw.bytes.data() + (std::size_t{y} * raw.width + area.x) * raw.bytesPerPixel;
    for (std::uint32_t x = 0; x < area.width; ++x) {
      // A 4-byte pixel is read as a 32-bit value, and the mask clears its top byte so the result
      // has the 0x00RRGGBB form.
      if (raw.bytesPerPixel == 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        *out++ = pixel & 0xFFFFFF;
        continue;
      }
      // A 16-bit pixel, low byte first.
      const std::uint32_t pixel = row[2 * x] | (std::uint32_t{row[2 * x + 1]} << 8);
      // RGB565 keeps red in bits 11 to 15, green in bits 5 to 10 and blue in bits 0 to 4; 0xF800
      // becomes 0xFF0000. The 0RGB1555 branch takes five bits each from bits 10, 5 and 0.
      if (raw.format == RETRO_PIXEL_FORMAT_RGB565) {
        *out++ = Widen5(pixel >> 11) << 16 | Widen6((pixel >> 5) & 0x3F) << 8 | Widen5(pixel & 0x1F);
      } else {
        *out++ = Widen5((pixel >> 10) & 0x1F) << 16 | Widen5((pixel >> 5) & 0x1F) << 8 | Widen5(pixel & 0x1F);
      }
    }
  }
  return frame;
}

// Copies one memory area. From::Core asks the core for memory area `index`; otherwise `index`
// selects a memory-map descriptor, starting at its pointer plus its offset. An out-of-range
// descriptor, a null pointer or an area over half the message limit gives empty bytes.
MemoryBytes ReadMemory(const MemoryWanted& wanted) {
  MemoryBytes memory{wanted, {}};
  const std::byte* data = nullptr;
  std::size_t size = 0;
  if (wanted.from == MemoryWanted::From::Core) {
    data = static_cast<const std::byte*>(host.core.retro_get_memory_data(wanted.index));
    size = host.core.retro_get_memory_size(wanted.index);
  } else if (wanted.index < host.descriptors.size()) {
    const retro_memory_descriptor& descriptor = host.descriptors[wanted.index];
    if (descriptor.ptr != nullptr) data = static_cast<const std::byte*>(descriptor.ptr) + descriptor.offset;
    size = descriptor.len;
  }
  // Larger areas are left empty so that one area alone cannot fill a reply.
  if (data != nullptr && size <= kLargestMessage / 2) memory.bytes.assign(data, data + size);
  return memory;
}

// Adds the core's last logged warning or error, when there is one, to a refusal.
std::string WithComplaint(std::string reason) {
  if (!host.lastComplaint.empty()) reason += " (the core said: \"" + host.lastComplaint + "\")";
  return reason;
}

const char* const kHardwareRendering =
    "the core draws with OpenGL (it asks for hardware rendering), which Vivedezov cannot run without a window; "
    "choose a core that draws in software";

}  // namespace

// Loads the core and the game in the order libretro expects. It looks up every required function,
// checks the API version and reads the system info. It then sets the callbacks, calls retro_init
// and loads the game. Any failure returns a refusal in words. Only after a successful load does it
// set the ports and collect the AV info, state size and memory details.
std::variant<CoreInfo, std::string> LoadCore(const LoadRequest& request) {
  if (host.loaded) return std::string("a core is loaded already");
  std::string why;
  // The library stays held in host even if the steps below refuse.
  host.library = SharedLibrary::Load(request.corePath, why);
  if (!host.library) return "the core cannot be loaded: " + why;
  CoreFunctions& core = host.core;
// Each required name that the library lacks ends loading with a refusal that names it; the
// optional port function is looked up separately and may stay null.
#define VIVEDEZOV_FIND(name)                                                                \
  core.name = reinterpret_cast<decltype(core.name)>(host.library->Find(#name));           \
  if (core.name == nullptr) return std::string("it is not a libretro core: it has no " #name);
  VIVEDEZOV_CORE_FUNCTIONS(VIVEDEZOV_FIND)
#undef VIVEDEZOV_FIND
  core.retro_set_controller_port_device =
      reinterpret_cast<decltype(core.retro_set_controller_port_device)>(host.library->Find("retro_set_controller_port_device"));
  // Only a core built for this header's API version is taken.
  if (const unsigned version = core.retro_api_version(); version != RETRO_API_VERSION) {
    return "it is a libretro core of API version " + std::to_string(version) + ", not " +
           std::to_string(RETRO_API_VERSION);
  }
  // Stored before retro_set_environment, so folder requests made during initialisation already see
  // them.
  host.corePath = request.corePath;
  host.systemFolder = request.systemFolder;
  host.saveFolder = request.saveFolder;

  retro_system_info system{};
  // The system info is read before retro_init.
  core.retro_get_system_info(&system);
  CoreInfo info;
  info.name = system.library_name != nullptr ? system.library_name : "";
  info.version = system.library_version != nullptr ? system.library_version : "";
  info.extensions = system.valid_extensions != nullptr ? system.valid_extensions : "";
  info.needFullpath = system.need_fullpath;

  // The environment comes first, so that calls made during retro_init and retro_load_game reach
  // Environment.
  core.retro_set_environment(Environment);
  core.retro_set_video_refresh(VideoRefresh);
  core.retro_set_audio_sample(AudioSample);
  core.retro_set_audio_sample_batch(AudioSampleBatch);
  core.retro_set_input_poll(InputPoll);
  core.retro_set_input_state(InputState);
  core.retro_init();

  retro_game_info game{};
  if (!request.gamePath.empty()) {
    game.path = request.gamePath.c_str();
    // A core that does not need a full path gets the whole file in memory; the path is passed to
    // it either way.
    if (!system.need_fullpath) {
      // The core wants the game's bytes.
      auto file = RandomAccessFile::Open(request.gamePath, RandomAccessFile::Mode::Read, why);
      // A file that cannot be opened or sized gives a refusal with the open error or the file's
      // own error.
      const auto size = file ? file->Size() : std::nullopt;
      if (!size) return "the game cannot be read: " + (file ? file->LastError() : why);
      host.game.resize(static_cast<std::size_t>(*size));
      if (!file->ReadAt(0, std::as_writable_bytes(std::span(host.game)))) {
        return "the game cannot be read: " + file->LastError();
      }
      game.data = host.game.data();
      game.size = host.game.size();
    }
  } else if (!host.supportsNoGame) {
    // Starting without a game is allowed only when the core declared SET_SUPPORT_NO_GAME during
    // set-up.
    return std::string("the core needs a game");
  }
  // Without a game path, the core gets a null game.
  if (!core.retro_load_game(request.gamePath.empty() ? nullptr : &game)) {
    // A hardware-rendering request explains a failed load before anything the core logged.
    if (host.wantsHardwareRendering) return std::string(kHardwareRendering);
    return WithComplaint("the core did not load the game");
  }
  // From here on, any later LoadCore is refused.
  host.loaded = true;
  if (core.retro_set_controller_port_device != nullptr) {
    // Ports 0 and 1 are set to joypads, but only when the core exports the function.
    for (unsigned port = 0; port < 2; ++port) core.retro_set_controller_port_device(port, RETRO_DEVICE_JOYPAD);
  }

  retro_system_av_info av{};
  // The AV info read after loading replaces the geometry and the frame rate gathered so far.
  core.retro_get_system_av_info(&av);
  Geometry(av.geometry);
  host.framesPerSecond = av.timing.fps;
  // The state size is read after the game is loaded.
  info.serializeSize = core.retro_serialize_size();
  info.framesPerSecond = host.framesPerSecond;
  info.baseWidth = host.baseWidth;
  info.baseHeight = host.baseHeight;
  // The cast keeps libretro's numbering: 0 is 0RGB1555, 1 is XRGB8888 and 2 is RGB565.
  if (host.format) info.pixelFormat = static_cast<PixelFormat>(*host.format);
  for (std::size_t id = 0; id < kCoreMemoryCount; ++id) {
    // An area whose data pointer is null is reported with size 0.
    info.memorySizes[id] = core.retro_get_memory_data(static_cast<unsigned>(id)) != nullptr
                               ? core.retro_get_memory_size(static_cast<unsigned>(id))
                               : 0;
  }
  // Descriptor i is paired with addressSpaces[i], and it is marked readable when its pointer is
  // not null.
  for (std::size_t i = 0; i < host.descriptors.size(); ++i) {
    const retro_memory_descriptor& d = host.descriptors[i];
    info.descriptors.push_back(
        {d.flags, d.start, d.select, d.disconnect, d.offset, d.len, host.addressSpaces[i], d.ptr != nullptr});
  }
  return info;
}

// Restores the request's state, then runs frames 1 to `last` and captures those from firstFrame
// on. Memory areas are read either straight after the state is restored or after the last frame.
std::variant<RunReply, std::string> RunCore(const RunRequest& request) {
  if (!host.loaded) return std::string("no core is loaded");
  // Frames are numbered from 1, so firstFrame 0 is refused whenever frames are wanted.
  if (request.frameCount > 0 && request.firstFrame == 0) return std::string("frames are counted from 1");
  // Computed in 64 bits so the sum cannot wrap. With firstFrame 60 and frameCount 3, `last` is 62:
  // 62 frames run and frames 60, 61 and 62 are captured. With frameCount 0, no frame runs.
  const std::uint64_t last = request.frameCount == 0 ? 0 : std::uint64_t{request.firstFrame} + request.frameCount - 1;
  if (last > kMostFramesPerRun) {
    return "more than " + std::to_string(kMostFramesPerRun) + " frames were asked for";
  }
  // The largest size known so far, so the estimate covers a frame of the declared maximum.
  const unsigned widest = std::max({host.maxWidth, host.baseWidth, host.frame.width});
  const unsigned highest = std::max({host.maxHeight, host.baseHeight, host.frame.height});
  // The frames must fit with 1 MiB of the message limit left over; this check happens before any
  // frame runs.
  if (LargestFramesReply(request, widest, highest) > kLargestMessage - (1u << 20)) {
    return std::string("the frames asked for would not fit in one reply: ask for fewer");
  }

  RunReply reply;
  // Cleared so that a refusal quotes only what the core logged during this run.
  host.lastComplaint.clear();
  // A refused state is reported with its size next to the size this core gives for its game.
  if (!host.core.retro_unserialize(request.state.data(), request.state.size())) {
    return WithComplaint("the core refused the state (" + std::to_string(request.state.size()) +
                         " bytes; this core with this game saves " + std::to_string(host.core.retro_serialize_size()) +
                         ")");
  }
  // Memory read here shows the state just as it was restored, before any frame.
  if (!request.memoriesAfterFrames) {
    for (const MemoryWanted& wanted : request.memories) reply.memories.push_back(ReadMemory(wanted));
  }
  // Reset so frames before the core's first draw come back without a picture instead of showing
  // the last run's.
  host.drew = false;
  for (std::uint64_t number = 1; number <= last; ++number) {
    // Passing the reference time as the elapsed time makes every frame report the same length,
    // whatever the wall clock did.
    if (host.frameTime.callback != nullptr) host.frameTime.callback(host.frameTime.reference);
    host.core.retro_run();
    // A hardware-drawn frame ends the run with a refusal, dropping the frames captured so far.
    if (host.drewWithHardware) return std::string(kHardwareRendering);
    // Frames before firstFrame still run, but they are not captured.
    if (number >= request.firstFrame) reply.frames.push_back(Capture(static_cast<std::uint32_t>(number), request.watch));
  }
  if (request.memoriesAfterFrames) {
    for (const MemoryWanted& wanted : request.memories) reply.memories.push_back(ReadMemory(wanted));
  }
  return reply;
}

}  // namespace vivedezov::core
