# The libraries that the programs build on, from the system's packages:
# libgcrypt (with libgpg-error, which it needs) for the checksums of disk
# images, and the header-only nlohmann-json. libgcrypt is linked statically,
# so that a program that uses it loads no shared library for it at its start.
if(CMAKE_CROSSCOMPILING)
  set(libraries_setup "scripts/setup windows")
  set(libraries_packages "libgcrypt-mingw-w64-dev")
else()
  set(libraries_setup "scripts/setup build")
  set(libraries_packages "libgcrypt20-dev")
endif()

find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
find_library(GCRYPT_STATIC_LIBRARY NAMES libgcrypt.a)
find_library(GPG_ERROR_STATIC_LIBRARY NAMES libgpg-error.a)
if(NOT GCRYPT_INCLUDE_DIR OR NOT GCRYPT_STATIC_LIBRARY OR NOT GPG_ERROR_STATIC_LIBRARY)
  message(FATAL_ERROR "The build needs libgcrypt's header and static libraries, libgcrypt.a and "
                      "libgpg-error.a (Debian's ${libraries_packages}; ${libraries_setup} installs it).")
endif()
add_library(gpg_error_static STATIC IMPORTED)
set_target_properties(gpg_error_static PROPERTIES IMPORTED_LOCATION ${GPG_ERROR_STATIC_LIBRARY})
if(WIN32)
  # libgcrypt's entropy gatherer and libgpg-error's sockets and registry
  # lookups call into USER32, ADVAPI32 and WS2_32, which Windows would load,
  # with the DLLs that they bring in (ten in all), at every start of a
  # program that links them, though the checksums call none of them. Linked
  # through delay-load libraries instead, each DLL loads at its first call.
  # A library holds every function of its DLL that the two libraries import.
  execute_process(COMMAND ${CMAKE_NM} -u ${GCRYPT_STATIC_LIBRARY} ${GPG_ERROR_STATIC_LIBRARY}
                  OUTPUT_VARIABLE undefined_symbols RESULT_VARIABLE nm_status ERROR_QUIET)
  string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" imported "${undefined_symbols}")
  list(REMOVE_DUPLICATES imported)
  set(delay_dir ${PROJECT_BINARY_DIR}/delay-load)
  file(MAKE_DIRECTORY ${delay_dir})
  set(delay_libraries "")
  foreach(dll user32 advapi32 ws2_32)
    find_library(${dll}_IMPORT_LIBRARY NAMES lib${dll}.a)
    execute_process(COMMAND ${CMAKE_NM} ${${dll}_IMPORT_LIBRARY} OUTPUT_VARIABLE dll_symbols ERROR_QUIET)
    execute_process(COMMAND ${CMAKE_DLLTOOL} --identify ${${dll}_IMPORT_LIBRARY}
                    OUTPUT_VARIABLE dll_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" exported "${dll_symbols}")
    set(functions "")
    foreach(symbol IN LISTS exported)
      string(REPLACE " I " "" symbol "${symbol}")
      if(symbol IN_LIST imported)
        string(REPLACE "__imp_" "" function "${symbol}")
        string(APPEND functions "${function}\n")
      endif()
    endforeach()
    if(NOT nm_status EQUAL 0 OR NOT dll_name OR NOT functions)
      message(FATAL_ERROR "Cannot make the delay-load library of ${dll} for libgcrypt "
                          "(${CMAKE_NM} and ${CMAKE_DLLTOOL} read ${${dll}_IMPORT_LIBRARY}).")
    endif()
    file(WRITE ${delay_dir}/${dll}.def "LIBRARY ${dll_name}\nEXPORTS\n${functions}")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${delay_dir}/${dll}.def
                            --output-delaylib ${delay_dir}/lib${dll}_delay.a
                    RESULT_VARIABLE dlltool_status)
    if(NOT dlltool_status EQUAL 0)
      message(FATAL_ERROR "${CMAKE_DLLTOOL} cannot make ${delay_dir}/lib${dll}_delay.a.")
    endif()
    list(APPEND delay_libraries ${delay_dir}/lib${dll}_delay.a)
  endforeach()
  set_target_properties(gpg_error_static PROPERTIES INTERFACE_LINK_LIBRARIES "${delay_libraries}")
endif()
add_library(gcrypt_static STATIC IMPORTED)
set_target_properties(gcrypt_static PROPERTIES
  IMPORTED_LOCATION ${GCRYPT_STATIC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${GCRYPT_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES gpg_error_static)

# nlohmann-json's headers are the host's (/usr/include) in both builds. A
# cross build must not search that folder, whose C library headers would
# stand in for the target's: it sees the nlohmann folder alone, through a
# link in a folder of the build's own.
find_path(NLOHMANN_JSON_HOST_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_HOST_DIR)
  message(FATAL_ERROR "The build needs nlohmann-json's headers, nlohmann/json.hpp "
                      "(Debian's nlohmann-json3-dev; scripts/setup build installs it).")
endif()
if(CMAKE_CROSSCOMPILING)
  set(NLOHMANN_JSON_INCLUDE_DIR ${PROJECT_BINARY_DIR}/nlohmann-json-include)
  file(MAKE_DIRECTORY ${NLOHMANN_JSON_INCLUDE_DIR})
  file(CREATE_LINK ${NLOHMANN_JSON_HOST_DIR}/nlohmann ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann SYMBOLIC)
else()
  set(NLOHMANN_JSON_INCLUDE_DIR ${NLOHMANN_JSON_HOST_DIR})
endif()
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${NLOHMANN_JSON_INCLUDE_DIR})
