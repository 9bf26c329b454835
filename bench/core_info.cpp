// What a libretro core tells the core host when it loads a game: its name,
// state size, frame size, pixel format, memories and memory map, as the maps
// from the core will see them. Run by hand:
//   VIVEDEZOV_CORE_HOST=build/release/core/vivedezov-core-host \
//     build/release/bench/core_info CORE GAME
#include <cstdio>

#include "core/core_client.h"

int main(int argc, char** argv) {
  using namespace vivedezov::core;
  if (argc != 3) {
    std::fprintf(stderr, "usage: core_info CORE GAME\n");
    return 64;
  }
  auto started = CoreClient::Start({argv[1], argv[2], ""});
  if (auto* failure = std::get_if<CoreFailure>(&started)) {
    std::fprintf(stderr, "%s\n", failure->reason.c_str());
    return 1;
  }
  const CoreInfo& info = std::get<std::unique_ptr<CoreClient>>(started)->info();
  static const char* const kFormats[] = {"0RGB1555", "XRGB8888", "RGB565"};
  std::printf("%s %s: state %llu bytes, %ux%u at %.4f frames/s, pixel format %s\n", info.name.c_str(),
              info.version.c_str(), static_cast<unsigned long long>(info.serializeSize), info.baseWidth,
              info.baseHeight, info.framesPerSecond,
              info.pixelFormat ? kFormats[static_cast<int>(*info.pixelFormat)] : "never set");
  static const char* const kMemories[] = {"SAVE_RAM", "RTC", "SYSTEM_RAM", "VIDEO_RAM"};
  for (std::size_t id = 0; id < kCoreMemoryCount; ++id) {
    std::printf("  %-10s %llu bytes\n", kMemories[id], static_cast<unsigned long long>(info.memorySizes[id]));
  }
  std::printf("  %zu memory map descriptors%s\n", info.descriptors.size(), info.descriptors.empty() ? "" : ":");
  for (const MemoryDescriptor& d : info.descriptors) {
    std::printf("    start %08llX length %08llX select %08llX disconnect %08llX offset %llX flags %llX%s%s%s\n",
                static_cast<unsigned long long>(d.start), static_cast<unsigned long long>(d.length),
                static_cast<unsigned long long>(d.select), static_cast<unsigned long long>(d.disconnect),
                static_cast<unsigned long long>(d.offset), static_cast<unsigned long long>(d.flags),
                d.addressSpace.empty() ? "" : " space ", d.addressSpace.c_str(), d.readable ? "" : " (no pointer)");
  }
  return 0;
}
