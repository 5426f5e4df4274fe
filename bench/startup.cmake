# The start-up benchmark (bench/startup.sh): a probe that watches the X display for the first
# painted window, and the bare Qt window it is compared with.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(CALVANTA_XCB IMPORTED_TARGET xcb)
endif()
if(CALVANTA_XCB_FOUND)
    add_executable(calvanta_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
    target_link_libraries(calvanta_startup_probe PRIVATE PkgConfig::CALVANTA_XCB)
endif()
add_executable(calvanta_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(calvanta_bare_window PRIVATE Qt6::Widgets)
