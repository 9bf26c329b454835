// vivedezov-cli picture: what a RetroArch save-state shows after some frames,
// drawn by the game's own libretro core in the core host, as a PNG file.
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "commands.h"
#include "core/core_client.h"
#include "core/core_state.h"
#include "core/picture.h"
#include "core/retroarch_files.h"
#include "numbering_options.h"
#include "platform/durable_replace.h"
#include "platform/file_access.h"
#include "platform/file_identity.h"
#include "platform/utf8_path.h"
#include "search_support.h"

namespace vivedezov::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: vivedezov-cli picture [--core CORE] [--game ROM] [--frames N] [--] STATE OUT.png\n";
constexpr std::array<std::string_view, 3> kValueOptions{"--core", "--game", "--frames"};
constexpr std::uint32_t kDefaultFrames = 60;

void PrintPictureHelp(Output& out) {
  out << kUsage
      << "\n"
         "Draws what a RetroArch save-state shows after N frames and writes it to OUT.png.\n"
         "The game's own libretro core (the .so or .dll RetroArch runs) loads the game,\n"
         "takes the state and runs the frames with no input, in a program of its own\n"
         "(vivedezov-core-host): a core that crashes or hangs on the state ends that\n"
         "program only, and the command says so. The core saves nothing into your files.\n"
         "\n"
         "STATE is a RetroArch state (RASTATE, plain or RZIP) or the core's bare bytes,\n"
         "as older RetroArch versions wrote them. Without --core or --game, RetroArch's\n"
         "content history names them: the newest entry whose game has the state's name\n"
         "(lives.state1 belongs to lives.nes), found through the retroarch.cfg above the\n"
         "state's folder or in RetroArch's own folder (~/.config/retroarch,\n"
         "%APPDATA%\\RetroArch). OUT.png is written anew; an existing file is replaced\n"
         "only when it is a PNG picture.\n"
         "\n"
         "Options:\n"
         "  --core CORE    the libretro core (e.g. nestopia_libretro.so)\n"
         "  --game ROM     the game the state was made with\n"
         "  --frames N     frames to run after the state (1 to 36000; default 60, one\n"
         "                 second)\n"
         "  --             end of options\n"
         "  -h, --help     show this help\n"
         "\n"
         "Exit status: 0 the picture was written, 1 the state, core or game gave no\n"
         "picture (the message says why), 2 a file could not be read or written or the\n"
         "core host is missing, 64 wrong usage.\n"
         "\n"
         "Example:\n"
         "  vivedezov-cli picture --core /usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so \\\n"
         "    --game lives.nes states/lives.state1 lives.png\n";
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Why OUT.png must not be written: it is STATE itself, or an existing file
// that is no PNG picture (a game or a state named by mistake).
std::optional<std::string> WhyNotReplace(const std::string& out, const std::string& state) {
  std::error_code error;
  if (!std::filesystem::exists(PathFromUtf8(out), error)) return std::nullopt;
  if (IsSameFile(out, state)) return "is STATE itself";
  std::string why;
  auto file = RandomAccessFile::Open(out, RandomAccessFile::Mode::Read, why);
  if (!file) return "exists and cannot be read (" + why + ")";
  std::array<std::byte, 8> head{};
  if (!file->ReadAt(0, head) || std::memcmp(head.data(), kPngSignature.data(), head.size()) != 0) {
    return "exists and is not a PNG picture";
  }
  return std::nullopt;
}

}  // namespace

int RunPictureCommand(std::span<const std::string> args, Output& out, Output& err) {
  const ParsedArguments parsed = ParseArguments(args, kValueOptions);
  if (parsed.help) {
    PrintPictureHelp(out);
    return kExitOk;
  }
  if (!CheckUsage(parsed, "picture", kUsage, {"--core", "--game", "--frames"}, 2, 2, err)) return kExitUsage;
  const auto fail = [&err](int status, const std::string& message) {
    err << "vivedezov-cli picture: " << message << "\n";
    return status;
  };
  std::uint32_t frames = kDefaultFrames;
  if (const auto given = parsed.values.find("--frames"); given != parsed.values.end()) {
    const std::string& text = given->second;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), frames);
    if (fault != std::errc() || end != text.data() + text.size() || frames < 1 || frames > core::kMostFramesPerRun) {
      err << "vivedezov-cli picture: --frames needs a number of frames from 1 to " << core::kMostFramesPerRun
          << ", not '" << text << "'\n"
          << kUsage;
      return kExitUsage;
    }
  }
  const std::string& statePath = parsed.positional[0];
  const std::string& outPath = parsed.positional[1];
  const std::string stateName = "STATE '" + statePath + "'";

  auto read = core::ReadCoreBytesOfFile(statePath);
  if (auto* refusal = std::get_if<core::StateRefusal>(&read)) {
    return fail(refusal->readFailed ? kExitFailed : kExitRefused, stateName + ": " + refusal->reason);
  }
  const core::CoreBytes& bytes = std::get<core::CoreBytes>(read);
  if (auto why = WhyNotReplace(outPath, statePath)) return fail(kExitRefused, "OUT.png '" + outPath + "' " + *why + "; nothing was written");

  // The core and the game: as given, or from RetroArch's history.
  core::CoreSetup setup;
  const auto core = parsed.values.find("--core");
  const auto game = parsed.values.find("--game");
  if (core != parsed.values.end()) setup.corePath = core->second;
  if (game != parsed.values.end()) setup.gamePath = game->second;
  if (setup.corePath.empty() || setup.gamePath.empty()) {
    auto found = core::FindGameOfState(statePath);
    if (auto* why = std::get_if<std::string>(&found)) {
      return fail(kExitRefused, "give --core and --game: " + *why);
    }
    const core::GameOfState& named = std::get<core::GameOfState>(found);
    if (setup.corePath.empty()) setup.corePath = named.corePath;
    if (setup.gamePath.empty()) setup.gamePath = named.gamePath;
    setup.systemFolder = named.systemFolder;
    if (setup.gamePath.find('#') != std::string::npos) {
      return fail(kExitRefused, "the game " + setup.gamePath + " (from " + named.historyFile +
                                    ") lies inside an archive: give --game with the unpacked game");
    }
  }

  auto started = core::CoreClient::Start(setup);
  if (auto* failure = std::get_if<core::CoreFailure>(&started)) {
    return fail(failure->kind == core::CoreFailure::Kind::NoHost ? kExitFailed : kExitRefused,
                "core '" + setup.corePath + "' with game '" + setup.gamePath + "': " + failure->reason);
  }
  core::CoreClient& client = *std::get<std::unique_ptr<core::CoreClient>>(started);
  if (auto why = client.WhyNotThisCore(bytes)) return fail(kExitRefused, stateName + ": " + *why);
  core::RunRequest request;
  request.state = bytes.bytes;
  request.firstFrame = frames;
  request.frameCount = 1;
  auto ran = client.Run(request);
  if (auto* failure = std::get_if<core::CoreFailure>(&ran)) return fail(kExitRefused, stateName + ": " + failure->reason);
  const auto& reply = std::get<core::RunReply>(ran);
  if (reply.frames.empty() || reply.frames[0].picture.Empty()) {
    return fail(kExitRefused, stateName + ": the core drew no picture in " + std::to_string(frames) + " frames");
  }

  std::string why;
  const auto png = core::EncodePng(reply.frames[0].picture, why);
  if (!png) return fail(kExitFailed, "the picture cannot be made: " + why);
  if (WriteFileDurably(outPath, *png, outPath + ".vivedezov-new", true, why) != DurableWrite::Written) {
    return fail(kExitFailed, "OUT.png '" + outPath + "' cannot be written: " + why);
  }
  const core::Picture& picture = reply.frames[0].picture;
  out << "Wrote " << outPath << ": frame " << frames << ", " << picture.width << " x " << picture.height
      << " pixels, drawn by " << client.info().name << ".\n";
  return kExitOk;
}

}  // namespace vivedezov::cli
