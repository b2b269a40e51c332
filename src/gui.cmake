# The desktop client: library hbui (start-up, settings, sign-in, shared
# widgets, every screen and the composition root) and the executable
# hbsconfig. Included from src/CMakeLists.txt when HBS_BUILD_GUI.
file(GLOB_RECURSE HBUI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)

# The settings file's INI reader/writer (the packaged header only declares its
# templates; the library holds them).
pkg_check_modules(SIMPLEINI REQUIRED IMPORTED_TARGET simpleini)

add_library(hbui STATIC ${HBUI_SOURCES})
target_link_libraries(hbui PUBLIC hbclient Qt6::Widgets Qt6::Charts)
target_include_directories(hbui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(hbui PRIVATE PkgConfig::SIMPLEINI)
target_compile_definitions(hbui PRIVATE
  HBS_DEFAULT_SERVER="${HBS_DEFAULT_SERVER}"
  HBS_WEB_SITE="${HBS_WEB_SITE}")
# Help opens the installed user guide (found from the program's bin folder),
# or the source tree's when the program runs from the build folder.
include(GNUInstallDirs)
file(RELATIVE_PATH HBS_GUIDE_INSTALLED "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/hbsconfig/user-guide.html")
target_compile_definitions(hbui PRIVATE HBS_GUIDE_INSTALLED="${HBS_GUIDE_INSTALLED}"
                                        HBS_GUIDE_SOURCE="${PROJECT_SOURCE_DIR}/doc/user-guide.html")

add_executable(hbsconfig ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(hbsconfig PRIVATE hbui)
