# The wizard's test doubles: the login library and the driver that works the
# wizard window by component name. Included by tests/doubles/CMakeLists.txt.
set(DZ_WIZARD_DOUBLES_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(dz_ostlogin SHARED ${DZ_WIZARD_DOUBLES_DIR}/ostlogin.c)
set_target_properties(dz_ostlogin PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME Ostlogin)
# "ChangePass" exported undecorated, as GetProcAddress callers ask for it.
target_link_options(dz_ostlogin PRIVATE -Wl,--kill-at)
target_include_directories(dz_ostlogin PRIVATE ${DZ_WIZARD_DOUBLES_DIR})
target_compile_options(dz_ostlogin PRIVATE ${DARIZA_WARNINGS})
target_link_libraries(dz_ostlogin PRIVATE dz_record ${DARIZA_WIN_LINK})

add_executable(dz_wizdriver ${DZ_WIZARD_DOUBLES_DIR}/wizdriver.c)
set_target_properties(dz_wizdriver PROPERTIES OUTPUT_NAME wizdriver)
target_compile_options(dz_wizdriver PRIVATE ${DARIZA_WARNINGS})
target_link_libraries(dz_wizdriver PRIVATE ${DARIZA_WIN_LINK} user32 oleacc ole32 oleaut32 uuid)
