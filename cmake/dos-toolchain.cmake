# g++ and GNU ld for ZELKOV.COM: 16-bit real mode on an 80486, freestanding,
# one flat .COM image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i486)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Debian's g++ makes position-independent code by default; its GOT
# references would not link into a .COM.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i486 -Os -fno-pic -ffreestanding -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables")
set(ZELKOV_DOS ON)
