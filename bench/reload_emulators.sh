#!/usr/bin/env bash
# The time from an answer in vivedezov-cli bisect --reload to the emulator
# running the next candidate (median of 20), beside the emulator's own load
# key (its own state-load time), for RetroArch 1.14 with Nestopia and for
# fceux 2.6 with vivedezov-fceux.lua; goal: 150 ms. Runs by hand, under a
# virtual X server with private emulator homes (see bench/reload_emulators.py).
# Usage: bench/reload_emulators.sh [SAMPLES]   (builds vivedezov-cli, release preset)
#        VIVEDEZOV_CLI=path bench/reload_emulators.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
SAMPLES="${1:-20}"
source scripts/packages.sh
scripts/install-packages "${EMULATOR_PACKAGES[@]}" xdotool libxtst6 >/dev/null
if [ -z "${VIVEDEZOV_CLI:-}" ]; then
  { cmake --preset release && cmake --build --preset release --target vivedezov-cli; } > /dev/null
  VIVEDEZOV_CLI="$ROOT/build/release/cli/vivedezov-cli"
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
source states/tests/emulators/emulator-env.sh
FIXTURES="$ROOT/states/tests/emulators/fixtures"
ROM="$WORK/lives.nes"
build_rom "$ROM"

# RetroArch: paced at the game's 60 frames a second (as with vsync), keys
# read from X, File 2 its slot 0.
home="$WORK/retroarch"
mkdir -p "$home/states"
cp "$FIXTURES/retroarch-before-plain.state" "$home/states/lives.state"
cp "$FIXTURES/retroarch-after-plain.state" "$home/after.state"
port="$(free_udp_port)"
retroarch_config "$home" "$port" > "$home/retroarch.cfg"
cat >> "$home/retroarch.cfg" <<'CFG'
input_driver = "x"
vrr_runloop_enable = "true"
CFG
cat > "$home/loop-run" <<'SH'
retroarch --config "$1/retroarch.cfg" -L /usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so "$2" > "$HOME/retroarch.log" 2>&1 &
pid=$!
python3 "$3/states/tests/emulators/retroarch-command.py" --port "$4" wait
RETROARCH_PORT="$4" python3 "$3/bench/reload_emulators.py" retroarch "$5" "$1/after.state" "$1/states/lives.state" "$6"
kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
SH
headless_session "$home" bash "$home/loop-run" "$home" "$ROM" "$ROOT" "$port" "$VIVEDEZOV_CLI" "$SAMPLES" 2>&1 \
  | grep -v -e dbus-daemon -e gamemode

# fceux: File 2 anywhere (the script loads it by its path); fceux's own key
# loads slot 1 from its folder.
home="$WORK/fceux"
mkdir -p "$home/exchange" "$home/.fceux/fcs"
cp "$FIXTURES/fceux-before.fc1" "$home/lives.fc1"
cp "$FIXTURES/fceux-after.fc1" "$home/after.fc1"
"$VIVEDEZOV_CLI" fceux-script "$home/vivedezov-fceux.lua" > /dev/null
cat > "$home/loop-run" <<'SH'
fceux --sound 0 --loadlua "$3/bench/fceux-jumps.lua" "$2" > "$HOME/fceux.log" 2>&1 &
pid=$!
sleep 3
python3 "$3/bench/reload_emulators.py" fceux "$4" "$1/after.fc1" "$1/lives.fc1" "$5"
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true  # fceux 2.6 does not end on SIGTERM
SH
VIVEDEZOV_FCEUX_DIR="$home/exchange" VIVEDEZOV_FCEUX_SCRIPT="$home/vivedezov-fceux.lua" FCEUX_JUMPS="$home/jumps" \
  FCEUX_SLOT1="$home/.fceux/fcs/lives.fc1" headless "$home" bash "$home/loop-run" "$home" "$ROM" "$ROOT" "$VIVEDEZOV_CLI" "$SAMPLES"
