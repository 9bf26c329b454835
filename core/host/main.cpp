// vivedezov-core-host: runs a game's libretro core for Vivedezov, driven over
// its standard input and output by the messages of core/protocol.h. It is
// started by Vivedezov's core client, never by a person; a crash or a hang of
// the core ends only this process.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/host/hosted_core.h"
#include "core/protocol.h"
#include "platform/child_process.h"

namespace {

using namespace vivedezov;
using namespace vivedezov::core;

bool Send(ParentChannel& channel, const std::vector<std::byte>& body) {
  const auto prefix = LengthPrefix(body.size());
  return channel.Write(prefix) && channel.Write(body);
}

bool Receive(ParentChannel& channel, std::vector<std::byte>& body) {
  std::array<std::byte, 4> prefix;
  if (!channel.Read(prefix)) return false;
  const auto length = ReadLengthPrefix(prefix);
  if (!length) return false;
  body.resize(*length);
  return channel.Read(body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr,
                 "%s runs a libretro core for Vivedezov and is started by it; it takes no arguments.\n", argv[0]);
    return 64;
  }
  EndQuietlyOnCrashAndWithParent();
  std::string why;
  auto channel = ParentChannel::Take(why);
  if (!channel) {
    std::fprintf(stderr, "vivedezov-core-host: no channel to Vivedezov: %s\n", why.c_str());
    return 2;
  }
  if (!Send(*channel, EncodeHello())) return 2;
  std::vector<std::byte> body;
  while (Receive(*channel, body)) {
    std::vector<std::byte> reply;
    switch (TypeOf(body).value_or(MessageType::Quit)) {
      case MessageType::Load: {
        LoadRequest request;
        if (!Decode(body, request)) {
          reply = EncodeRefusal("the host received a damaged message");
          break;
        }
        auto loaded = LoadCore(request);
        reply = std::holds_alternative<CoreInfo>(loaded) ? Encode(std::get<CoreInfo>(loaded))
                                                          : EncodeRefusal(std::get<std::string>(loaded));
        break;
      }
      case MessageType::Run: {
        RunRequest request;
        if (!Decode(body, request)) {
          reply = EncodeRefusal("the host received a damaged message");
          break;
        }
        body = {};  // the state's bytes are in the request now
        auto ran = RunCore(request);
        reply = std::holds_alternative<RunReply>(ran) ? Encode(std::get<RunReply>(ran))
                                                       : EncodeRefusal(std::get<std::string>(ran));
        break;
      }
      default:
        // Quit, or anything else: end without unloading the core, whose own
        // clean-up may be what fails.
        std::fflush(stderr);
        std::_Exit(0);
    }
    if (!Send(*channel, reply)) return 2;
  }
  std::_Exit(0);
}
