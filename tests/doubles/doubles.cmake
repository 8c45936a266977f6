# The test doubles of the product's programs, the harness's launcher and the
# probe (Windows, tests only). Included by tests/doubles/CMakeLists.txt;
# everything lands in <build>/win/doubles/.
set(DZ_DOUBLES_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(dz_record STATIC ${DZ_DOUBLES_DIR}/record.c)
target_include_directories(dz_record PUBLIC ${DZ_DOUBLES_DIR})
target_compile_options(dz_record PRIVATE ${DARIZA_WARNINGS})

# name: target; output: file name without extension; kind: exe, console or dll.
function(dz_double name output kind)
  if(kind STREQUAL "dll")
    add_library(${name} SHARED ${ARGN})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")
    # Undecorated stdcall export names, as LoadLibrary + GetProcAddress callers expect.
    target_link_options(${name} PRIVATE -Wl,--kill-at)
  elseif(kind STREQUAL "exe")
    add_executable(${name} WIN32 ${ARGN})
    # A GUI program that still uses main().
    target_link_options(${name} PRIVATE -mwindows)
  else()
    add_executable(${name} ${ARGN})
  endif()
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${output})
  target_compile_options(${name} PRIVATE ${DARIZA_WARNINGS})
  target_link_libraries(${name} PRIVATE dz_record ${DARIZA_WIN_LINK})
endfunction()

dz_double(dz_probe probe console ${DZ_DOUBLES_DIR}/probe.c)
target_link_libraries(dz_probe PRIVATE ole32 uuid shell32 advapi32)
dz_double(dz_run dzrun console ${DZ_DOUBLES_DIR}/dzrun.c)
dz_double(dz_recorder recorder console ${DZ_DOUBLES_DIR}/recorder.c)
dz_double(dz_ostsrv OstSrv console ${DZ_DOUBLES_DIR}/ostsrv.c)
target_link_libraries(dz_ostsrv PRIVATE advapi32)
dz_double(dz_ostraobj OstraObj dll ${DZ_DOUBLES_DIR}/ostraobj.c)
dz_double(dz_ostrar OstraR dll ${DZ_DOUBLES_DIR}/ostrar.c)
dz_double(dz_ostrasvr OstraSvr exe ${DZ_DOUBLES_DIR}/ostrasvr.c)
dz_double(dz_locker locker console ${DZ_DOUBLES_DIR}/locker.c)
target_link_libraries(dz_locker PRIVATE advapi32)

add_custom_target(dz_doubles DEPENDS dz_probe dz_run dz_recorder dz_ostsrv dz_ostraobj dz_ostrar dz_ostrasvr dz_locker)
