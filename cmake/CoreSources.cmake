# The portable rules: compiled for the host (tests, builder) and the target.
file(GLOB DARIZA_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/core/*.cpp)
