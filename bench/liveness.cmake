# The window-liveness probe (run by bench/slowlink.sh, not by the tests). It sends key presses
# through the X server's XTEST extension, so it is built only where xcb-xtest is installed.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(CALVANTA_XCB_XTEST IMPORTED_TARGET xcb xcb-xtest)
endif()
if(CALVANTA_XCB_XTEST_FOUND)
    add_executable(calvanta_liveness ${CMAKE_CURRENT_LIST_DIR}/liveness_main.cpp)
    target_link_libraries(calvanta_liveness PRIVATE calvanta_app PkgConfig::CALVANTA_XCB_XTEST)
endif()
