# Shared by the fixture maker and the emulator test: builds the test ROM and
# runs emulators headless with a private home, so nothing of the user's
# settings is read or written. Sourced; expects WORK to name a temp folder.
EMULATORS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PATH="$PATH:/usr/games"

build_rom() {  # build_rom OUT.nes
  ca65 -o "$WORK/lives.o" "$EMULATORS_DIR/rom/lives.s"
  ld65 -C "$EMULATORS_DIR/rom/nrom.cfg" -o "$1" "$WORK/lives.o"
}

build_snes_rom() {  # build_snes_rom OUT.sfc
  ca65 --cpu 65816 -o "$WORK/lives-snes.o" "$EMULATORS_DIR/rom/lives-snes.s"
  ld65 -C "$EMULATORS_DIR/rom/lorom.cfg" -o "$1" "$WORK/lives-snes.o"
  python3 "$EMULATORS_DIR/rom/fix-checksum.py" snes "$1"
}

build_genesis_rom() {  # build_genesis_rom OUT.md
  m68k-linux-gnu-as -m68000 -o "$WORK/lives-genesis.o" "$EMULATORS_DIR/rom/lives-genesis.s"
  m68k-linux-gnu-ld -T "$EMULATORS_DIR/rom/genesis.ld" -o "$1" "$WORK/lives-genesis.o"
  python3 "$EMULATORS_DIR/rom/fix-checksum.py" genesis "$1"
}

# headless HOME COMMAND...: runs COMMAND under a virtual X server with no
# sound and HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside HOME.
headless() {
  local home="$1"; shift
  mkdir -p "$home/.config" "$home/run"
  chmod 700 "$home/run"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" SDL_AUDIODRIVER=dummy \
    timeout 120 xvfb-run -a "$@"
}

# headless_session HOME COMMAND...: headless with a private D-Bus session bus.
# RetroArch aborts at start when it finds no session bus while libgamemode0
# (which Debian recommends with it) is installed.
headless_session() {
  local home="$1"; shift
  headless "$home" dbus-run-session -- "$@"
}

# free_udp_port: a UDP port that nobody listens on now, for a RetroArch
# command port that another RetroArch (on 55355) cannot answer.
free_udp_port() {
  python3 "$EMULATORS_DIR/retroarch-command.py" free-port
}

retroarch_config() {  # retroarch_config HOME PORT: RetroArch settings kept inside HOME
  cat <<CFG
config_save_on_exit = "false"
libretro_directory = "/usr/lib/x86_64-linux-gnu/libretro"
libretro_info_path = "/usr/share/libretro/info"
savestate_directory = "$1/states"
savefile_directory = "$1/states"
sort_savestates_by_content_enable = "false"
sort_savefiles_by_content_enable = "false"
sort_savestates_enable = "false"
sort_savefiles_enable = "false"
history_list_enable = "false"
audio_driver = "null"
audio_enable = "false"
network_cmd_enable = "true"
network_cmd_port = "$2"
CFG
}

# fceux_lives STATE ROM: prints the byte at NES RAM $0030 after fceux loads
# STATE (nothing if fceux could not load it).
fceux_lives() {
  local state="$1" rom="$2" home="$WORK/fceux-read-home"
  cat > "$WORK/read-lives.lua" <<'LUA'
local path = os.getenv("VIVEDEZOV_STATE")
local f = io.open(path, "rb")
if f then
  f:close()
  savestate.load(savestate.create(path))
  io.stderr:write("lives=", memory.readbyte(0x30), "\n")
end
emu.frameadvance()
emu.exit()
LUA
  VIVEDEZOV_STATE="$state" headless "$home" fceux --sound 0 --loadlua "$WORK/read-lives.lua" "$rom" 2>&1 \
    | sed -n 's/^lives=//p' | head -1
}
