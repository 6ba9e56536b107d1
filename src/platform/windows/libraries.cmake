# The libraries of the Windows build, under the names the Linux build gives them through
# pkg-config: GL and GLU are the system's; freeglut, SDL2 and libopenmpt come from the
# prefix scripts/windows cross-builds them into (ORRERY_WINDOWS_PREFIX), found without
# pkg-config, whose flags cannot hold a path with spaces. SDL2's own flags would rename main
# to SDL_main; the demo keeps its own main.
set(ORRERY_WINDOWS_PREFIX "" CACHE PATH "Where the cross-built freeglut, SDL2 and libopenmpt are")

add_library(PkgConfig::gl INTERFACE IMPORTED)
target_link_libraries(PkgConfig::gl INTERFACE opengl32)
add_library(PkgConfig::glu INTERFACE IMPORTED)
target_link_libraries(PkgConfig::glu INTERFACE glu32)

find_path(freeglutInclude GL/freeglut.h REQUIRED)
find_library(freeglutLibrary freeglut REQUIRED)
add_library(PkgConfig::glut INTERFACE IMPORTED)
target_include_directories(PkgConfig::glut INTERFACE ${freeglutInclude})
target_link_libraries(PkgConfig::glut INTERFACE ${freeglutLibrary} opengl32)

find_path(sdl2Include SDL.h PATH_SUFFIXES SDL2 REQUIRED)
find_library(sdl2Library SDL2 REQUIRED)
add_library(PkgConfig::sdl2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::sdl2 INTERFACE ${sdl2Include})
target_compile_definitions(PkgConfig::sdl2 INTERFACE SDL_MAIN_HANDLED)
target_link_libraries(PkgConfig::sdl2 INTERFACE ${sdl2Library})

# libopenmpt, built static without its optional libraries.
find_path(libopenmptInclude libopenmpt/libopenmpt.h REQUIRED)
find_library(libopenmptLibrary libopenmpt.a REQUIRED)
add_library(PkgConfig::libopenmpt INTERFACE IMPORTED)
target_include_directories(PkgConfig::libopenmpt INTERFACE ${libopenmptInclude})
target_link_libraries(PkgConfig::libopenmpt INTERFACE ${libopenmptLibrary} ole32 rpcrt4)

# The tests and benchmarks are Linux programs; the Windows build is tested under Wine.
set(ORRERY_TESTS OFF CACHE BOOL "Build the tests and benchmarks")
