# Doubles for the installer's loading of libraries and its updates: copies of the
# COM library, "OstraR.dll" and the login library that import a library of the
# product beside them ("OstraDep.dll"), in <build>/win/doubles/dep/ with that
# library; a process that keeps a library loaded; a service program that sends
# messages to every window. Included by tests/doubles/CMakeLists.txt.
set(DZ_SIBLING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DZ_SIBLING_OUT ${CMAKE_CURRENT_BINARY_DIR}/dep)

dz_double(dz_ostradep OstraDep dll ${DZ_SIBLING_DIR}/ostradep.c)
set_target_properties(dz_ostradep PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DZ_SIBLING_OUT})

foreach(pair "dz_ostraobj_dep;OstraObj;ostraobj.c" "dz_ostrar_dep;OstraR;ostrar.c" "dz_ostlogin_dep;Ostlogin;ostlogin.c")
  list(GET pair 0 target)
  list(GET pair 1 output)
  list(GET pair 2 source)
  dz_double(${target} ${output} dll ${DZ_SIBLING_DIR}/${source} ${DZ_SIBLING_DIR}/siblingref.c)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DZ_SIBLING_OUT})
  target_link_libraries(${target} PRIVATE dz_ostradep)
endforeach()

# A process that keeps a product library loaded while the installer runs.
dz_double(dz_dllholder dllholder console ${DZ_SIBLING_DIR}/dllholder.c)

# A service program that sends a message to every top-level window while it runs.
dz_double(dz_sendall sendall console ${DZ_SIBLING_DIR}/sendall.c)
target_link_libraries(dz_sendall PRIVATE user32)
