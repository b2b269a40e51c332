# The server process helper that the tests and the benchmarks share (Qt Core
# only), made by whichever of them comes first.
if(NOT TARGET hbserverprocess)
  add_library(hbserverprocess STATIC ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp)
  target_include_directories(hbserverprocess PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(hbserverprocess PUBLIC Qt6::Core)
  if(TARGET hbserver)
    target_compile_definitions(hbserverprocess PRIVATE HBSERVER_PATH="$<TARGET_FILE:hbserver>")
    add_dependencies(hbserverprocess hbserver)
  endif()
endif()
