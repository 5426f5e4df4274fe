# The folder-scan benchmark driver (run by bench/folderscan.sh, not by the tests).
add_executable(folderscan_bench ${CMAKE_CURRENT_LIST_DIR}/folderscan_main.cpp)
target_link_libraries(folderscan_bench PRIVATE calvanta_locallist calvanta_shell)
