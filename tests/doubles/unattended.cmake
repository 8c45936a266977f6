# How a management agent's service starts the installer: in a window station
# nobody sees, watched for message boxes. Included by tests/doubles/CMakeLists.txt.
dz_double(dz_winsta winsta console ${CMAKE_CURRENT_LIST_DIR}/winsta.c)
target_link_libraries(dz_winsta PRIVATE user32)
