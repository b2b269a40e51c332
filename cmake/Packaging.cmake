# Installation (cmake --install) and Debian packages (cpack -G DEB).
#
# Three packages, one per program, each with its manual page:
#   hbsconfig  the desktop client, its desktop entry, icons, AppStream metainfo
#              and the user guide that Help opens
#   hbserver   the server, its systemd unit, its settings in /etc/default and
#              the maintainer scripts that start, stop and forget the unit
#   hbsctl     the command-line client
# hbsctl has a package of its own: it needs Qt Core and Network only, so a
# headless server or a support workstation gets it without the GUI libraries,
# and a script box gets it without a server it does not run.
include(GNUInstallDirs)

set(HBS_APP_ID "org.example.hbsconfig")  # the desktop entry and AppStream id (file names in packaging/)
set(HBS_RELEASE_DATE "2026-12-12" CACHE STRING "Date of this release (AppStream metainfo)")
set(HBS_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit goes, relative to the prefix")
set(HBS_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# Reproducible builds: every date that ends up in an installed file (manual
# pages, package changelogs, file times in the packages) is the time of the
# last commit, unless SOURCE_DATE_EPOCH says otherwise. Configuring again
# after each commit keeps it current.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(HBS_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE HBS_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
  endif()
  if(NOT HBS_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    # Not a git checkout: the time of the top CMakeLists.txt.
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" HBS_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
# The dates as the files write them.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${HBS_SOURCE_DATE_EPOCH}")
string(TIMESTAMP HBS_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
# A file that changes only when the epoch does, for the rules that use it.
configure_file("${HBS_PACKAGING_DIR}/source-date-epoch.in" "${PROJECT_BINARY_DIR}/packaging/source-date-epoch" @ONLY)

# Manual pages made from each program's --help and --version by help2man, with
# the sections --help lacks from packaging/man/NAME.h2m.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found: no manual pages (scripts/install-deps installs it)")
endif()
function(hbs_man_page target component summary)
  if(NOT HELP2MAN OR NOT TARGET ${target})
    return()
  endif()
  set(page "${PROJECT_BINARY_DIR}/man/${target}.1")
  set(include "${HBS_PACKAGING_DIR}/man/${target}.h2m")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${HBS_SOURCE_DATE_EPOCH}
            ${HELP2MAN} --no-info --section=1 --name=${summary} --include=${include}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf "${page}"
    DEPENDS ${target} "${include}" "${PROJECT_BINARY_DIR}/packaging/source-date-epoch"
    COMMENT "Manual page ${target}(1)"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# Each package's copyright file and changelog (Debian Policy 12.5, 12.7; the
# changelog of a package without a Debian revision is changelog.gz) and its
# lintian overrides.
function(hbs_package_docs component)
  set(HBS_DEB_PACKAGE ${component})
  set(changelog "${PROJECT_BINARY_DIR}/packaging/${component}/changelog")
  configure_file("${HBS_PACKAGING_DIR}/debian/changelog.in" "${changelog}" @ONLY)
  add_custom_command(OUTPUT "${changelog}.gz"
    COMMAND gzip -9nkf "${changelog}"
    DEPENDS "${changelog}"
    VERBATIM)
  add_custom_target(${component}_changelog ALL DEPENDS "${changelog}.gz")
  install(FILES "${HBS_PACKAGING_DIR}/debian/copyright" "${changelog}.gz"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
  # The lintian tags that do not apply to the package, each with its reason.
  if(EXISTS "${HBS_PACKAGING_DIR}/lintian/${component}")
    install(FILES "${HBS_PACKAGING_DIR}/lintian/${component}"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endif()
endfunction()
set(CPACK_PACKAGE_CONTACT "hbsconfig developers <packages@hbsconfig.example.org>")

if(TARGET hbsconfig)
  install(TARGETS hbsconfig RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hbsconfig)
  install(FILES "${HBS_PACKAGING_DIR}/${HBS_APP_ID}.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT hbsconfig)
  install(FILES "${HBS_PACKAGING_DIR}/icons/hbsconfig.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT hbsconfig)
  foreach(size 48 128 256)
    install(FILES "${HBS_PACKAGING_DIR}/icons/hbsconfig-${size}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME hbsconfig.png COMPONENT hbsconfig)
  endforeach()
  configure_file("${HBS_PACKAGING_DIR}/${HBS_APP_ID}.metainfo.xml.in"
                 "${PROJECT_BINARY_DIR}/packaging/${HBS_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/${HBS_APP_ID}.metainfo.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT hbsconfig)
  # Not under share/doc: minimal Debian systems drop that folder, and Help needs the guide.
  install(FILES "${PROJECT_SOURCE_DIR}/doc/user-guide.html"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/hbsconfig COMPONENT hbsconfig)
  hbs_man_page(hbsconfig hbsconfig "desktop client of the call-blocking service")
  hbs_package_docs(hbsconfig)
endif()

if(TARGET hbserver)
  install(TARGETS hbserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hbserver)
  # The unit names the program by its installed path: made at install time,
  # when the prefix is known (cpack installs into /usr).
  install(CODE "
    set(CMAKE_INSTALL_FULL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${CMAKE_INSTALL_FULL_BINDIR}\")
      set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    endif()
    configure_file(\"${HBS_PACKAGING_DIR}/hbserver.service.in\"
                   \"${PROJECT_BINARY_DIR}/packaging/hbserver.service\" @ONLY)" COMPONENT hbserver)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/hbserver.service"
          DESTINATION ${HBS_SYSTEMD_UNIT_DIR} COMPONENT hbserver)
  # The unit reads its settings from this path, whatever the prefix.
  install(FILES "${HBS_PACKAGING_DIR}/hbserver.default" DESTINATION /etc/default
          RENAME hbserver COMPONENT hbserver)
  # The SIP proxy configuration that puts phone lines behind the device interface.
  install(FILES "${HBS_PACKAGING_DIR}/kamailio/kamailio.cfg" "${HBS_PACKAGING_DIR}/kamailio/lines.cfg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/hbserver/kamailio COMPONENT hbserver)
  hbs_man_page(hbserver hbserver "self-hosted server of the call-blocking service")
  hbs_package_docs(hbserver)
endif()

if(TARGET hbsctl)
  install(TARGETS hbsctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hbsctl)
  hbs_man_page(hbsctl hbsctl "command-line client of the call-blocking service")
  hbs_package_docs(hbsctl)
endif()

# ---- Debian packages ----
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "hbsconfig")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "hbsconfig developers")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
foreach(component hbsconfig hbserver hbsctl)
  if(TARGET ${component})
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack reads this file when it runs: the packages' file times are the
# commit's, whoever runs cpack.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/packaging/cpack-config.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "set(ENV{SOURCE_DATE_EPOCH} \"${HBS_SOURCE_DATE_EPOCH}\")\n")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Library dependencies come from dpkg-shlibdeps; the Depends below are what it
# cannot see: plug-ins that Qt loads at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_HBSCONFIG_PACKAGE_NAME "hbsconfig")
set(CPACK_DEBIAN_HBSCONFIG_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_HBSCONFIG_PACKAGE_SUGGESTS "hbsctl")
# Help opens the user guide with xdg-open.
set(CPACK_DEBIAN_HBSCONFIG_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_COMPONENT_HBSCONFIG_DESCRIPTION "desktop client of the call-blocking service
hbsconfig signs in to the call-blocking server and shows the recent calls
of all devices with a chart of the last seven days; it changes device
settings and private rules (with CSV import and export) and browses the
call history.")

set(CPACK_DEBIAN_HBSERVER_PACKAGE_NAME "hbserver")
set(CPACK_DEBIAN_HBSERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# Qt's PostgreSQL driver only for a database given as a postgresql:// URL.
# Kamailio with the modules of /usr/share/hbserver/kamailio/kamailio.cfg, for phone lines.
set(CPACK_DEBIAN_HBSERVER_PACKAGE_SUGGESTS
    "hbsctl, libqt6sql6-psql, kamailio, kamailio-utils-modules, kamailio-json-modules")
# postinst, prerm, postrm: what Debian's helpers do for a unit; conffiles:
# /etc/default/hbserver survives upgrades and goes on purge.
set(CPACK_DEBIAN_HBSERVER_PACKAGE_CONTROL_EXTRA
    "${HBS_PACKAGING_DIR}/debian/hbserver/postinst;${HBS_PACKAGING_DIR}/debian/hbserver/prerm;${HBS_PACKAGING_DIR}/debian/hbserver/postrm;${HBS_PACKAGING_DIR}/debian/hbserver/conffiles")
set(CPACK_COMPONENT_HBSERVER_DESCRIPTION "self-hosted server of the call-blocking service
hbserver speaks the protocol of the call-blocking service and keeps
accounts, devices, rules and the call log in one SQLite file, or in a
PostgreSQL database that several hbserver processes share. The package
holds a systemd unit (hbserver.service) that serves /var/lib/hbserver on
127.0.0.1, with its settings in /etc/default/hbserver; it is not enabled on
installation.")

set(CPACK_DEBIAN_HBSCTL_PACKAGE_NAME "hbsctl")
set(CPACK_COMPONENT_HBSCTL_DESCRIPTION "command-line client of the call-blocking service
hbsctl signs in to the call-blocking server from scripts: it lists devices,
recent calls and the call log, imports and exports private rules as CSV
and decodes dataset packet files.")

include(CPack)
