// States and games of the test core, as the core tests and the command
// line's tests build them.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/tests/test_core/test_core_layout.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov::test_core {

// The core's RAM: a background colour and the given bytes set.
inline std::array<std::uint8_t, kRamSize> Ram(std::initializer_list<std::pair<unsigned, std::uint8_t>> bytes = {}) {
  std::array<std::uint8_t, kRamSize> ram{};
  ram[kRed] = 0x20;
  ram[kGreen] = 0x40;
  ram[kBlue] = 0x80;
  for (const auto& [at, value] : bytes) ram[at] = value;
  return ram;
}

// The core's own bytes for that RAM (what retro_serialize makes).
inline std::string CoreBytes(const std::array<std::uint8_t, kRamSize>& ram) {
  std::string bytes(kStateMagic, 4);
  bytes.append(reinterpret_cast<const char*>(ram.data()), ram.size());
  bytes.append(kSaveRamSize, '\x5A');
  return bytes;
}

// A RetroArch 1.14 state around core bytes: RASTATE, MEM, END.
inline std::string RaState(const std::string& core) {
  std::string state = std::string("RASTATE\x01", 8) + "MEM " + container_fixtures::Le32(static_cast<std::uint32_t>(core.size()));
  state += core;
  state.append((8 - core.size() % 8) % 8, '\0');
  return state + "END " + container_fixtures::Le32(0);
}

// A game of the test core with these settings, one a line ("format=565").
inline std::string Game(std::initializer_list<const char*> settings = {}) {
  std::string game = std::string(kGameMagic) + "\n";
  for (const char* setting : settings) game += std::string(setting) + "\n";
  return game;
}

}  // namespace vivedezov::test_core
