# The Debian packages each command needs (sourced by the scripts beside it).
# pandoc renders the User's Guide (docs/) in every build.
# retroarch-dev and nlohmann-json3-dev give two headers the core host and its
# client are built with (libretro.h, nlohmann/json.hpp).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev zlib1g-dev libzstd-dev pandoc retroarch-dev
  nlohmann-json3-dev)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" googletest libgtest-dev strace gzip zstd)
FUZZ_PACKAGES=(cmake ninja-build clang-14 libclang-rt-14-dev zlib1g-dev libzstd-dev pandoc retroarch-dev nlohmann-json3-dev)
BENCH_PACKAGES=("${BUILD_PACKAGES[@]}" libbenchmark-dev time)
INSTALL_PACKAGES=("${BUILD_PACKAGES[@]}" desktop-file-utils dpkg-dev man-db lintian appstream gzip zstd)
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest libz-mingw-w64-dev xz-utils pandoc
  retroarch-dev nlohmann-json3-dev
  qt6-base-dev librsvg2-bin icoutils fonts-dejavu-core xvfb x11-apps imagemagick xdotool unzip)
QT_WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev xz-utils debian-archive-keyring)
GUIDE_SCREENSHOT_PACKAGES=("${BUILD_PACKAGES[@]}" xvfb xauth x11-utils imagemagick xdotool fonts-dejavu-core iproute2)
EMULATOR_PACKAGES=(cc65 binutils-m68k-linux-gnu fceux mednafen retroarch libretro-nestopia libretro-bsnes-mercury-accuracy
  libretro-bsnes-mercury-balanced libretro-bsnes-mercury-performance libretro-core-info xvfb xauth dbus-daemon python3)
