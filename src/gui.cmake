# The desktop client: library hbapp (frame, sign-in and every screen) and the
# executable hbsconfig. Included from src/CMakeLists.txt when HBS_BUILD_GUI.

# hbdevicetable and hbrulecsv (Qt Core only, shared with hbsctl) are defined in
# src/CMakeLists.txt.
file(GLOB_RECURSE HBAPP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/screens/*.h)
list(FILTER HBAPP_SOURCES EXCLUDE REGEX "/screens/devices/devicetable\\.(h|cpp)$")
list(FILTER HBAPP_SOURCES EXCLUDE REGEX "/screens/rules/rulecsv\\.(h|cpp)$")

# The settings file's INI reader/writer (the packaged header only declares its
# templates; the library holds them).
find_library(SIMPLEINI_LIBRARY NAMES simpleini REQUIRED)

add_library(hbapp STATIC ${HBAPP_SOURCES})
target_include_directories(hbapp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(hbapp PUBLIC hbnet hbdevicetable hbrulecsv Qt6::Widgets Qt6::Charts)
target_link_libraries(hbapp PRIVATE ${SIMPLEINI_LIBRARY})
target_compile_definitions(hbapp PRIVATE
  HBS_DEFAULT_SERVER="${HBS_DEFAULT_SERVER}"
  HBS_WEB_SITE="${HBS_WEB_SITE}"
  HBS_VERSION="${PROJECT_VERSION}")
# Help opens the installed user guide (found from the program's bin folder),
# or the source tree's when the program runs from the build folder.
include(GNUInstallDirs)
file(RELATIVE_PATH HBS_GUIDE_INSTALLED "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/hbsconfig/user-guide.html")
target_compile_definitions(hbapp PRIVATE HBS_GUIDE_INSTALLED="${HBS_GUIDE_INSTALLED}"
                                         HBS_GUIDE_SOURCE="${PROJECT_SOURCE_DIR}/doc/user-guide.html")

add_executable(hbsconfig ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(hbsconfig PRIVATE hbapp)
target_compile_definitions(hbsconfig PRIVATE HBS_VERSION="${PROJECT_VERSION}")
